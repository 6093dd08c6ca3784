// A smile designed on a real portrait in the program's window: the public-domain astronaut, at 512 pixels
// and at a camera's 4032 x 3024 stored turned with EXIF orientation 6, goes through the face set-up into
// the design page. The first design's template lands on her mouth, its guide is accepted with a click on
// its button, every tooth is picked where a person sees it (on its line and inside it), moved by its frame
// and put back with undo, and the simulation's teeth stay in the mouth.

#include "DesignPageFixture.h"
#include "EventLoopWait.h"
#include "FasterEngineClock.h"
#include "OutlineDistance.h"
#include "PortraitPhotos.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "document/LMCaseDocumentController.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "manip/TransformManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "scene/SceneView.h"
#include "screens/design/LMDesignController.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <QImageReader>
#include <QMutexLocker>
#include <QRectF>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace LibVellox;
using namespace pagetest;

struct Portrait
{
    const char *name;
    QSize shown;
    quint16 orientation;
};

void PrintTo(const Portrait &portrait, std::ostream *out)
{
    *out << portrait.name;
}

// The outer lip line of the face landmarks.
constexpr int outerLips = 7;
// How far outside the mouth's landmarks the template and the simulated teeth may reach: a share of the
// mouth's width on either side, and of its height above and below (the upper teeth rise above the lips'
// corners on the smile curve).
constexpr double sideMargin = 0.15;
constexpr double heightMargin = 0.6;
// A press aimed at a line lands within a pixel of it: the point pressed lies farther than this from every
// other tooth's line, so that only the tooth aimed at is nearest.
constexpr double lineClearance = 2.5;

using DesignTest::distanceToOutline;

