// The editor pages (the design, the face set-up, the smile and retracted matching and the export) in the
// program's window, on the public-domain portrait of skimage's astronaut with its mouth crop as the
// retracted photo: what each page's view does with a drag, the wheel, a pinch and the keys, and the
// calibration done with the mouse alone, its result read back from the case.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "manip/TransformManip.h"
#include "measure/CalibrationLine.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/calibration/LMRotationCalibrationController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace pagetest;
using LibVellox::GuideLine;
using LibVellox::GuidesLayer;

// The astronaut portrait of skimage (512 x 512), as Debian installs it (python3-skimage), and a cup of
// coffee without a face (600 x 400).
const QString portraitFile = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
const QString coffeeFile = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/coffee.png");

// The portrait at a camera's size, and its mouth cut out of it and enlarged as the retracted photo: a
// retracted pixel u is the frontal pixel mouthArea.topLeft() + u / mouthScale.
constexpr int frontalSize = 1536;
const QRectF mouthArea(570, 375, 192, 120);
constexpr double mouthScale = 2.5;

// How far a guide is dragged, in item pixels.
constexpr int dragDistance = 40;

class EditorPagesTest : public ProgramTest
{
protected:
    LMCaseDocumentController *documents() const { return program->controller()->documentController(); }
    std::shared_ptr<LMCaseFile> openCase() const { return documents()->activeCaseFile(); }
    LMCaseCalibrationInfo &calibration() const { return *openCase()->calibrationInfo(); }

    // Signs a new account in and opens a new case with these photos; the landmarks come from the back-end's
    // own detector. False when a step did not come.
    bool startWithCase(const QImage &frontal, const QImage &retracted = QImage())
    {
        return startProgram() && signInWithCase(frontal, retracted);
    }

    // The same in a program started already, from the sign-in page.
    bool signInWithCase(const QImage &frontal, const QImage &retracted)
    {
        if (lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "ada@example.com", "correct horse").empty()
            || !signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")))
            return false;
        documents()->newCase();
        if (!documents()->hasActiveCase() || !importPhoto(RequiredFrontal, frontal))
            return false;
        if (!retracted.isNull() && !importPhoto(RequiredRetracted, retracted))
            return false;
        return lmtest::waitFor([&] { return !documents()->isFeatureDetecting(); }, 60000);
    }

    bool importPhoto(int tag, const QImage &photo)
    {
        const QString path = folder.filePath(QStringLiteral("photo%1.jpg").arg(tag));
        if (!photo.save(path, "JPEG", 92))
            return false;
        documents()->importPhotoForActiveCase(tag, path);
        return lmtest::waitFor([&] { return documents()->isStandardPhotoSet(tag); }, 60000);
    }

