// The face set-up and the smile and retracted matching pages in the program's window, and the way from the
// gallery through them to the design and back: a signed-in person works on a case with the mouse and the
// keyboard; the case and the face-landmark function live on the embedded local back-end of this process.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/LMCaseInfoFrame.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "models/CaseGalleryModel.h"
#include "primitives/BasicTextVersioned.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/design/LMDesignController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPolygonF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using namespace pagetest;
using firebase::Variant;

const char *const landmarkFunction = "lmx-detectFaceLandmarks";

// The face-landmark function of the back-end: it answers with a face (or none) once it is let go.
class LandmarkFunction
{
public:
    explicit LandmarkFunction(bool withFace, bool held)
        : m_withFace(withFace)
        , m_open(!held)
    {
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }

    lmcloud::TestApi::FunctionReply answer()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [&] { return m_open; });
        std::map<Variant, Variant> reply { { Variant("success"), Variant(true) },
            { Variant("hasFace"), Variant(m_withFace) } };
        if (m_withFace)
            reply[Variant("landmarks")] = Variant(landmarks());
        return { Variant(reply), 0, {} };
    }

private:
    static Variant points(std::initializer_list<std::pair<int, int>> list)
    {
        std::vector<Variant> result;
        for (const auto &[x, y] : list)
            result.push_back(Variant(std::vector<Variant> { Variant(x), Variant(y) }));
        return Variant(result);
    }

    // A face on the 400 x 300 photo whose eye at the larger x sits 7 px higher: it is turned by about 5.7
    // degrees.
    static std::map<Variant, Variant> landmarks()
    {
        return {
            { Variant("jawline"),
                points({ { 142, 120 }, { 148, 160 }, { 163, 200 }, { 188, 234 }, { 212, 250 }, { 236, 234 },
                    { 261, 200 }, { 276, 160 }, { 282, 120 } }) },
            { Variant("left_eye"),
                points({ { 150, 110 }, { 158, 105 }, { 170, 105 }, { 180, 110 }, { 170, 114 }, { 158, 114 } }) },
            { Variant("right_eye"),
                points({ { 220, 103 }, { 230, 98 }, { 242, 98 }, { 250, 103 }, { 242, 107 }, { 230, 107 } }) },
            { Variant("mouth_outer"),
                points({ { 170, 200 }, { 190, 190 }, { 210, 190 }, { 230, 200 }, { 210, 214 }, { 190, 214 } }) },
            { Variant("mouth_inner"), points({ { 176, 202 }, { 200, 200 }, { 224, 202 }, { 200, 207 } }) },
        };
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    const bool m_withFace;
    bool m_open;
};

class CalibrationPagesTest : public ProgramTest
{
protected:
    void TearDown() override
    {
        // A held answer would keep the back-end's thread waiting past the program.
        if (landmarks)
            landmarks->release();
        ProgramTest::TearDown();
    }

    LMCaseDocumentController *documents() const { return program->controller()->documentController(); }
    std::shared_ptr<LMCaseFile> openCase() const { return documents()->activeCaseFile(); }
    LMCaseCalibrationInfo &calibration() const { return *openCase()->calibrationInfo(); }