bool inside(const QPointF &p, const std::vector<QPointF> &outline)
{
    bool in = false;
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        const QPointF &a = outline[i];
        const QPointF &b = outline[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) && p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

// The box that holds the points; null for none.
QRectF boundsOf(const std::vector<QPointF> &points)
{
    if (points.empty())
        return {};
    QPointF low = points.front();
    QPointF high = points.front();
    for (const QPointF &p : points) {
        low = QPointF(std::min(low.x(), p.x()), std::min(low.y(), p.y()));
        high = QPointF(std::max(high.x(), p.x()), std::max(high.y(), p.y()));
    }
    return QRectF(low, high);
}

class DesignPortraitTest : public designtest::DesignPageFixture, public ::testing::WithParamInterface<Portrait>
{
protected:
    // The shown design's tooth outlines, each as the scene points of its path, by tooth number.
    struct Tooth
    {
        QString tag;
        std::shared_ptr<Stroke> stroke;
        std::vector<QPointF> outline;
    };

    std::vector<Tooth> teeth() const
    {
        std::vector<Tooth> found;
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        const std::shared_ptr<DesignLayer> design = layer ? layer->activeDesignLayer() : nullptr;
        if (!design)
            return found;
        for (const auto &child : design->children()) {
            const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
            if (!stroke || !stroke->m_path.isClosed() || stroke->toothTag().isEmpty())
                continue;
            Tooth tooth { stroke->toothTag(), stroke, {} };
            for (const Vector2 &point : stroke->m_path) {
                const Vector2 scene = stroke->mapToScene(point);
                tooth.outline.emplace_back(scene.x, scene.y);
            }
            found.push_back(tooth);
        }
        return found;
    }

    // Of the candidates, the point farthest from every other tooth (0 inside one), with that distance.
    static std::pair<QPointF, double> clearestOf(
        const std::vector<QPointF> &candidates, const Tooth &tooth, const std::vector<Tooth> &all)
    {
        std::pair<QPointF, double> best { candidates.empty() ? QPointF() : candidates.front(), -1.0 };
        for (const QPointF &point : candidates) {
            double nearestOther = std::numeric_limits<double>::infinity();
            for (const Tooth &other : all) {
                if (other.stroke == tooth.stroke)
                    continue;
                nearestOther = inside(point, other.outline)
                    ? 0.0
                    : std::min(nearestOther, distanceToOutline(point, other.outline));
            }
            if (nearestOther > best.second)
                best = { point, nearestOther };
        }
        return best;
    }

    QRectF outlineBounds(const Tooth &tooth) const
    {
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        std::vector<QPointF> points;
        for (const Vector2 &point : tooth.stroke->m_path) {
            const Vector2 scene = tooth.stroke->mapToScene(point);
            points.emplace_back(scene.x, scene.y);
        }
        return boundsOf(points);
    }

    // The box of the mouth's landmarks in the design's scene: the photo pixels of the case's landmarks
    // taken from the photo's middle, through the photo as the design draws it (turned by the face set-up).
    QRectF mouthBox() const
    {
        const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
        const FaceData &face = caseFile->frontalFaceData();
        if (!face.hasFeature(outerLips))
            return {};
        QImageReader reader(caseFile->localCasePhotoPath(RequiredFrontal));
        reader.setAutoTransform(true);
        QSize size = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<Sprite> photo = scene ? scene->activeContentLayer()->primaryPhoto() : nullptr;
        if (!photo)
            return {};
        photo->updateTransform();
        std::vector<QPointF> points;
        const QList<QPoint> lips = face.feature(outerLips).points();
        for (const QPoint &pixel : lips) {
            const Vector2 scenePoint = photo->mapToScene(
                Vector2(float(pixel.x() - 0.5 * size.width()), float(pixel.y() - 0.5 * size.height())));
            points.emplace_back(scenePoint.x, scenePoint.y);
        }
        return boundsOf(points);
    }

    static QRectF widened(const QRectF &mouth)
    {
        return mouth.adjusted(-sideMargin * mouth.width(), -heightMargin * mouth.height(), sideMargin * mouth.width(),
            heightMargin * mouth.height());
    }

    std::vector<std::shared_ptr<SceneElement>> selection() const
    {
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        return scene ? scene->selection() : std::vector<std::shared_ptr<SceneElement>>();
    }

    bool selects(const std::shared_ptr<Stroke> &stroke) const
    {
        const auto picked = selection();
        return picked.size() == 1 && picked.front() == stroke;
    }

    // Window pixels per scene unit at the view's zoom.
    double pixelsPerUnit() const
    {
        const QPoint a = windowPointOfScene(QPointF(0, 0));
        const QPoint b = windowPointOfScene(QPointF(1000, 0));
        return (b.x() - a.x()) / 1000.0;
    }

    // The scene position of an element of the shown scene, read under its lock.
    template<typename Read> auto underLock(Read read) const
    {
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        return read(lock.scene());
    }

    std::optional<QPointF> guideAcceptButton() const
    {
        return underLock([](const std::shared_ptr<Scene> &scene) -> std::optional<QPointF> {
            const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
                scene->activeContentLayer()->guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
            if (!guide || !guide->acceptButton() || !guide->acceptButton()->isActive())
                return std::nullopt;
            return QPointF(guide->acceptButton()->position().x, guide->acceptButton()->position().y);
        });
    }

    // The transform frame's move handle, in scene coordinates, while a frame is shown.
    std::optional<QPointF> frameMoveHandle() const
    {
        return underLock([](const std::shared_ptr<Scene> &scene) -> std::optional<QPointF> {
            const std::shared_ptr<Layer> manipulators = scene->activeContentLayer()->manipLayer();
            const auto frame = std::dynamic_pointer_cast<TransformManip>(
                manipulators && manipulators->childCount() > 0 ? manipulators->children().front() : nullptr);
            if (!frame || frame->handles().size() < 10)
                return std::nullopt;
            const Vector2 handle = frame->handles()[9]->position();
            return QPointF(handle.x, handle.y);
        });
    }

    QRectF fillsBounds() const
    {
        return underLock([this](const std::shared_ptr<Scene> &) {
            QRectF box;
            for (const Tooth &tooth : teeth()) {
                const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*tooth.stroke);
                if (!fill || !fill->isActive())
                    continue;
                const BoundingBox bounds = fill->bounds();
                const QRectF rect(bounds.center.x - bounds.offset.x, bounds.center.y - bounds.offset.y,
                    2 * bounds.offset.x, 2 * bounds.offset.y);
                box = box.isNull() ? rect : box.united(rect);
            }
            return box;
        });
    }

    void click(const QPoint &at)
    {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Notches of the wheel over a window point, one event each as a mouse sends them (positive: closer).
    void turnWheel(const QPoint &at, int notches)
    {
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            QWheelEvent wheel(QPointF(at), window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
        }
    }

    // The view's own frames take its camera where it is heading (no shortcut through the camera).
    bool cameraComesToRest()
    {
        return lmtest::waitFor(
            [&] {
                view()->requestVelloxFrame();
                const QMutexLocker locker(&view()->viewDrawContext()->stateMutex);
                const SceneView &camera = view()->viewDrawContext()->renderPanel()->view;
                return !camera.isPanning() && !camera.isZooming();
            },
            30000)
            && waitFrames(2);
    }

    // Where the window shows a scene point by the camera's targets, the view's own say of where it looks.
    QPointF windowPointByCamera(const QPointF &scenePoint) const
    {
        VelloxItem *item = view();
        SceneView camera;
        {
            const QMutexLocker locker(&item->viewDrawContext()->stateMutex);
            camera = item->viewDrawContext()->renderPanel()->view;
        }
        const Vector2 offset = (Vector2(float(scenePoint.x()), float(scenePoint.y())) - camera.targetPosition)
            / camera.targetZoom;
        const Vector2 viewPoint = (offset + camera.halfBufferSize) / camera.pixelScale;
        const float scale = item->contentScaleFactor();
        return item->mapToScene(QPointF(viewPoint.x / scale, viewPoint.y / scale));
    }

    QString shotName(const char *step) const
    {
        return QStringLiteral("DesignPortrait_%1_%2x%3")
            .arg(QString::fromLatin1(step))
            .arg(GetParam().shown.width())
            .arg(GetParam().shown.height());
    }
};

TEST_P(DesignPortraitTest, TheTemplateLandsOnTheMouthAndEveryToothIsPickedMovedAndUndone)
{
    const Portrait &portrait = GetParam();
    ASSERT_TRUE(photoFolder.isValid());
    const QString photoFile = photoFolder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(portraits::writePortraitJpeg(photoFile, portrait.shown, portrait.orientation))
        << "install python3-skimage (scripts/install-deps.sh) for " << qPrintable(portraits::kAstronaut);
    ASSERT_TRUE(openNewCaseInDesign("astro@example.com", QStringLiteral("Astro"), QStringLiteral("Naut"), photoFile));
    ASSERT_TRUE(lmtest::waitFor([&] { return !teeth().empty(); }, 30000));

    // The first design's template sits on her mouth, about as wide as the mouth's front.
    const QRectF mouth = mouthBox();
    ASSERT_FALSE(mouth.isNull()) << "the face set-up found no mouth";
    QRectF template_;
    for (const Tooth &tooth : teeth())
        template_ = template_.isNull() ? boundsOf(tooth.outline) : template_.united(boundsOf(tooth.outline));
    EXPECT_TRUE(widened(mouth).contains(template_))
        << "template " << template_.x() << "," << template_.y() << " " << template_.width() << "x" << template_.height()
        << " mouth " << mouth.x() << "," << mouth.y() << " " << mouth.width() << "x" << mouth.height();
    EXPECT_GT(template_.width(), 0.4 * mouth.width());
    ASSERT_TRUE(screenshot(shotName("TemplateOnTheMouth")));

    // The guide's accept button, shown once the set-up is over, takes a click: the guide locks and the
    // teeth can be picked.
    ASSERT_TRUE(lmtest::waitFor([&] { return guideAcceptButton().has_value(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    click(windowPointOfScene(*guideAcceptButton()));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->guidesLayerLocked(); }, 10000));

    // As a person would: the mouth dragged to the middle of the view with the right button, then zoomed in.
    const QPoint mouthOnScreen = windowPointOfScene(mouth.center());
    const QPoint middle = viewPoint(0.5, 0.5);
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, mouthOnScreen);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(window, mouthOnScreen + (middle - mouthOnScreen) * step / 8);
    QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, middle);
    ASSERT_TRUE(waitFrames(2));
    for (int step = 0; step < 4; ++step)
        key(Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(waitFrames(2) && endViewEase());
    EXPECT_TRUE(widened(mouth).intersects(QRectF(view()->mapItemToScene(QPointF(0, 0)),
        view()->mapItemToScene(QPointF(view()->width(), view()->height())))))
        << "the mouth is in view";
    ASSERT_TRUE(screenshot(shotName("MouthZoomed")));

    const std::vector<Tooth> all = teeth();
    ASSERT_GE(all.size(), 6u);
    const double scale = pixelsPerUnit();
    for (const Tooth &tooth : all) {
        SCOPED_TRACE(tooth.tag.toStdString());
        // On its line: the point of its path farthest from the other teeth, outside them.
        const auto [onLine, clearance] = clearestOf(tooth.outline, tooth, all);
        ASSERT_GT(clearance * scale, lineClearance) << "no point of its line stands clear of the others";
        key(Qt::Key_Escape);
        ASSERT_TRUE(lmtest::waitFor([&] { return selection().empty(); }, 10000));
        click(windowPointOfScene(onLine));
        ASSERT_TRUE(lmtest::waitFor([&] { return selects(tooth.stroke); }, 10000)) << "a press on its line";

        // Inside it, where no other tooth lies: of a grid over its box, the point farthest from the others.
        const QRectF box = boundsOf(tooth.outline);
        std::vector<QPointF> grid;
        for (int row = 1; row < 12; ++row) {
            for (int column = 1; column < 12; ++column) {
                const QPointF point(box.left() + box.width() * column / 12, box.top() + box.height() * row / 12);
                if (inside(point, tooth.outline))
                    grid.push_back(point);
            }
        }
        const auto [centre, room] = clearestOf(grid, tooth, all);
        ASSERT_GT(room * scale, lineClearance) << "no inside point stands clear of the other teeth";
        key(Qt::Key_Escape);
        ASSERT_TRUE(lmtest::waitFor([&] { return selection().empty(); }, 10000));
        click(windowPointOfScene(centre));
        ASSERT_TRUE(lmtest::waitFor([&] { return selects(tooth.stroke); }, 10000)) << "a press inside it";

        // Moved by the frame's move handle, and put back with undo.
        ASSERT_TRUE(lmtest::waitFor([&] { return frameMoveHandle().has_value(); }, 10000));
        ASSERT_TRUE(waitFrames(2));
        const QRectF before = outlineBounds(tooth);
        const QPoint grab = windowPointOfScene(*frameMoveHandle());
        const QPoint shift(24, 0);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grab);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, grab + shift * step / 4);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, grab + shift);
        const double expected = shift.x() / scale;
        ASSERT_TRUE(lmtest::waitFor(
            [&] { return std::abs(outlineBounds(tooth).center().x() - before.center().x() - expected) < 0.2 * expected; },
            10000))
            << "moved by " << outlineBounds(tooth).center().x() - before.center().x() << " of " << expected;
        EXPECT_NEAR(outlineBounds(tooth).width(), before.width(), 1e-3 * before.width());
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(lmtest::waitFor(
            [&] { return std::abs(outlineBounds(tooth).center().x() - before.center().x()) < 1e-3 * before.width(); },
            10000))
            << "undo left it at " << outlineBounds(tooth).center().x() << ", it was at " << before.center().x();
    }
    ASSERT_TRUE(screenshot(shotName("TeethPicked")));

    // The simulation fills every tooth, and its teeth stay in the mouth.
    key(Qt::Key_Escape);
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !fillsBounds().isNull(); }, 10000));
    ASSERT_TRUE(waitFrames(3));
    EXPECT_TRUE(widened(mouth).contains(fillsBounds()))
        << "fills " << fillsBounds().x() << "," << fillsBounds().y() << " " << fillsBounds().width() << "x"
        << fillsBounds().height() << "; mouth " << mouth.x() << "," << mouth.y() << " " << mouth.width() << "x"
        << mouth.height();
    ASSERT_TRUE(screenshot(shotName("Simulation")));
}