    static QImage portrait()
    {
        return QImage(portraitFile).scaled(frontalSize, frontalSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    static QImage mouthCrop()
    {
        const QImage mouth = portrait().copy(mouthArea.toRect());
        return mouth.scaled(int(mouth.width() * mouthScale), int(mouth.height() * mouthScale), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
    }

    QQuickItem *page(const QString &name) const { return findItem(window, name); }
    VelloxItem *view(const QString &name) const { return qobject_cast<VelloxItem *>(findItem(window, name)); }

    // The page of that name shows its scene, nothing covers it and its photo has stopped turning.
    bool sceneReady(const QString &pageName) const
    {
        QQuickItem *shown = page(pageName);
        return shows(pageName) && shown->property("sceneShown").toBool() && !shown->property("busy").toBool()
            && !shown->property("settling").toBool();
    }
    bool waitForScene(const QString &pageName, int timeoutMs = 60000)
    {
        return lmtest::waitFor([&] { return sceneReady(pageName); }, timeoutMs);
    }

    // The view's camera: where it looks and how far, as its eases end.
    struct Camera
    {
        Vector2 position;
        float zoom = 0;
    };
    static Camera camera(VelloxItem *item)
    {
        const std::shared_ptr<LibVellox::DrawContext> context = item->viewDrawContext();
        const QMutexLocker locker(&context->stateMutex);
        const LibVellox::SceneView &shown = context->renderPanel()->view;
        return { shown.targetPosition, shown.targetZoom };
    }

    // Ends the view's eases at once, as their last frame would, and draws a frame: scene points then stay
    // under a still mouse.
    bool settle(VelloxItem *item) { return endCameraEase(item) && frames(item, 2); }

    // Puts the camera back where it was, at once.
    bool restore(VelloxItem *item, const Camera &saved)
    {
        const std::shared_ptr<LibVellox::DrawContext> context = item->viewDrawContext();
        {
            const QMutexLocker locker(&context->stateMutex);
            const std::shared_ptr<LibVellox::RenderPanel> panel = context->renderPanel();
            LibVellox::SceneView shown = panel->view;
            shown.setZoom(saved.zoom, false);
            shown.setPosition(saved.position, false);
            panel->setViewBounds(shown);
        }
        return frames(item, 2);
    }

    // The view draws this many new frames: the input queued before the first is handled by then.
    bool frames(VelloxItem *item, int count)
    {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        return lmtest::waitFor(
            [&] {
                item->requestVelloxFrame();
                return swapped.count() >= count;
            },
            10000);
    }

    // A scene point where the window shows it.
    static QPoint onWindow(VelloxItem *item, const Vector2 &scenePoint)
    {
        return item->mapToScene(item->mapSceneToItem(QPointF(scenePoint.x, scenePoint.y))).toPoint();
    }
    static QPoint onWindow(VelloxItem *item, qreal fx, qreal fy)
    {
        return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
    }
    // The middle of a handle as the view draws it, in scene coordinates.
    static Vector2 middleOf(VelloxItem *item, LibVellox::SceneElement &handle)
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        handle.updateTransform();
        return handle.mapToScene(Vector2(0.0f, 0.0f));
    }

    // A press, a move in steps and a release, as a hand drags; the view handles them in its next frames.
    void drag(VelloxItem *item, const QPoint &from, const QPoint &to, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_TRUE(activate());
        QTest::mousePress(window, button, modifiers, from);
        // A frame between the moves, as a hand's moves come; the first leaves the long press's distance.
        constexpr int steps = 8;
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(window, from + (to - from) * step / steps);
            ASSERT_TRUE(frames(item, 1));
        }
        QTest::mouseRelease(window, button, modifiers, to);
        ASSERT_TRUE(frames(item, 2));
    }

    void wheel(const QPoint &at, int angle)
    {
        QWheelEvent event(QPointF(at), window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
    }

    // Two fingers spread apart around the point.
    void pinch(VelloxItem *item, const QPoint &at)
    {
        const std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
        QTest::touchEvent(window, touchScreen.get()).press(0, at - QPoint(30, 0)).press(1, at + QPoint(30, 0));
        for (int step = 1; step <= 5; ++step) {
            const QPoint spread(30 + step * 25, 0);
            QTest::touchEvent(window, touchScreen.get()).move(0, at - spread).move(1, at + spread);
            ASSERT_TRUE(frames(item, 1));
        }
        QTest::touchEvent(window, touchScreen.get()).release(0, at - QPoint(155, 0)).release(1, at + QPoint(155, 0));
        ASSERT_TRUE(frames(item, 2));
    }

    void key(VelloxItem *item, Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_TRUE(activate());
        QTest::keyClick(window, pressed, modifiers);
        ASSERT_TRUE(frames(item, 2));
    }

    // The guide line of a key in the view's scene; null when missing.
    std::shared_ptr<GuideLine> guide(VelloxItem *item, int key) const
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        const std::shared_ptr<LibVellox::Scene> scene = lock ? lock->scene() : nullptr;
        const std::shared_ptr<GuidesLayer> guides = scene ? scene->activeContentLayer()->guidesLayer() : nullptr;
        return guides ? std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(key)) : nullptr;
    }
    std::shared_ptr<LibVellox::CalibrationLine> matchLine(VelloxItem *item) const
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        const std::shared_ptr<LibVellox::Scene> scene = lock ? lock->scene() : nullptr;
        const auto lines = scene ? scene->activeContentLayer()->childrenOfType(LibVellox::ElementType::CalibrationLine)
                                 : LibVellox::SceneElement::ChildList();
        return lines.empty() ? nullptr : std::dynamic_pointer_cast<LibVellox::CalibrationLine>(lines.front());
    }
    std::shared_ptr<LibVellox::Sprite> photo(VelloxItem *item, bool primary) const
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        const std::shared_ptr<LibVellox::Scene> scene = lock ? lock->scene() : nullptr;
        if (!scene)
            return nullptr;
        return primary ? scene->activeContentLayer()->primaryPhoto() : scene->activeContentLayer()->secondaryPhoto();
    }
    int undoIndex(VelloxItem *item) const
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        const std::shared_ptr<LibVellox::Scene> scene = lock ? lock->scene() : nullptr;
        return scene ? scene->undoStack()->index() : -1;
    }

    // Scene units per item pixel: the view's zoom is per view pixel.
    static double sceneUnitsPerPixel(VelloxItem *item) { return double(camera(item).zoom) * item->contentScaleFactor(); }

    bool screenshotOf(const QString &name, VelloxItem *item)
    {
        return settle(item) && screenshot(name);
    }

    QTemporaryDir folder;
};

