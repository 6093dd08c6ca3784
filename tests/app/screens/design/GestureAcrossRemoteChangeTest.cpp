// Another device replaces the photo of the case open on the design page while the person is in the middle
// of a gesture on the public-domain astronaut portrait: an outline placed click by click, the midline's handle
// dragged, a point of the lip outline dragged; the idle save passes by meanwhile. The gesture goes on to its
// end as if nothing had come, the
// design is then shown on the new photo, and the saved case holds both: all that the gesture made and the
// other device's photo.

#include "CloudTestSupport.h"
#include "DesignPageFixture.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseDeviceContext.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/VelloxItem.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMViewControllerBase.h"
#include "screens/design/LMDesignController.h"
#include "strokes/Stroke.h"
#include "tools/LipMaskTool.h"
#include "tools/ToolManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace LibVellox;
using namespace pagetest;

// The outer lip line of the face landmarks.
constexpr int outerLips = 7;

enum class Gesture { Outline, MidlineHandle, LipPoint };

struct Case
{
    const char *name;
    Gesture gesture;
    // How light the photo is that the other device sends, against the imported one.
    double light;
    // The gesture leaves an edit unsaved on the way, which the page's idle save writes while it is open.
    bool savedMidway;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until the future has finished; false when it did not within a minute.
template<typename T> bool finished(const QFuture<T> &future)
{
    return lmtest::waitFor([&] { return future.isFinished(); }, 60000);
}

double distance(const QPointF &a, const QPointF &b)
{
    return QLineF(a, b).length();
}

class GestureAcrossRemoteChangeTest : public designtest::DesignPageFixture
{
protected:
    QImage casePhoto() const override { return portraitPhoto(QSize(1600, 1200)); }

    void TearDown() override
    {
        tabletCase.reset();
        tablet.reset();
        DesignPageFixture::TearDown();
    }

    // The other device: an app of its own on the program's back-end, signed in to the same account, with
    // the case pulled into a gallery folder of its own and open there.
    bool openCaseOnTablet(const char *email, const QString &caseId)
    {
        tablet = openProgramBackEnd("tablet");
        if (!tablet || !tabletGallery.isValid())
            return false;
        firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(tablet.get());
        const auto signedIn = auth->SignInWithEmailAndPassword(email, password);
        if (!cloudtest::await(signedIn) || signedIn.error() != 0)
            return false;
        FirebaseDeviceContext device;
        device.app = tablet.get();
        device.galleryRoot = tabletGallery.path();
        device.deviceName = QStringLiteral("Tablet");
        const QString folder = tabletGallery.filePath(caseId);
        QDir().mkpath(folder);
        CaseAssetSynchronizer synchronizer(nullptr, device);
        synchronizer.setLocalCasePath(folder + QLatin1Char('/'));
        synchronizer.setRemoteBasePath(
            QStringLiteral("lmx_cases/%1/%2").arg(QString::fromStdString(auth->current_user().uid()), caseId));
        QSignalSpy pulled(&synchronizer, &CaseAssetSynchronizer::syncFinished);
        QSignalSpy failed(&synchronizer, &CaseAssetSynchronizer::syncFailed);
        if (!synchronizer.beginSync(-1) || !lmtest::waitFor([&] { return pulled.count() + failed.count() > 0; }, 60000)
            || failed.count() > 0)
            return false;
        CaseAssetSynchronizer::writeLastSyncedSequence(
            tabletGallery.path(), caseId, qvariant_cast<std::int64_t>(pulled.first().at(1)));
        tabletCase = std::make_shared<FirebaseCaseDataProvider>(caseId, device);
        return true;
    }

    // The tablet replaces the case's frontal photo and sends it; the bytes it sent, empty when it could not.
    QByteArray replacePhotoOnTablet(const QImage &photo)
    {
        if (!finished(tabletCase->setCasePhoto(photo, QByteArray(), RequiredFrontal))
            || !finished(tabletCase->setThumbnailForCasePhoto(photo.scaled(200, 150), RequiredFrontal))
            || !finished(tabletCase->waitForTransfers(60000))
            || !finished(tabletCase->outboxSendsSettled()))
            return {};
        return fileBytes(tabletCase->localCasePhotoPath(RequiredFrontal));
    }