// The wheel zooms about the pointer, the zoom buttons about the view's middle: over a tooth, closer and then
// farther, the photo point under the pointer (the middle for a button) stays there as the view draws it and as
// its camera says; after each zoom and a fit, the view and its camera show the tooth at one place, and a click
// there picks it.
TEST_P(DesignPortraitTest, TheWheelKeepsAToothUnderThePointerAndAfterEachZoomAClickWhereItIsDrawnPicksIt)
{
    const Portrait &portrait = GetParam();
    const QString photoFile = photoFolder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(portraits::writePortraitJpeg(photoFile, portrait.shown, portrait.orientation))
        << "install python3-skimage (scripts/install-deps.sh) for " << qPrintable(portraits::kAstronaut);
    ASSERT_TRUE(openNewCaseInDesign("wheel@example.com", QStringLiteral("Rue"), QStringLiteral("Wheel"), photoFile));
    ASSERT_TRUE(lmtest::waitFor([&] { return !teeth().empty(); }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return guideAcceptButton().has_value(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    click(windowPointOfScene(*guideAcceptButton()));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->guidesLayerLocked(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")) && cameraComesToRest());

    // The widest tooth (a central incisor), at the inside point farthest from the other teeth.
    const std::vector<Tooth> all = teeth();
    ASSERT_GE(all.size(), 6u);
    const Tooth tooth = *std::max_element(all.begin(), all.end(),
        [](const Tooth &a, const Tooth &b) { return boundsOf(a.outline).width() < boundsOf(b.outline).width(); });
    SCOPED_TRACE(tooth.tag.toStdString());
    const QRectF box = boundsOf(tooth.outline);
    std::vector<QPointF> grid;
    for (int row = 1; row < 12; ++row) {
        for (int column = 1; column < 12; ++column) {
            const QPointF point(box.left() + box.width() * column / 12, box.top() + box.height() * row / 12);
            if (inside(point, tooth.outline))
                grid.push_back(point);
        }
    }
    ASSERT_FALSE(grid.empty());
    const QPointF toothPoint = clearestOf(grid, tooth, all).first;

    enum class Zoom { WheelCloser, ButtonIn, WheelFarther, Fit };
    struct Step
    {
        const char *name;
        Zoom zoom;
    };
    const Step steps[] = { { "WheelCloser", Zoom::WheelCloser }, { "ButtonIn", Zoom::ButtonIn },
        { "WheelFarther", Zoom::WheelFarther }, { "Fit", Zoom::Fit } };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const bool wheel = step.zoom == Zoom::WheelCloser || step.zoom == Zoom::WheelFarther;
        // What must stay put: the photo point under the pointer, or the view's middle; a fit moves both.
        const std::optional<QPoint> kept = wheel ? std::optional<QPoint>(windowPointOfScene(toothPoint))
            : step.zoom == Zoom::ButtonIn        ? std::optional<QPoint>(viewPoint(0.5, 0.5))
                                                 : std::nullopt;
        const QPointF under = kept ? view()->mapItemToScene(view()->mapFromScene(QPointF(*kept))) : QPointF();
        const float zoomBefore = view()->zoomValue();
        {
            // The camera eases all the way on a clock four times as fast: a quarter of the frames.
            const FasterEngineClock faster(4.0);
            switch (step.zoom) {
            case Zoom::WheelCloser:
                turnWheel(*kept, 3);
                break;
            case Zoom::WheelFarther:
                turnWheel(*kept, -1);
                break;
            case Zoom::ButtonIn:
                ASSERT_TRUE(clickShown(QStringLiteral("zoomInButton")));
                break;
            case Zoom::Fit:
                ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")));
                break;
            }
            ASSERT_TRUE(cameraComesToRest());
        }
        const float zoomAfter = view()->zoomValue();
        if (step.zoom == Zoom::WheelCloser || step.zoom == Zoom::ButtonIn) {
            EXPECT_LT(zoomAfter, zoomBefore * 0.9f) << "it did not zoom in";
        } else {
            EXPECT_GT(zoomAfter, zoomBefore * 1.1f) << "it did not zoom out";
        }
        if (kept) {
            EXPECT_LT(QLineF(QPointF(windowPointOfScene(under)), QPointF(*kept)).length(), 1.5)
                << "as drawn, the photo point moved";
            EXPECT_LT(QLineF(windowPointByCamera(under), QPointF(*kept)).length(), 1.5)
                << "by the camera, the photo point moved";
        }

        const QPoint at = windowPointOfScene(toothPoint);
        EXPECT_LT(QLineF(windowPointByCamera(toothPoint), QPointF(at)).length(), 1.5)
            << "the view and its camera show the tooth apart";
        ASSERT_TRUE(windowRect(view()).contains(QPointF(at))) << "the tooth left the view";
        key(Qt::Key_Escape);
        ASSERT_TRUE(lmtest::waitFor([&] { return selection().empty(); }, 10000));
        click(at);
        ASSERT_TRUE(lmtest::waitFor([&] { return selects(tooth.stroke); }, 10000)) << "a click where it is drawn";
        ASSERT_TRUE(waitFrames(2));
        ASSERT_TRUE(screenshot(shotName(step.name)));
    }
}

INSTANTIATE_TEST_SUITE_P(Portraits, DesignPortraitTest,
    ::testing::Values(Portrait { "Astronaut512", QSize(512, 512), 1 },
        Portrait { "Astronaut4032x3024Exif6", QSize(4032, 3024), 6 }),
    [](const ::testing::TestParamInfo<Portrait> &info) { return std::string(info.param.name); });

} // namespace