// One table for the four editor pages: what a drag, the wheel, a pinch and the keys do on each. A page that
// edits anywhere (the design) hands a left drag off every handle to its tool; the calibration pages, which
// edit only their handles, pan with it; the export page only looks. The right button and the space bar
// always pan, the wheel, a pinch and Ctrl with an arrow zoom, the arrows pan.
enum class Gesture { DragOnHandle, DragOffHandles, RightDrag, SpaceDrag, Wheel, Pinch, Arrow, CtrlArrow };
enum class Screen { Design, FaceSetup, Match, Export };

struct InputCase
{
    Screen screen;
    Gesture gesture;
    bool edits;
    bool pans;
    bool zooms;
};

const InputCase inputCases[] = {
    { Screen::Design, Gesture::DragOnHandle, true, false, false },
    { Screen::Design, Gesture::DragOffHandles, false, false, false },
    { Screen::Design, Gesture::RightDrag, false, true, false },
    { Screen::Design, Gesture::SpaceDrag, false, true, false },
    { Screen::Design, Gesture::Wheel, false, false, true },
    { Screen::Design, Gesture::Pinch, false, false, true },
    { Screen::Design, Gesture::Arrow, false, true, false },
    { Screen::Design, Gesture::CtrlArrow, false, false, true },
    { Screen::FaceSetup, Gesture::DragOnHandle, true, false, false },
    { Screen::FaceSetup, Gesture::DragOffHandles, false, true, false },
    { Screen::FaceSetup, Gesture::RightDrag, false, true, false },
    { Screen::FaceSetup, Gesture::SpaceDrag, false, true, false },
    { Screen::FaceSetup, Gesture::Wheel, false, false, true },
    { Screen::FaceSetup, Gesture::Pinch, false, false, true },
    { Screen::FaceSetup, Gesture::Arrow, false, true, false },
    { Screen::FaceSetup, Gesture::CtrlArrow, false, false, true },
    { Screen::Match, Gesture::DragOnHandle, true, false, false },
    { Screen::Match, Gesture::DragOffHandles, false, true, false },
    { Screen::Match, Gesture::RightDrag, false, true, false },
    { Screen::Match, Gesture::SpaceDrag, false, true, false },
    { Screen::Match, Gesture::Wheel, false, false, true },
    { Screen::Match, Gesture::Pinch, false, false, true },
    { Screen::Match, Gesture::Arrow, false, true, false },
    { Screen::Match, Gesture::CtrlArrow, false, false, true },
    { Screen::Export, Gesture::DragOffHandles, false, true, false },
    { Screen::Export, Gesture::RightDrag, false, true, false },
    { Screen::Export, Gesture::Wheel, false, false, true },
    { Screen::Export, Gesture::Pinch, false, false, true },
    { Screen::Export, Gesture::Arrow, false, true, false },
    { Screen::Export, Gesture::CtrlArrow, false, false, true },
};

// By Gesture, in its order.
const char *const gestureNames[] = { "a left drag on a handle", "a left drag off every handle", "a right drag",
    "a left drag on a handle with the space bar held", "the wheel", "a pinch", "the right arrow",
    "Ctrl with the up arrow" };

class EditorInputTest : public EditorPagesTest
{
protected:
    // The rows of a screen whose handle is the midline guide's: the guide's place across is what its edit
    // changes (the handle rides along the view's edge).
    void runMidlineRows(Screen screen, VelloxItem *item)
    {
        ASSERT_TRUE(item);
        const auto midline = [&] { return guide(item, GuidesLayer::midlineKey); };
        ASSERT_TRUE(midline() && midline()->handle());
        runRows(screen, item, [&] { return midline()->handle().get(); },
            [&] { return QPointF(midline()->position(), 0); });
    }