    // Signs a new account in and opens a new case; the face-landmark function answers as given.
    bool startWithNewCase(bool withFace, bool held)
    {
        if (!startProgram())
            return false;
        landmarks = std::make_shared<LandmarkFunction>(withFace, held);
        lmcloud::TestApi::setFunctionHandler(firebase::App::GetInstance(), landmarkFunction,
            [function = landmarks](const Variant &, const std::string &) { return function->answer(); });
        if (lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "flo@example.com", "correct horse").empty()
            || !signIn(QStringLiteral("flo@example.com"), QStringLiteral("correct horse")))
            return false;
        documents()->newCase();
        return documents()->hasActiveCase();
    }

    // Imports a generated photo into a slot of the open case, as the case's photo list does.
    bool importPhoto(int tag)
    {
        QImage photo(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(60 + x * 120 / photo.width(), tag == RequiredFrontal ? 140 : 90, 150));
        }
        const QString path = folder.filePath(QStringLiteral("photo%1.jpg").arg(tag));
        if (!photo.save(path, "JPEG", 90))
            return false;
        documents()->importPhotoForActiveCase(tag, path);
        return lmtest::waitFor([&] { return documents()->isStandardPhotoSet(tag); }, 60000);
    }

    // The page on show names its controller as the window's current one.
    bool currentControllerIsThePages(const QString &pageName) const
    {
        QQuickItem *stack = findItem(window, QStringLiteral("pageStack"));
        auto *page = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        auto *current = window->property("currentController").value<QObject *>();
        return page && page->objectName() == pageName && current
            && current == page->property("controller").value<QObject *>();
    }

    bool waitForPage(const QString &pageName, int timeoutMs = 30000)
    {
        return lmtest::waitFor([&] { return shows(pageName); }, timeoutMs) && currentControllerIsThePages(pageName);
    }

    // Saves the window as screenshots/<name>.png once the engine view on show has settled (its camera and
    // its photo's tiles at rest), or after a while when it keeps moving (a selection keeps it drawing).
    bool settledScreenshot(const QString &name, const QString &viewName, int timeoutMs = 5000)
    {
        auto *view = qobject_cast<VelloxItem *>(findItem(window, viewName));
        const auto context = view ? view->viewDrawContext() : nullptr;
        if (context && !lmtest::waitFor([&] { return !context->needsRender(); }, timeoutMs))
            qInfo() << "The view of" << name << "is still moving";
        return screenshot(name);
    }

    // Clicks a control that has just appeared once the window has drawn a frame with it laid out in place.
    bool clickLaidOut(const QString &objectName)
    {
        if (!waitShown(objectName, 10000))
            return false;
        QSignalSpy frame(window, &QQuickWindow::frameSwapped);
        window->update();
        return frame.wait(10000) && clickShown(objectName);
    }

    // The face set-up has built its scene and nothing covers it.
    bool waitForFaceSetup()
    {
        return waitForPage(QStringLiteral("faceSetupPage"))
            && lmtest::waitFor(
                [&] {
                    QQuickItem *page = findItem(window, QStringLiteral("faceSetupPage"));
                    return page->property("sceneShown").toBool() && !page->property("busy").toBool()
                        && !page->property("settling").toBool();
                },
                30000);
    }

    // The design page shows the case's design, its busy time over.
    bool waitForDesign()
    {
        return waitForPage(QStringLiteral("designPage"), 60000)
            && lmtest::waitFor(
                [&] {
                    QQuickItem *page = findItem(window, QStringLiteral("designPage"));
                    QQuickItem *busy = findItem(window, QStringLiteral("newDesignBusy"));
                    const auto *design
                        = qobject_cast<LMDesignController *>(page->property("controller").value<QObject *>());
                    return page->property("sceneShown").toBool() && busy && !busy->property("running").toBool()
                        && design && !design->currentSceneId().isEmpty() && !std::isnan(designRotation());
                },
                60000);
    }

    // The rotation of the frontal photo in the design on show, in degrees.
    float designRotation() const
    {
        auto *view = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("designView")));
        const std::unique_ptr<SceneLock> lock = view ? view->lockScene() : nullptr;
        const auto scene = lock ? lock->scene() : nullptr;
        const auto photo = scene ? scene->activeContentLayer()->primaryPhoto() : nullptr;
        return photo ? float(photo->angle() * 180.0 / M_PI) : NAN;
    }

    // The guide labels shown in the face set-up's view: their text and the area they cover, in the view's
    // own coordinates.
    struct ShownLabel
    {
        QString text;
        QRectF area;
    };
    std::vector<ShownLabel> guideLabels() const
    {
        std::vector<ShownLabel> labels;
        auto *view = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("faceSetupView")));
        const std::unique_ptr<SceneLock> lock = view ? view->lockScene() : nullptr;
        const auto scene = lock ? lock->scene() : nullptr;
        const auto layer = scene ? scene->activeContentLayer() : nullptr;
        if (!layer)
            return labels;
        const std::function<void(const LibVellox::SceneElement &)> visit = [&](const LibVellox::SceneElement &element) {
            for (const auto &child : element.children()) {
                if (!child)
                    continue;
                const auto line = std::dynamic_pointer_cast<LibVellox::GuideLine>(child);
                const auto label = line ? line->label() : nullptr;
                if (label && label->isActive()) {
                    // A label is a rectangle of its width and height centred on its position.
                    const float halfWidth = float(label->Width) * 0.5f;
                    const float halfHeight = float(label->Height) * 0.5f;
                    QPolygonF corners;
                    for (const Vector2 &corner : { Vector2(-halfWidth, -halfHeight), Vector2(halfWidth, -halfHeight),
                             Vector2(halfWidth, halfHeight), Vector2(-halfWidth, halfHeight) }) {
                        const Vector2 at = label->mapToScene(corner);
                        corners << view->mapSceneToItem(QPointF(at.x, at.y));
                    }
                    labels.push_back({ QString::fromStdString(label->text()), corners.boundingRect() });
                }
                visit(*child);
            }
        };
        visit(*layer);
        return labels;
    }

    // Every guide label lies inside the face set-up's view; the labels outside are reported.
    ::testing::AssertionResult labelsInsideTheView() const
    {
        auto *view = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("faceSetupView")));
        if (!view)
            return ::testing::AssertionFailure() << "no view";
        const QRectF inside = QRectF(0, 0, view->width(), view->height()).adjusted(-1, -1, 1, 1);
        const std::vector<ShownLabel> labels = guideLabels();
        if (labels.empty())
            return ::testing::AssertionFailure() << "no guide label is shown";
        QString outside;
        for (const ShownLabel &label : labels) {
            if (label.area.isEmpty() || !inside.contains(label.area)) {
                outside += QStringLiteral("%1 covers (%2, %3) to (%4, %5); ")
                               .arg(label.text)
                               .arg(label.area.left())
                               .arg(label.area.top())
                               .arg(label.area.right())
                               .arg(label.area.bottom());
            }
        }
        if (outside.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << qPrintable(outside) << "the view is " << view->width() << " x " << view->height();
    }

    bool waitForMatching()
    {
        return waitForPage(QStringLiteral("retractedMatchPage"))
            && lmtest::waitFor(
                [&] { return findItem(window, QStringLiteral("retractedMatchPage"))->property("sceneShown").toBool(); },
                30000);
    }

    float shownRotation() const
    {
        QQuickItem *page = findItem(window, QStringLiteral("faceSetupPage"));
        auto *controller = page ? page->property("controller").value<QObject *>() : nullptr;
        return controller ? controller->property("photoRotation").toFloat() : NAN;
    }

    // Clicks the slider at a share of its width.
    void clickSlider(const QString &name, double share)
    {
        QQuickItem *slider = waitShown(name, 10000);
        ASSERT_TRUE(slider);
        const QPointF point = slider->mapToScene(QPointF(slider->width() * share, slider->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    }

    // The open case's information as its last save left it in the case folder.
    std::unique_ptr<LMCaseFile> storedCase() const
    {
        QFile file(QDir(CaseGalleryModel::rootPath()).filePath(openCase()->id() + QStringLiteral("/caseInfo.dat")));
        QByteArray json;
        if (!file.open(QIODevice::ReadOnly) || LMCaseInfoFrame::decode(file, &json) != LMCaseInfoFrame::Decoded::Whole)
            return nullptr;
        auto stored = std::make_unique<LMCaseFile>(QUuid(openCase()->id()));
        stored->readFromJson(QJsonDocument::fromJson(json).object());
        return stored;
    }

    bool waitForSave() const
    {
        return lmtest::waitFor([&] { return !openCase()->isSavingInProgress(); }, 30000);
    }

    std::shared_ptr<LandmarkFunction> landmarks;
    QTemporaryDir folder;
};

TEST_F(CalibrationPagesTest, TheFaceSetupWaitsForTheLandmarksTurnsTheFaceAndStoresItsRotation)
{
    ASSERT_TRUE(startWithNewCase(true, true));
    ASSERT_TRUE(importPhoto(RequiredFrontal));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents()->isFeatureDetecting(); }, 30000));

    // The case has no design yet: the design button leads to the set-up, which waits for the landmarks.
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForPage(QStringLiteral("faceSetupPage")));
    ASSERT_TRUE(waitShown(QStringLiteral("faceSetupBusy")));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("rotationPanel"))));
    EXPECT_FALSE(findItem(window, QStringLiteral("setupNextButton"))->isEnabled());
    EXPECT_EQ(textOf(window, QStringLiteral("setupTitle")), QStringLiteral("Face Setup & Rotation"));
    ASSERT_TRUE(settledScreenshot(QStringLiteral("FaceSetupPage_Detecting"), QStringLiteral("faceSetupView")));

    // The landmarks come: the photo turns level by the eyes, and the guides show.
    landmarks->release();
    ASSERT_TRUE(waitForFaceSetup());
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("faceSetupBusy"))));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("wizardHint"))));
    const float computed = findItem(window, QStringLiteral("faceSetupPage"))
                               ->property("controller")
                               .value<QObject *>()
                               ->property("computedAngle")
                               .toFloat();
    EXPECT_GT(std::abs(computed), 1.0f);
    EXPECT_NEAR(shownRotation(), computed, 1e-3);
    EXPECT_EQ(textOf(window, QStringLiteral("rotationLabel")),
        QStringLiteral("%1 degrees").arg(QString::number(computed, 'f', 1)));
    ASSERT_TRUE(settledScreenshot(QStringLiteral("FaceSetupPage_Landmarks"), QStringLiteral("faceSetupView")));

    // Turned with the slider (three quarters along: 40 degrees), then with its keys and the buttons.
    clickSlider(QStringLiteral("rotationSlider"), 0.75);
    ASSERT_TRUE(lmtest::waitFor([&] { return shownRotation() > 30.0f && shownRotation() < 50.0f; }, 10000));
    const float slid = shownRotation();
    ASSERT_TRUE(activate());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Right);
    EXPECT_NEAR(shownRotation(), slid + 0.3f, 1e-3);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_NEAR(shownRotation(), slid + 0.2f, 1e-3);
    ASSERT_TRUE(clickShown(QStringLiteral("rotateDownButton")));
    ASSERT_TRUE(clickShown(QStringLiteral("rotateDownButton")));
    ASSERT_TRUE(clickShown(QStringLiteral("rotateUpButton")));
    const float turned = shownRotation();
    EXPECT_NEAR(turned, slid + 0.1f, 1e-3);
    EXPECT_EQ(textOf(window, QStringLiteral("rotationLabel")),
        QStringLiteral("%1 degrees").arg(QString::number(turned, 'f', 1)));
    ASSERT_TRUE(settledScreenshot(QStringLiteral("FaceSetupPage_Turned"), QStringLiteral("faceSetupView")));
    // The guides' labels stay inside the view, the long "Lip Commissure" beside its handle on the left edge too.
    EXPECT_TRUE(labelsInsideTheView());

    // Next stores the rotation, the midline and the face guides, and the case's save holds them. Without a
    // retracted photo the design follows.
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForDesign());
    EXPECT_NEAR(designRotation(), turned, 1e-2);
    EXPECT_NEAR(calibration().mainPhotoRotation(), turned, 1e-3);
    EXPECT_TRUE(calibration().isMidlineSet());
    for (const char *key : { "18", "19", "20", "21" })
        EXPECT_TRUE(calibration().extraGuide(QString::fromLatin1(key)).isValid()) << key;
    ASSERT_TRUE(waitForSave());
    const std::unique_ptr<LMCaseFile> stored = storedCase();
    ASSERT_TRUE(stored);
    EXPECT_NEAR(stored->calibrationInfo()->mainPhotoRotation(), turned, 1e-3);
    EXPECT_TRUE(stored->calibrationInfo()->isMidlineSet());
}