    // The box of the mouth's outer lip line where the design draws it.
    QRectF mouth() const
    {
        QRectF box;
        for (const QPointF &point : landmarksInScene(outerLips))
            box = box.isNull() ? QRectF(point, QSizeF(0.001, 0.001)) : box.united(QRectF(point, QSizeF(0.001, 0.001)));
        return box;
    }

    // The mean grey of the view around the mouth, as the window shows it.
    double mouthGrey()
    {
        if (!waitFrames(2))
            return -1;
        const QRectF box = mouth();
        const QRect area = QRect(windowPointOfScene(box.topLeft()), windowPointOfScene(box.bottomRight())).normalized();
        const QImage shot = window->grabWindow().copy(area.adjusted(-area.width(), -area.height(), area.width(), area.height()));
        double sum = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                sum += qGray(shot.pixel(x, y));
        }
        return shot.isNull() ? -1 : sum / (double(shot.width()) * shot.height());
    }

    bool gestureOpen() const { return view()->toolManager()->hasOpenGesture(); }

    // The mouse pressed at a window point, and moved on from there to another, one move a frame.
    bool press(QPoint at)
    {
        if (!activate())
            return false;
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        return waitFrames(1);
    }
    bool moveThrough(QPoint from, QPoint to, int steps)
    {
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(window, from + (to - from) * step / steps);
            if (!waitFrames(1))
                return false;
        }
        return true;
    }
    bool release(QPoint at)
    {
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        return waitFrames(2);
    }

    // A click that places one more point of the outline under way.
    bool clickOutlinePoint(QPointF scenePoint)
    {
        const int points = openOutlinePoints();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(scenePoint));
        return lmtest::waitFor([&] { return openOutlinePoints() == points + 1; }, 10000);
    }

    std::shared_ptr<ControlPointVersioned> midlineHandle(ContentLayer &layer) const
    {
        const auto line = std::dynamic_pointer_cast<GuideLine>(layer.guidesLayer()->guideByKey(GuidesLayer::midlineKey));
        return line ? line->handle() : nullptr;
    }

    std::optional<QPointF> midlineHandleAt() const
    {
        std::optional<QPointF> at;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            if (const std::shared_ptr<ControlPointVersioned> handle = midlineHandle(layer)) {
                const Vector2 middle = static_cast<const SceneElement &>(*handle).mapToScene(Vector2(0.0f, 0.0f));
                at = QPointF(middle.x, middle.y);
            }
        });
        return at;
    }

    // The handle of the lip outline's topmost point (the upper lip's middle) while the lip-mask tool edits it,
    // with the point's index.
    std::optional<std::pair<int, QPointF>> upperLipHandle() const
    {
        std::optional<std::pair<int, QPointF>> found;
        const std::shared_ptr<LipMaskTool> tool = LMScreenTools::lipMaskTool(view()->toolManager());
        withShownLayer([&](Scene &, ContentLayer &) {
            if (!tool || !tool->manipulator() || !tool->lipStroke())
                return;
            const auto &handles = tool->manipulator()->handles();
            for (std::size_t i = 0; i < handles.size(); ++i) {
                const Vector2 at = static_cast<const SceneElement &>(*handles[i]).mapToScene(Vector2(0.0f, 0.0f));
                if (!found || at.y < found->second.y())
                    found = std::make_pair(int(i), QPointF(at.x, at.y));
            }
        });
        return found;
    }

    // Starts the gesture and leaves it open: three of the outline's points placed, or the handle pressed and
    // moved half of its way.
    void beginGesture(Gesture gesture)
    {
        const QRectF lips = mouth();
        ASSERT_FALSE(lips.isEmpty()) << "the portrait's lips were not found";
        switch (gesture) {
        case Gesture::Outline: {
            ASSERT_TRUE(clickShown(QStringLiteral("toolButton1")));
            ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "toolButton1")->property("checked").toBool(); }, 10000));
            // An upper front tooth between the lips, placed from below upwards (the accept button shows below
            // the outline's right end, where no click lands).
            // Its corners lie far enough apart on the screen that no click lands on a point placed before.
            const QPointF middle = lips.center();
            const QPointF corner = sceneOfWindowPoint(windowPointOfScene(middle) + QPoint(20, 20)) - middle;
            const qreal w = std::max(lips.width() * 0.12, corner.x());
            const qreal h = std::max(lips.height() * 0.3, corner.y());
            outline = { middle + QPointF(-w, h), middle + QPointF(w, h), middle + QPointF(w, -h), middle + QPointF(-w, -h) };
            for (int i = 0; i < 3; ++i) {
                if (!clickOutlinePoint(outline[std::size_t(i)])) {
                    (void)screenshot(QStringLiteral("GestureAcrossRemoteChange_NoPoint"));
                    FAIL() << "click " << i << " placed no point; the mouth is " << lips.width() << " x " << lips.height();
                }
            }
            return;
        }
        case Gesture::MidlineHandle: {
            ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
            ASSERT_TRUE(waitFrames(2));
            const std::optional<QPointF> handle = midlineHandleAt();
            ASSERT_TRUE(handle) << "the midline shows no handle";
            startAt = *handle;
            grip = windowPointOfScene(*handle);
            // A third of the mouth's width aside.
            way = QPoint(std::max(24, (windowPointOfScene(lips.topRight()) - windowPointOfScene(lips.topLeft())).x() / 3), 0);
            ASSERT_TRUE(press(grip));
            ASSERT_TRUE(moveThrough(grip, grip + way / 2, 4));
            return;
        }
        case Gesture::LipPoint: {
            // The photo panel's lip-mask row steps the mask through its modes to editing.
            for (int click = 0; click < 4 && design()->lipMaskMode() != LMViewControllerBase::LipMaskEditing; ++click) {
                const int mode = design()->lipMaskMode();
                ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
                ASSERT_TRUE(lmtest::waitFor([&] { return design()->lipMaskMode() != mode; }, 20000));
            }
            ASSERT_EQ(design()->lipMaskMode(), LMViewControllerBase::LipMaskEditing);
            ASSERT_TRUE(lmtest::waitFor([&] { return upperLipHandle().has_value(); }, 20000));
            ASSERT_TRUE(waitFrames(2));
            const auto handle = upperLipHandle();
            lipPoint = handle->first;
            startAt = handle->second;
            grip = windowPointOfScene(handle->second);
            // The upper lip's middle lifted.
            way = QPoint(0, -std::max(16, (windowPointOfScene(lips.bottomLeft()) - windowPointOfScene(lips.topLeft())).y() / 3));
            ASSERT_TRUE(press(grip));
            ASSERT_TRUE(moveThrough(grip, grip + way / 2, 4));
            return;
        }
        }
    }

    // Whether the gesture under way is as it was begun: nothing of it was cut short.
    bool gestureIntact(Gesture gesture) const
    {
        switch (gesture) {
        case Gesture::Outline:
            return openOutlinePoints() == 3;
        case Gesture::MidlineHandle:
        case Gesture::LipPoint:
            return true;
        }
        return false;
    }

    // Ends the gesture: the outline's last point and its accept button, then the tooth it is; the handle
    // moved the rest of its way and let go (the lip outline then accepted with its orange button).
    void finishGesture(Gesture gesture)
    {
        switch (gesture) {
        case Gesture::Outline: {
            ASSERT_TRUE(clickOutlinePoint(outline[3])) << "the fourth click placed no point";
            ASSERT_TRUE(lmtest::waitFor([&] { return outlineAcceptButton().has_value(); }, 10000));
            ASSERT_TRUE(waitFrames(2));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, *outlineAcceptButton());
            QObject *picker = window->findChild<QObject *>(QStringLiteral("toothPickerDialog"));
            ASSERT_TRUE(picker && lmtest::waitFor([&] { return picker->property("opened").toBool(); }, 10000))
                << "the outline was not closed: " << openOutlinePoints() << " points open";
            ASSERT_TRUE(clickShown(QStringLiteral("tooth11")));
            ASSERT_TRUE(lmtest::waitFor([&] { return !picker->property("visible").toBool(); }, 10000));
            return;
        }
        case Gesture::MidlineHandle:
        case Gesture::LipPoint:
            ASSERT_TRUE(moveThrough(grip + way / 2, grip + way, 4));
            ASSERT_TRUE(release(grip + way));
            if (gesture == Gesture::LipPoint) {
                const std::shared_ptr<LipMaskTool> tool = LMScreenTools::lipMaskTool(view()->toolManager());
                std::optional<QPointF> accept;
                withShownLayer([&](Scene &, ContentLayer &) {
                    if (tool->manipulator() && tool->manipulator()->acceptButton()) {
                        const Vector2 at = tool->manipulator()->acceptButton()->position();
                        accept = QPointF(at.x, at.y);
                    }
                });
                ASSERT_TRUE(accept);
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*accept));
                ASSERT_TRUE(lmtest::waitFor(
                    [&] { return design()->lipMaskMode() == LMViewControllerBase::LipMaskOn; }, 20000));
            }
            return;
        }
    }

    // What the gesture made, in scene points, as the shown or a saved design holds it: the closed tooth
    // outline's points (and its tooth), the midline handle's place, the dragged lip point.
    std::vector<QPointF> madeIn(Scene &scene, Gesture gesture, QString *tooth = nullptr) const
    {
        std::vector<QPointF> made;
        const std::shared_ptr<ContentLayer> layer = scene.contentLayerCount() > 0 ? scene.activeContentLayer() : nullptr;
        if (!layer)
            return made;
        switch (gesture) {
        case Gesture::Outline: {
            // Of the closed outlines (the template's teeth among them), the one whose first point is nearest
            // to the first click.
            double nearest = 0;
            for (const auto &child : layer->activeDesignLayer()->children()) {
                const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
                if (!stroke || !stroke->m_path.isClosed() || stroke->m_path.isEmpty())
                    continue;
                const Vector2 first = stroke->mapToScene(stroke->m_path[0]);
                const double away = distance(QPointF(first.x, first.y), outline.front());
                if (!made.empty() && away >= nearest)
                    continue;
                nearest = away;
                made.clear();
                if (tooth)
                    *tooth = stroke->toothTag();
                for (const Vector2 &point : stroke->m_path) {
                    const Vector2 at = stroke->mapToScene(point);
                    made.emplace_back(at.x, at.y);
                }
            }
            break;
        }
        case Gesture::MidlineHandle:
            // Where the line stands: a stored scene lays its handle out only when it is drawn.
            if (const auto line
                = std::dynamic_pointer_cast<GuideLine>(layer->guidesLayer()->guideByKey(GuidesLayer::midlineKey)))
                made.emplace_back(line->position(), 0.0);
            break;
        case Gesture::LipPoint: {
            const Path<Vector2> lips = layer->lipMaskLayer()->maskPath();
            if (lipPoint >= 0 && std::uint32_t(lipPoint) < lips.size())
                made.emplace_back(lips[std::uint32_t(lipPoint)].x, lips[std::uint32_t(lipPoint)].y);
            break;
        }
        }
        return made;
    }

    std::vector<QPointF> madeInShownDesign(Gesture gesture) const
    {
        std::vector<QPointF> made;
        withShownLayer([&](Scene &scene, ContentLayer &) { made = madeIn(scene, gesture); });
        return made;
    }

    // The design as the case has stored it.
    SynchronizingScene savedDesign(const QString &sceneId)
    {
        SynchronizingScene saved;
        bool read = false;
        documents->activeCaseFile()->loadSceneAsync(sceneId, [&](SynchronizingScene scene) {
            saved = scene;
            read = true;
        });
        return lmtest::waitFor([&] { return read; }, 60000) ? saved : SynchronizingScene();
    }

    std::unique_ptr<firebase::App> tablet;
    QTemporaryDir tabletGallery;
    std::shared_ptr<FirebaseCaseDataProvider> tabletCase;
    std::vector<QPointF> outline;
    QPointF startAt;
    QPoint grip;
    QPoint way;
    int lipPoint = -1;
};