    // Runs the table's rows of one screen on its view. `handle` is the handle the screen drags (null where
    // it has none) and `edited` what that screen's edit leaves, read before and after each row.
    void runRows(Screen screen, VelloxItem *item, const std::function<LibVellox::SceneElement *()> &handle,
        const std::function<QPointF()> &edited)
    {
        ASSERT_TRUE(item && settle(item));
        // A click off every handle gives the view the keys' focus.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onWindow(item, 0.85, 0.2));
        ASSERT_TRUE(settle(item));
        const Camera start = camera(item);
        for (const InputCase &row : inputCases) {
            if (row.screen != screen)
                continue;
            SCOPED_TRACE(gestureNames[int(row.gesture)]);
            const QPointF editBefore = edited();
            const int undoBefore = undoIndex(item);
            const Camera before = camera(item);
            const QPoint offHandles = onWindow(item, 0.85, 0.2);
            const QPoint onHandle = handle() ? onWindow(item, middleOf(item, *handle())) : offHandles;
            const QPoint by(dragDistance, dragDistance / 2);
            switch (row.gesture) {
            case Gesture::DragOnHandle:
                drag(item, onHandle, onHandle + by);
                break;
            case Gesture::DragOffHandles:
                drag(item, offHandles, offHandles + by);
                break;
            case Gesture::RightDrag:
                drag(item, onHandle, onHandle + by, Qt::RightButton);
                break;
            case Gesture::SpaceDrag:
                ASSERT_TRUE(activate());
                QTest::keyPress(window, Qt::Key_Space);
                drag(item, onHandle, onHandle + by);
                QTest::keyRelease(window, Qt::Key_Space);
                break;
            case Gesture::Wheel:
                wheel(onWindow(item, 0.5, 0.5), 120);
                ASSERT_TRUE(frames(item, 2));
                break;
            case Gesture::Pinch:
                pinch(item, onWindow(item, 0.5, 0.5));
                break;
            case Gesture::Arrow:
                key(item, Qt::Key_Right);
                break;
            case Gesture::CtrlArrow:
                key(item, Qt::Key_Up, Qt::ControlModifier);
                break;
            }
            const Camera after = camera(item);
            const QPointF editAfter = edited();
            const bool editedNow = QLineF(editBefore, editAfter).length() > 0.5 || undoIndex(item) != undoBefore;
            EXPECT_EQ(editedNow, row.edits) << "from " << editBefore.x() << "," << editBefore.y() << " to "
                                            << editAfter.x() << "," << editAfter.y();
            const bool zoomed = std::abs(after.zoom - before.zoom) > 0.01f * before.zoom;
            EXPECT_EQ(zoomed, row.zooms) << "zoom " << before.zoom << " to " << after.zoom;
            if (!row.zooms) {
                const float moved = Vector2::distance(after.position, before.position);
                EXPECT_EQ(moved > 0.5f, row.pans) << "moved by " << moved;
                // A pan follows the pointer: the scene point under it stays under it.
                if (row.pans && row.gesture != Gesture::Arrow) {
                    const double expected = std::hypot(by.x(), by.y()) * sceneUnitsPerPixel(item);
                    EXPECT_NEAR(moved, expected, 0.05 * expected);
                }
            }
            ASSERT_TRUE(restore(item, start));
        }
    }
};

TEST_F(EditorInputTest, TheDesignAndTheExportPageTakeTheirInput)
{
    ASSERT_TRUE(QFileInfo::exists(portraitFile)) << "install python3-skimage (scripts/install-deps.sh)";
    ASSERT_TRUE(startWithCase(portrait()));
    // A case without designs goes through the face set-up to its design.
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("faceSetupPage")));
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *busy = findItem(window, QStringLiteral("newDesignBusy"));
            return sceneReady(QStringLiteral("designPage")) && busy && !busy->property("running").toBool();
        },
        60000));

    VelloxItem *design = view(QStringLiteral("designView"));
    runMidlineRows(Screen::Design, design);
    ASSERT_TRUE(screenshotOf(QStringLiteral("EditorPages_Design"), design));

    ASSERT_TRUE(clickShown(QStringLiteral("exportButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("exportPage")));
    VelloxItem *exporting = view(QStringLiteral("exportView"));
    runRows(Screen::Export, exporting, [] { return nullptr; }, [] { return QPointF(); });
    ASSERT_TRUE(screenshotOf(QStringLiteral("EditorPages_Export"), exporting));
}

// Every request a page makes of where to go, as a person clicks it: each row clicks a button of the page on
// show and names the page that shows next (its scene shown, for the case's pages).
TEST_F(EditorPagesTest, EachPagesButtonsLeadToTheirNextPage)
{
    ASSERT_TRUE(QFileInfo::exists(portraitFile)) << "install python3-skimage (scripts/install-deps.sh)";
    struct Row
    {
        const char *page;
        const char *button;
        const char *next;
    };
    const QStringList editorPages { QStringLiteral("faceSetupPage"), QStringLiteral("retractedMatchPage"),
        QStringLiteral("designPage"), QStringLiteral("exportPage") };
    const auto follow = [&](const std::vector<Row> &rows) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.page) + ", " + row.button);
            const QString next = QString::fromLatin1(row.next);
            const QString button = QString::fromLatin1(row.button);
            ASSERT_TRUE(shows(QString::fromLatin1(row.page)));
            // A page's buttons wait for its scene.
            ASSERT_TRUE(lmtest::waitFor(
                [&] {
                    QQuickItem *item = findItem(window, button);
                    return item && item->isEnabled();
                },
                30000));
            ASSERT_TRUE(clickShown(button));
            if (editorPages.contains(next)) {
                ASSERT_TRUE(waitForScene(next));
                QQuickItem *busy = findItem(window, QStringLiteral("newDesignBusy"));
                ASSERT_TRUE(lmtest::waitFor([&] { return !busy || !busy->property("running").toBool(); }, 60000));
            } else {
                ASSERT_TRUE(lmtest::waitFor([&] { return shows(next); }, 30000));
            }
        }
    };
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitShown(QStringLiteral("signInPage")));
    follow({
        { "signInPage", "createAccountButton", "signUpPage" },
        { "signUpPage", "haveAccountButton", "signInPage" },
    });
    ASSERT_TRUE(signInWithCase(portrait(), mouthCrop()));
    ASSERT_TRUE(waitShown(QStringLiteral("galleryPage")));
    follow({
        { "galleryPage", "designButton", "faceSetupPage" },
        { "faceSetupPage", "setupBackButton", "galleryPage" },
        { "galleryPage", "designButton", "faceSetupPage" },
        { "faceSetupPage", "setupNextButton", "retractedMatchPage" },
        { "retractedMatchPage", "matchBackButton", "faceSetupPage" },
        { "faceSetupPage", "setupNextButton", "retractedMatchPage" },
        { "retractedMatchPage", "matchAcceptButton", "retractedMatchPage" },
        { "retractedMatchPage", "matchNextButton", "designPage" },
        { "designPage", "exportButton", "exportPage" },
        { "exportPage", "exportBackButton", "designPage" },
        { "designPage", "retractedMatchButton", "retractedMatchPage" },
        { "retractedMatchPage", "matchBackButton", "faceSetupPage" },
        { "faceSetupPage", "setupBackButton", "galleryPage" },
        // A case with a design goes to it at once.
        { "galleryPage", "designButton", "designPage" },
        { "designPage", "faceSetupButton", "faceSetupPage" },
        { "faceSetupPage", "setupBackButton", "galleryPage" },
        { "galleryPage", "designButton", "designPage" },
        { "designPage", "backButton", "galleryPage" },
    });
    ASSERT_TRUE(screenshot(QStringLiteral("EditorPages_NavigatedBackToTheGallery")));
}