// Next clicked while the photo still turns into place after the landmarks came stores the rotation it turns
// to, not the angle the turn had reached.
TEST_F(CalibrationPagesTest, NextDuringTheTurnIntoPlaceStoresTheWholeRotation)
{
    ASSERT_TRUE(startWithNewCase(true, true));
    ASSERT_TRUE(importPhoto(RequiredFrontal));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents()->isFeatureDetecting(); }, 30000));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForPage(QStringLiteral("faceSetupPage")));
    QQuickItem *page = findItem(window, QStringLiteral("faceSetupPage"));
    ASSERT_TRUE(lmtest::waitFor([&] { return page->property("sceneShown").toBool(); }, 30000));

    landmarks->release();
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return !page->property("busy").toBool() && page->property("settling").toBool(); }, 30000));
    const float computed = page->property("controller").value<QObject *>()->property("computedAngle").toFloat();
    ASSERT_GT(std::abs(computed), 1.0f);
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForDesign());
    EXPECT_NEAR(calibration().mainPhotoRotation(), computed, 1e-3);
    EXPECT_NEAR(designRotation(), computed, 1e-2);
}

// Where the case has no landmarks, the contours are placed by hand: each step's hint, a skip where the step
// allows one, and the set-up goes on once the last contour is placed.
TEST_F(CalibrationPagesTest, WithoutLandmarksTheContoursArePlacedStepByStep)
{
    ASSERT_TRUE(startWithNewCase(false, false));
    ASSERT_TRUE(importPhoto(RequiredFrontal));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents()->isFeatureDetecting(); }, 30000));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    // Until its photo is shown the page says that it is busy: it is never blank.
    ASSERT_TRUE(waitForPage(QStringLiteral("faceSetupPage")));
    if (!findItem(window, QStringLiteral("faceSetupPage"))->property("sceneShown").toBool()) {
        EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("faceSetupBusy"))));
    }
    ASSERT_TRUE(waitForFaceSetup());
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("faceSetupBusy"))));

    struct Step
    {
        const char *number;
        const char *text;
        bool canSkip;
        const char *action;
    };
    const Step steps[] = {
        { "1", "Define jaw contour", true, "wizardAcceptButton" },
        { "2", "Define right eye contour", true, "wizardSkipButton" },
        { "3", "Define left eye contour", true, "wizardAcceptButton" },
        { "4", "Define outer lip contour", false, "wizardAcceptButton" },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        ASSERT_TRUE(lmtest::waitFor(
            [&] { return textOf(window, QStringLiteral("wizardStepNumber")) == QLatin1String(step.number); }, 10000));
        EXPECT_EQ(textOf(window, QStringLiteral("wizardStepText")), QLatin1String(step.text));
        EXPECT_EQ(isShown(window, findItem(window, QStringLiteral("wizardSkipButton"))), step.canSkip);
        EXPECT_FALSE(findItem(window, QStringLiteral("setupNextButton"))->isEnabled());
        EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("rotationPanel"))));
        ASSERT_TRUE(settledScreenshot(QStringLiteral("FaceSetupPage_Wizard%1").arg(QLatin1String(step.number)),
            QStringLiteral("faceSetupView"), 1500));
        ASSERT_TRUE(clickLaidOut(QLatin1String(step.action)));
    }

    // The contours are the landmarks now: the rotation panel and next are there.
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "wizardHint")); }, 10000));
    ASSERT_TRUE(waitShown(QStringLiteral("rotationPanel"), 10000));
    ASSERT_TRUE(findItem(window, QStringLiteral("setupNextButton"))->isEnabled());
    ASSERT_TRUE(settledScreenshot(QStringLiteral("FaceSetupPage_WizardDone"), QStringLiteral("faceSetupView")));
    const float rotation = shownRotation();
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForDesign());
    EXPECT_NEAR(calibration().mainPhotoRotation(), rotation, 1e-3);
    EXPECT_TRUE(calibration().isMidlineSet());
}