TEST_F(GestureAcrossRemoteChangeTest, APhotoReplacedElsewhereMidGestureIsShownOnceTheGestureEndsAndBothAreSaved)
{
    const Case cases[] {
        { "an outline placed click by click with the tooth tool", Gesture::Outline, 0.45, true },
        { "the midline's handle dragged with the selection tool", Gesture::MidlineHandle, 0.8, false },
        { "a point of the lip outline dragged with the lip-mask tool", Gesture::LipPoint, 0.45, false },
    };
    ASSERT_TRUE(openNewCaseInDesign("gus@example.com", QStringLiteral("Gus"), QStringLiteral("Tuur")));
    const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
    const QString designId = design()->currentSceneId();
    // The case reaches the cloud, where the other device finds it.
    design()->saveData();
    ASSERT_TRUE(lmtest::waitFor([&] { return !caseFile->isSavingInProgress(); }, 30000));
    const QFuture<void> flushed = caseFile->flushPendingWrites(30000);
    ASSERT_TRUE(lmtest::waitFor([&] { return flushed.isFinished(); }, 60000));
    ASSERT_TRUE(openCaseOnTablet("gus@example.com", caseFile->id()));
    QSignalSpy replaced(caseFile.get(), &LMCaseFile::photoReplacedElsewhere);
    const QImage portrait = casePhoto();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double greyBefore = mouthGrey();
        ASSERT_NO_FATAL_FAILURE(beginGesture(c.gesture));
        ASSERT_TRUE(gestureOpen());
        // The page's idle save comes by while the gesture is open and writes the design as it stands.
        if (c.savedMidway) {
            ASSERT_FALSE(undoStackClean());
            ASSERT_TRUE(lmtest::waitFor([&] { return undoStackClean() && !caseFile->isSavingInProgress(); }, 30000));
        }

        // The other device replaces the frontal photo with a lighter or darker one, and this program hears
        // of it while the gesture is open.
        QImage theirs = portrait.copy();
        for (int y = 0; y < theirs.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(theirs.scanLine(y));
            for (int x = 0; x < theirs.width(); ++x)
                line[x] = qRgb(int(qRed(line[x]) * c.light), int(qGreen(line[x]) * c.light), int(qBlue(line[x]) * c.light));
        }
        const int heard = int(replaced.count());
        const QByteArray sent = replacePhotoOnTablet(theirs);
        ASSERT_FALSE(sent.isEmpty()) << "the tablet sent no photo";
        ASSERT_TRUE(lmtest::waitFor([&] { return replaced.count() > heard; }, 60000)) << "the photo never arrived";
        ASSERT_TRUE(waitFrames(3));
        EXPECT_TRUE(gestureOpen());
        EXPECT_TRUE(gestureIntact(c.gesture)) << "outline points: " << openOutlinePoints();
        ASSERT_TRUE(screenshot(QStringLiteral("GestureAcrossRemoteChange_Held%1").arg(int(c.gesture))));

        ASSERT_NO_FATAL_FAILURE(finishGesture(c.gesture));
        const std::vector<QPointF> made = madeInShownDesign(c.gesture);
        switch (c.gesture) {
        case Gesture::Outline:
            ASSERT_EQ(made.size(), outline.size()) << "the outline is not whole";
            for (std::size_t i = 0; i < made.size(); ++i)
                EXPECT_LT(distance(made[i], outline[i]), mouth().width() * 0.02) << "point " << i;
            break;
        case Gesture::MidlineHandle:
        case Gesture::LipPoint: {
            ASSERT_EQ(made.size(), 1u);
            // Moved the whole way, not only the half before the change came.
            const std::optional<QPointF> handle = c.gesture == Gesture::MidlineHandle ? midlineHandleAt() : made[0];
            ASSERT_TRUE(handle);
            EXPECT_GT(distance(*handle, startAt), 0.75 * distance(sceneOfWindowPoint(grip), sceneOfWindowPoint(grip + way)))
                << "from " << startAt.x() << "," << startAt.y() << " to " << handle->x() << "," << handle->y();
            break;
        }
        }

        // Now that the gesture has ended, the design shows on the other device's photo.
        const bool darker = c.light < 0.6;
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                const double grey = mouthGrey();
                return designShown() && (darker ? grey < greyBefore * 0.8 : grey > greyBefore * 1.2);
            },
            60000))
            << "the new photo is not shown: grey " << mouthGrey() << ", before " << greyBefore;
        EXPECT_EQ(design()->currentSceneId(), designId);
        ASSERT_TRUE(screenshot(QStringLiteral("GestureAcrossRemoteChange_Shown%1").arg(int(c.gesture))));

        // The saved case holds what the gesture made and the other device's photo.
        design()->saveData();
        ASSERT_TRUE(lmtest::waitFor([&] { return !caseFile->isSavingInProgress(); }, 30000));
        const SynchronizingScene saved = savedDesign(designId);
        ASSERT_TRUE(saved);
        std::vector<QPointF> stored;
        QString tooth;
        {
            const SceneLock lock(saved);
            stored = madeIn(*lock.scene(), c.gesture, &tooth);
        }
        if (c.gesture == Gesture::Outline) {
            EXPECT_EQ(tooth, QStringLiteral("11")) << "the tooth picked for the outline";
        }
        ASSERT_EQ(stored.size(), made.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            EXPECT_LT(distance(stored[i], made[i]), 0.5) << "point " << i;
        EXPECT_EQ(fileBytes(caseFile->localCasePhotoPath(RequiredFrontal)), sent);
        ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
        ASSERT_TRUE(waitFrames(2));
    }
}

} // namespace