TEST_F(EditorInputTest, TheCalibrationPagesDragTheirHandlesAndPanElsewhere)
{
    ASSERT_TRUE(QFileInfo::exists(portraitFile)) << "install python3-skimage (scripts/install-deps.sh)";
    ASSERT_TRUE(startWithCase(portrait(), mouthCrop()));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("faceSetupPage")));

    VelloxItem *setup = view(QStringLiteral("faceSetupView"));
    runMidlineRows(Screen::FaceSetup, setup);
    ASSERT_TRUE(screenshotOf(QStringLiteral("EditorPages_FaceSetup"), setup));

    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("retractedMatchPage")));
    VelloxItem *match = view(QStringLiteral("matchView"));
    ASSERT_TRUE(match && matchLine(match));
    runRows(Screen::Match, match, [&] { return matchLine(match)->startHandle().get(); },
        [&] {
            const Vector2 at = matchLine(match)->startPoint();
            return QPointF(at.x, at.y);
        });
    ASSERT_TRUE(screenshotOf(QStringLiteral("EditorPages_Match"), match));
}

// Each guide of the face set-up is dragged by its handle, as drawn: the line moves across by the photo
// distance of the drag, and Next stores where the person left it.
TEST_F(EditorPagesTest, EachFaceGuideIsDraggedWhereItIsDrawnAndStored)
{
    ASSERT_TRUE(QFileInfo::exists(portraitFile)) << "install python3-skimage (scripts/install-deps.sh)";
    ASSERT_TRUE(startWithCase(portrait()));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("faceSetupPage")));
    VelloxItem *setup = view(QStringLiteral("faceSetupView"));
    ASSERT_TRUE(setup && settle(setup));
    // The portrait's face was found: its turn is the eyes' (a few degrees), and no contour wizard runs.
    auto *rotation = qobject_cast<LMRotationCalibrationController *>(
        page(QStringLiteral("faceSetupPage"))->property("controller").value<QObject *>());
    ASSERT_TRUE(rotation);
    EXPECT_FALSE(rotation->wizardActive());
    EXPECT_GT(std::abs(rotation->photoRotation()), 0.5f);

    const struct
    {
        const char *name;
        int key;
        QPoint by; // along the line's free direction
    } guides[] = {
        { "Midline", GuidesLayer::midlineKey, QPoint(dragDistance, 0) },
        { "Right Eye", LMRotationCalibrationController::RightEyeGuide, QPoint(-dragDistance, 0) },
        { "Left Eye", LMRotationCalibrationController::LeftEyeGuide, QPoint(dragDistance, 0) },
        { "Pupils", LMRotationCalibrationController::PupilsGuide, QPoint(0, -dragDistance) },
        { "Lip Commissure", LMRotationCalibrationController::LipCommissureGuide, QPoint(0, dragDistance) },
    };
    std::map<int, float> left;
    for (const auto &g : guides) {
        SCOPED_TRACE(g.name);
        const std::shared_ptr<GuideLine> line = guide(setup, g.key);
        ASSERT_TRUE(line && line->handle());
        const float before = line->position();
        const QPoint from = onWindow(setup, middleOf(setup, *line->handle()));
        drag(setup, from, from + g.by);
        ASSERT_TRUE(settle(setup));
        const double expected = (g.by.x() + g.by.y()) * sceneUnitsPerPixel(setup);
        EXPECT_NEAR(line->position() - before, expected, 1.0) << "a " << dragDistance << " px drag";
        left[g.key] = line->position();
    }
    ASSERT_TRUE(screenshot(QStringLiteral("EditorPages_GuidesDragged")));

    // Next stores them: the midline, and the face guides by their keys.
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("designPage")));
    EXPECT_NEAR(calibration().midlineX(), left[GuidesLayer::midlineKey], 1e-3);
    for (const auto &g : guides) {
        if (g.key == GuidesLayer::midlineKey)
            continue;
        SCOPED_TRACE(g.name);
        EXPECT_NEAR(calibration().extraGuide(QString::number(g.key)).toFloat(), left[g.key], 1e-3);
    }
}