TEST_F(CalibrationPagesTest, TheRetractedPhotoIsMatchedInTwoStepsAndStoredBeforeTheCaseSyncs)
{
    ASSERT_TRUE(startWithNewCase(true, false));
    ASSERT_TRUE(importPhoto(RequiredFrontal));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents()->isFeatureDetecting(); }, 30000));
    ASSERT_TRUE(importPhoto(RequiredRetracted));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents()->isFeatureDetecting(); }, 30000));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForFaceSetup());
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));

    // Step 1: the line on the retracted photo; next waits for step 2.
    ASSERT_TRUE(waitForMatching());
    EXPECT_EQ(textOf(window, QStringLiteral("matchTitle")), QStringLiteral("Smile & Retracted Matching"));
    EXPECT_EQ(textOf(window, QStringLiteral("matchStepText")),
        QStringLiteral("1. Position the line at two incisal edge points which are also visible in the natural "
                       "smiling photo"));
    EXPECT_FALSE(findItem(window, QStringLiteral("matchNextButton"))->isEnabled());
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("matchAlphaSlider"))));
    ASSERT_TRUE(settledScreenshot(QStringLiteral("RetractedMatchPage_Step1"), QStringLiteral("matchView")));
    EXPECT_FALSE(isCalibrationLineSet(calibration().secondaryMatchLine()));

    // Accepted: its line is stored, and step 2 shows; back returns to step 1, accept comes again.
    ASSERT_TRUE(clickLaidOut(QStringLiteral("matchAcceptButton")));
    const QString secondText
        = QStringLiteral("2. Position the line at the same two points, and use the slider to check the fit and adjust");
    ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, QStringLiteral("matchStepText")) == secondText; }, 10000));
    EXPECT_TRUE(isCalibrationLineSet(calibration().secondaryMatchLine()));
    ASSERT_TRUE(clickLaidOut(QStringLiteral("matchStepBackButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return textOf(window, QStringLiteral("matchStepText")).startsWith(QLatin1String("1.")); }, 10000));
    ASSERT_TRUE(clickLaidOut(QStringLiteral("matchAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, QStringLiteral("matchStepText")) == secondText; }, 10000));
    ASSERT_TRUE(findItem(window, QStringLiteral("matchNextButton"))->isEnabled());

    // The slider fades the retracted photo in over the frontal one.
    auto *view = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("matchView")));
    ASSERT_TRUE(view);
    const auto retractedAlpha = [&] {
        const std::unique_ptr<SceneLock> lock = view->lockScene();
        const auto scene = lock ? lock->scene() : nullptr;
        const auto photo = scene ? scene->activeContentLayer()->secondaryPhoto() : nullptr;
        return photo ? int(photo->color()[3]) : -1;
    };
    EXPECT_EQ(retractedAlpha(), 0);
    clickSlider(QStringLiteral("matchAlphaSlider"), 0.5);
    ASSERT_TRUE(lmtest::waitFor([&] { return std::abs(retractedAlpha() - 127) <= 3; }, 10000));
    ASSERT_TRUE(settledScreenshot(QStringLiteral("RetractedMatchPage_Step2"), QStringLiteral("matchView")));

    // Accept stores the frontal line before the case is saved: the save holds both lines.
    ASSERT_TRUE(clickLaidOut(QStringLiteral("matchAcceptButton")));
    ASSERT_TRUE(waitForDesign());
    EXPECT_TRUE(isCalibrationLineSet(calibration().primaryMatchLine()));
    ASSERT_TRUE(waitForSave());
    const std::unique_ptr<LMCaseFile> stored = storedCase();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->calibrationInfo()->primaryMatchLine(), calibration().primaryMatchLine());
    EXPECT_EQ(stored->calibrationInfo()->secondaryMatchLine(), calibration().secondaryMatchLine());
}

// The way a person goes: gallery, set-up, matching, design and back, with the page on show naming its
// controller as the window's current one at every step. The design uses the stored rotation, also after
// the set-up was reached again from the design, and a case opened again goes straight to its design.
TEST_F(CalibrationPagesTest, TheWayThroughThePagesAndBackKeepsEveryPagesWork)
{
    ASSERT_TRUE(startWithNewCase(true, false));
    ASSERT_TRUE(importPhoto(RequiredFrontal));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents()->isFeatureDetecting(); }, 30000));
    ASSERT_TRUE(importPhoto(RequiredRetracted));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents()->isFeatureDetecting(); }, 30000));
    const QString caseId = openCase()->id();
    ASSERT_TRUE(currentControllerIsThePages(QStringLiteral("galleryPage")));

    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForFaceSetup());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(clickShown(QStringLiteral("rotateUpButton")));
    const float rotation = shownRotation();
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForMatching());
    ASSERT_TRUE(clickLaidOut(QStringLiteral("matchAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "matchNextButton")->isEnabled(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("matchNextButton")));
    ASSERT_TRUE(waitForDesign());
    EXPECT_NEAR(designRotation(), rotation, 1e-2);
    ASSERT_TRUE(settledScreenshot(QStringLiteral("CalibrationPages_Design"), QStringLiteral("designView")));
    const QLineF primary = calibration().primaryMatchLine();
    const QLineF secondary = calibration().secondaryMatchLine();
    EXPECT_TRUE(isCalibrationLineSet(primary));
    EXPECT_TRUE(isCalibrationLineSet(secondary));

    // Back in the gallery, the case now has a design: the Design button leads straight to it.
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(waitForPage(QStringLiteral("galleryPage")));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForDesign());

    // The set-up reached again from the design shows the stored rotation; turned anew, the design follows.
    ASSERT_TRUE(clickShown(QStringLiteral("faceSetupButton")));
    ASSERT_TRUE(waitForFaceSetup());
    EXPECT_NEAR(shownRotation(), rotation, 1e-3);
    ASSERT_TRUE(settledScreenshot(QStringLiteral("FaceSetupPage_ReachedAgain"), QStringLiteral("faceSetupView")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(clickShown(QStringLiteral("rotateDownButton")));
    const float turnedAgain = shownRotation();
    EXPECT_NEAR(turnedAgain, rotation - 0.3f, 1e-3);
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForMatching());
    EXPECT_EQ(calibration().secondaryMatchLine(), secondary);
    ASSERT_TRUE(clickLaidOut(QStringLiteral("matchAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "matchNextButton")->isEnabled(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("matchNextButton")));
    ASSERT_TRUE(waitForDesign());
    EXPECT_NEAR(designRotation(), turnedAgain, 1e-2);
    EXPECT_EQ(calibration().primaryMatchLine(), primary);

    // Closed and opened again: the design shows at once, with the stored rotation.
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(waitForPage(QStringLiteral("galleryPage")));
    ASSERT_TRUE(clickShown(QStringLiteral("closeCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents()->hasActiveCase(); }, 30000));
    documents()->openCase(caseId);
    ASSERT_TRUE(waitForDesign());
    EXPECT_NEAR(designRotation(), turnedAgain, 1e-2);
    EXPECT_NEAR(calibration().mainPhotoRotation(), turnedAgain, 1e-3);
    EXPECT_EQ(calibration().primaryMatchLine(), primary);
    EXPECT_EQ(calibration().secondaryMatchLine(), secondary);

    // From the design to the matching, back from there to the set-up, and from there to the gallery.
    ASSERT_TRUE(clickShown(QStringLiteral("retractedMatchButton")));
    ASSERT_TRUE(waitForMatching());
    ASSERT_TRUE(clickShown(QStringLiteral("matchBackButton")));
    ASSERT_TRUE(waitForFaceSetup());
    ASSERT_TRUE(clickShown(QStringLiteral("setupBackButton")));
    ASSERT_TRUE(waitForPage(QStringLiteral("galleryPage")));
    EXPECT_TRUE(documents()->hasActiveCase());
}

} // namespace