// A photo without a face: the contours are placed by hand, step by step, with the mouse alone. The jaw's
// frame is made smaller by a corner and moved by its move handle, the right eye is skipped, the left eye and
// the lips are moved; the contours as left become the landmarks and the guides stand on them.
TEST_F(EditorPagesTest, TheContourWizardIsCompletedWithTheMouse)
{
    ASSERT_TRUE(QFileInfo::exists(coffeeFile)) << "install python3-skimage (scripts/install-deps.sh)";
    const QImage coffee = QImage(coffeeFile).scaled(1800, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_TRUE(startWithCase(coffee));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("faceSetupPage")));
    VelloxItem *setup = view(QStringLiteral("faceSetupView"));
    auto *rotation = qobject_cast<LMRotationCalibrationController *>(
        page(QStringLiteral("faceSetupPage"))->property("controller").value<QObject *>());
    ASSERT_TRUE(setup && rotation && rotation->wizardActive());
    ASSERT_TRUE(settle(setup));

    // A handle of the frame around the contour on show.
    const auto frameHandle = [&](int index) -> std::shared_ptr<LibVellox::ControlPointVersioned> {
        const std::unique_ptr<SceneLock> lock = setup->lockScene();
        const std::shared_ptr<LibVellox::Scene> scene = lock ? lock->scene() : nullptr;
        const auto manipulators = scene ? scene->activeContentLayer()->manipLayer()->children()
                                        : LibVellox::SceneElement::ChildList();
        for (const auto &child : manipulators) {
            if (const auto frame = std::dynamic_pointer_cast<LibVellox::TransformManip>(child))
                return std::size_t(index) < frame->handles().size() ? frame->handles()[std::size_t(index)] : nullptr;
        }
        return nullptr;
    };
    constexpr int topRightCorner = 2;
    constexpr int moveHandle = LibVellox::TransformManip::moveHandle;
    const auto contourMiddle = [&](int type) {
        const std::shared_ptr<LibVellox::Stroke> stroke = rotation->contourStrokes().value(type);
        const std::unique_ptr<SceneLock> lock = setup->lockScene();
        stroke->updateTransform();
        return stroke->worldBounds().center;
    };
    const auto dragHandle = [&](int index, const QPoint &by) {
        const std::shared_ptr<LibVellox::ControlPointVersioned> handle = frameHandle(index);
        ASSERT_TRUE(handle);
        const QPoint from = onWindow(setup, middleOf(setup, *handle));
        drag(setup, from, from + by);
        ASSERT_TRUE(settle(setup));
    };
    const auto clickLaidOut = [&](const QString &name) {
        ASSERT_TRUE(waitShown(name, 10000));
        ASSERT_TRUE(frames(setup, 1));
        ASSERT_TRUE(clickShown(name));
        ASSERT_TRUE(settle(setup));
    };

    // The jaw: a corner inwards, then the whole contour moved by its move handle.
    const Vector2 jawStart = contourMiddle(0);
    dragHandle(topRightCorner, QPoint(-60, 60));
    const Vector2 jawResized = contourMiddle(0);
    EXPECT_LT(jawResized.x, jawStart.x);
    // The jaw's frame fills most of the view, its move handle below it under the step's hint: a person moves
    // the view up by a drag beside the frame until the handle is clear.
    QQuickItem *hint = waitShown(QStringLiteral("wizardHint"), 10000);
    ASSERT_TRUE(hint && frameHandle(moveHandle));
    const int hintTop = int(hint->mapToScene(QPointF(0, 0)).y());
    const int below = onWindow(setup, middleOf(setup, *frameHandle(moveHandle))).y() - (hintTop - 60);
    if (below > 0) {
        const QPoint beside = onWindow(setup, 0.95, 0.5);
        drag(setup, beside, beside - QPoint(0, below));
        ASSERT_TRUE(settle(setup));
    }
    ASSERT_LT(onWindow(setup, middleOf(setup, *frameHandle(moveHandle))).y() + 20, hintTop);

    dragHandle(moveHandle, QPoint(-50, -30));
    const Vector2 jawPlaced = contourMiddle(0);
    const double perPixel = sceneUnitsPerPixel(setup);
    EXPECT_NEAR(jawPlaced.x - jawResized.x, -50 * perPixel, 1.0);
    EXPECT_NEAR(jawPlaced.y - jawResized.y, -30 * perPixel, 1.0);
    ASSERT_TRUE(screenshot(QStringLiteral("EditorPages_WizardJaw")));
    clickLaidOut(QStringLiteral("wizardAcceptButton"));

    // The right eye is skipped; the left eye starts in the jaw as placed and is moved a little.
    ASSERT_EQ(rotation->wizardStep(), 1);
    clickLaidOut(QStringLiteral("wizardSkipButton"));
    ASSERT_EQ(rotation->wizardStep(), 2);
    const Vector2 eyeStart = contourMiddle(6);
    EXPECT_GT(eyeStart.x, jawPlaced.x);
    EXPECT_LT(eyeStart.y, jawPlaced.y);
    dragHandle(moveHandle, QPoint(10, 12));
    const Vector2 eyePlaced = contourMiddle(6);
    clickLaidOut(QStringLiteral("wizardAcceptButton"));

    // The lips, which may not be skipped, start below the eye.
    ASSERT_EQ(rotation->wizardStep(), 3);
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("wizardSkipButton"))));
    const Vector2 lipsStart = contourMiddle(7);
    EXPECT_GT(lipsStart.y, eyePlaced.y);
    dragHandle(moveHandle, QPoint(0, 15));
    ASSERT_TRUE(screenshot(QStringLiteral("EditorPages_WizardLips")));
    clickLaidOut(QStringLiteral("wizardAcceptButton"));

    // The contours as left are the landmarks: the skipped eye is none of them.
    ASSERT_TRUE(lmtest::waitFor([&] { return !rotation->wizardActive(); }, 10000));
    const FaceData landmarks = rotation->featureDetectorController()->faceData();
    EXPECT_TRUE(landmarks.hasFeature(0));
    EXPECT_FALSE(landmarks.hasFeature(5));
    EXPECT_TRUE(landmarks.hasFeature(6));
    EXPECT_TRUE(landmarks.hasFeature(7));
    EXPECT_NEAR(landmarks.feature(0).center().x(), jawPlaced.x, 2.0);
    EXPECT_NEAR(landmarks.feature(0).center().y(), jawPlaced.y, 2.0);
    ASSERT_TRUE(waitShown(QStringLiteral("rotationPanel"), 10000));
    ASSERT_TRUE(screenshotOf(QStringLiteral("EditorPages_WizardDone"), setup));

    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("designPage")));
    EXPECT_TRUE(calibration().isMidlineSet());
    EXPECT_TRUE(calibration().extraGuide(QString::number(LMRotationCalibrationController::LipCommissureGuide)).isValid());
}

// The retracted photo is the portrait's mouth, cut out and enlarged, so the true match is known. Its line is
// dragged onto two incisal edge points of the crop, then onto the same two points of the frontal photo:
// the stored placement lays the crop onto the frontal photo within two photo pixels everywhere.
TEST_F(EditorPagesTest, TheMatchOfTheMouthCropIsTheKnownOne)
{
    ASSERT_TRUE(QFileInfo::exists(portraitFile)) << "install python3-skimage (scripts/install-deps.sh)";
    const QImage crop = mouthCrop();
    ASSERT_TRUE(startWithCase(portrait(), crop));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("faceSetupPage")));
    ASSERT_TRUE(clickShown(QStringLiteral("setupNextButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("retractedMatchPage")));
    VelloxItem *match = view(QStringLiteral("matchView"));
    ASSERT_TRUE(match && settle(match));

    // Two incisal edge points of the portrait (frontal pixels), and where the crop shows them.
    const QPointF incisalA(648, 447);
    const QPointF incisalB(693, 446);
    const auto inCrop = [&](const QPointF &frontal) { return (frontal - mouthArea.topLeft()) * mouthScale; };
    const QPointF cropCentre(0.5 * crop.width(), 0.5 * crop.height());
    const QPointF frontalCentre(0.5 * frontalSize, 0.5 * frontalSize);

    // Drags each end of the line onto a scene point, by its handle as drawn.
    const auto dragEnds = [&](const Vector2 &start, const Vector2 &end) {
        for (const bool first : { true, false }) {
            const std::shared_ptr<LibVellox::CalibrationLine> line = matchLine(match);
            ASSERT_TRUE(line);
            const auto handle = first ? line->startHandle() : line->endHandle();
            drag(match, onWindow(match, middleOf(match, *handle)), onWindow(match, first ? start : end));
            ASSERT_TRUE(settle(match));
        }
    };
    const auto sceneOf = [](const QPointF &point) { return Vector2(float(point.x()), float(point.y())); };

    // Step 1, on the crop alone (centred, unturned): the line starts across the teeth, inside the crop.
    {
        const std::shared_ptr<LibVellox::CalibrationLine> line = matchLine(match);
        ASSERT_TRUE(line);
        const QRectF cropArea(-cropCentre, QSizeF(crop.size()));
        EXPECT_TRUE(cropArea.contains(QPointF(line->startPoint().x, line->startPoint().y)));
        EXPECT_TRUE(cropArea.contains(QPointF(line->endPoint().x, line->endPoint().y)));
        EXPECT_GT(line->length(), 0.25 * crop.width());
    }
    dragEnds(sceneOf(inCrop(incisalA) - cropCentre), sceneOf(inCrop(incisalB) - cropCentre));
    ASSERT_TRUE(screenshot(QStringLiteral("EditorPages_MatchStep1")));
    ASSERT_TRUE(clickShown(QStringLiteral("matchAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return page(QStringLiteral("retractedMatchPage"))->property("step").toInt() == 1; },
        10000));
    ASSERT_TRUE(settle(match));

    // Step 2, on the frontal photo turned by the set-up's rotation.
    const std::shared_ptr<LibVellox::Sprite> frontal = photo(match, true);
    ASSERT_TRUE(frontal);
    const double turn = frontal->angle();
    const auto frontalToScene = [&](const QPointF &pixel) {
        const QPointF p = pixel - frontalCentre;
        return QPointF(p.x() * std::cos(turn) - p.y() * std::sin(turn), p.x() * std::sin(turn) + p.y() * std::cos(turn));
    };
    const auto sceneToFrontal = [&](const QPointF &point) {
        return QPointF(point.x() * std::cos(turn) + point.y() * std::sin(turn),
                   -point.x() * std::sin(turn) + point.y() * std::cos(turn))
            + frontalCentre;
    };
    // A person zooms in on the mouth to place the ends, close enough that a whole pixel of the pointer is
    // a small part of the line: the placement turns the crop about the line, whose ends lie near its middle.
    for (int turn = 0; turn < 2; ++turn) {
        wheel(onWindow(match, sceneOf(frontalToScene((incisalA + incisalB) / 2))), 240);
        ASSERT_TRUE(settle(match));
    }
    dragEnds(sceneOf(frontalToScene(incisalA)), sceneOf(frontalToScene(incisalB)));
    // Faded in, the crop lies over the mouth.
    QQuickItem *slider = waitShown(QStringLiteral("matchAlphaSlider"), 10000);
    ASSERT_TRUE(slider);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
        slider->mapToScene(QPointF(slider->width() * 0.6, slider->height() / 2)).toPoint());
    ASSERT_TRUE(screenshotOf(QStringLiteral("EditorPages_MatchStep2"), match));

    // The stored placement maps each crop pixel where the crop was cut from, within two pixels.
    const LMCaseCalibrationInfo &stored = calibration();
    const double rotation = stored.secondaryRotation() * M_PI / 180.0;
    const double scale = stored.secondaryScale();
    const QPointF anchor = stored.secondaryAnchorPos();
    const QPointF position = stored.secondaryPos();
    for (const QPointF &cropPixel : { QPointF(0, 0), QPointF(crop.width(), 0), QPointF(0, crop.height()),
             QPointF(crop.width(), crop.height()), inCrop(incisalA), cropCentre }) {
        SCOPED_TRACE(QStringLiteral("crop pixel %1, %2").arg(cropPixel.x()).arg(cropPixel.y()).toStdString());
        const QPointF q = (cropPixel - cropCentre - anchor) * scale;
        const QPointF placed
            = position + QPointF(q.x() * std::cos(rotation) - q.y() * std::sin(rotation),
                  q.x() * std::sin(rotation) + q.y() * std::cos(rotation));
        const QPointF truth = mouthArea.topLeft() + cropPixel / mouthScale;
        EXPECT_LT(QLineF(sceneToFrontal(placed), truth).length(), 2.0)
            << "placed at " << sceneToFrontal(placed).x() << "," << sceneToFrontal(placed).y() << ", cut from "
            << truth.x() << "," << truth.y();
    }

    // Accept stores the frontal line too, and the design shows the crop where it belongs.
    ASSERT_TRUE(clickShown(QStringLiteral("matchAcceptButton")));
    ASSERT_TRUE(waitForScene(QStringLiteral("designPage")));
    EXPECT_TRUE(isCalibrationLineSet(calibration().primaryMatchLine()));
    EXPECT_TRUE(isCalibrationLineSet(calibration().secondaryMatchLine()));
}

} // namespace
