// Measuring and annotating a design in the program's window, on a portrait, with the mouse: the scale
// calibration, the measuring caliper and the rulers it makes, comment pins and notes. Every press lands
// where the engine draws the thing pressed, found through the view's mapping as a person's eye finds it.

#include "../DesignPageFixture.h"
#include "EventLoopWait.h"

#include "layers/Layer.h"
#include "measure/AnnotationText.h"
#include "measure/CommentPin.h"
#include "measure/RulerDimension.h"
#include "measure/RulerDimensionControlPoint.h"
#include "measure/ScaleCaliper.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "tools/ToolManager.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace designtest;
using LibVellox::ElementType::Code;

namespace {

// The public-domain portrait of the scikit-image data, as Debian installs it (python3-skimage).
const QString portraitPath = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");

// The measure colour of rulers: bright orange-yellow, with hardly any blue (skin and the suit have more).
bool isMeasureColour(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 120 && qGreen(pixel) < 215 && qBlue(pixel) < 90;
}

// Window pixels of the sizes a label may have on screen and still be read at a glance.
constexpr qreal smallestReadable = 10.0;
constexpr qreal largestReadable = 26.0;

// The white of a ruler's label plate in a picture: its area and middle in scene units, taken over the
// plate's scene rectangle widened by half its size on each side. toPixel maps a scene point to the
// picture's pixels, unitsPerPixel is the scene's length of one pixel.
struct PlateWhite
{
    double area = 0.0;
    QPointF centre;
};

PlateWhite plateWhite(const QImage &image, const QRectF &plate,
    const std::function<QPointF(const QPointF &)> &toPixel, double unitsPerPixel)
{
    const QRectF around = plate.adjusted(-plate.width() / 2, -plate.height() / 2, plate.width() / 2, plate.height() / 2);
    const QRect pixels = QRectF(toPixel(around.topLeft()), toPixel(around.bottomRight())).normalized().toRect();
    const QRect inside = pixels.intersected(image.rect());
    PlateWhite white;
    QPointF sum;
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::min({ qRed(p), qGreen(p), qBlue(p) }) >= 248) {
                sum += QPointF(x + 0.5, y + 0.5);
                ++count;
            }
        }
    }
    if (count == 0)
        return white;
    white.area = count * unitsPerPixel * unitsPerPixel;
    // Back to the scene through the rectangle's corners.
    const QPointF pixel = sum / count;
    const QPointF topLeft = toPixel(around.topLeft());
    const QPointF bottomRight = toPixel(around.bottomRight());
    white.centre = QPointF(around.left() + (pixel.x() - topLeft.x()) / (bottomRight.x() - topLeft.x()) * around.width(),
        around.top() + (pixel.y() - topLeft.y()) / (bottomRight.y() - topLeft.y()) * around.height());
    return white;
}

} // namespace

class MeasurementsPageTest : public DesignPageFixture
{
protected:
    // The portrait at a camera's size and aspect, covering it like a photo taken closer.
    QImage casePhoto() const override
    {
        const QImage portrait(portraitPath);
        if (portrait.isNull())
            return {};
        const QSize size(2400, 1600);
        const QImage scaled = portrait.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        return scaled.copy(
            (scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(), size.height());
    }

    bool open(const char *email)
    {
        if (!QFileInfo::exists(portraitPath)) {
            ADD_FAILURE() << "no portrait at " << portraitPath.toStdString() << ": install python3-skimage";
            return false;
        }
        return openNewCaseInDesign(email, QStringLiteral("Mia"), QStringLiteral("Measure"));
    }

    // Runs visit on the shown design's active content layer under the scene lock; false without one.
    bool withLayer(const std::function<void(LibVellox::ContentLayer &)> &visit) const
    {
        return withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) { visit(layer); });
    }

    // The measures layer's children of that kind.
    template<class T> std::vector<std::shared_ptr<T>> measures(int type) const
    {
        std::vector<std::shared_ptr<T>> found;
        withLayer([&](LibVellox::ContentLayer &layer) {
            for (const auto &child : layer.measuresLayer()->children()) {
                if (auto element = child && child->type() == type ? std::dynamic_pointer_cast<T>(child) : nullptr)
                    found.push_back(element);
            }
        });
        return found;
    }

    // The active content layer's annotations of that kind.
    template<class T> std::vector<std::shared_ptr<T>> annotations(int type) const
    {
        std::vector<std::shared_ptr<T>> found;
        withLayer([&](LibVellox::ContentLayer &layer) {
            for (const auto &child : layer.childrenOfType(type)) {
                if (auto element = std::dynamic_pointer_cast<T>(child))
                    found.push_back(element);
            }
        });
        return found;
    }

    // Where an element's image is drawn (the middle of its quad), in window coordinates.
    QPoint drawnAt(const LibVellox::SceneElement &element) const
    {
        QPointF at;
        withLayer([&](LibVellox::ContentLayer &) {
            const Vector2 centre = element.mapToScene(Vector2(0.0f, 0.0f));
            at = QPointF(centre.x, centre.y);
        });
        return windowPointOfScene(at);
    }

    // A scene point of the element's own coordinates, in window coordinates.
    QPointF windowPointOf(const LibVellox::SceneElement &element, const Vector2 &local) const
    {
        QPointF at;
        withLayer([&](LibVellox::ContentLayer &) {
            const Vector2 point = element.mapToScene(local);
            at = QPointF(point.x, point.y);
        });
        VelloxItem *item = view();
        return item->mapToScene(item->mapSceneToItem(at));
    }

    // The window rectangle a sprite's image covers (it is never turned here).
    QRectF drawnRect(const LibVellox::Sprite &sprite) const
    {
        const float hw = float(sprite.Width) / 2.0f;
        const float hh = float(sprite.Height) / 2.0f;
        return QRectF(windowPointOf(sprite, Vector2(-hw, -hh)), windowPointOf(sprite, Vector2(hw, hh))).normalized();
    }

    // The scene delta between two window points.
    QPointF sceneDelta(QPoint from, QPoint to) const { return sceneOfWindowPoint(to) - sceneOfWindowPoint(from); }

    static QPointF toPoint(const Vector2 &v) { return QPointF(v.x, v.y); }

    // Whether the measure colour is drawn within 2 pixels of a window point.
    bool measureColourNear(const QImage &shot, QPointF point) const
    {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint p = point.toPoint() + QPoint(dx, dy);
                if (shot.rect().contains(p) && isMeasureColour(shot.pixel(p)))
                    return true;
            }
        }
        return false;
    }

    // The page's zoom buttons, as a person zooms.
    bool zoomFit() { return clickShown(QStringLiteral("zoomFitButton")) && endViewEase() && waitFrames(2); }
    bool zoomIn(int presses)
    {
        for (int press = 0; press < presses; ++press) {
            if (!clickShown(QStringLiteral("zoomInButton")) || !endViewEase())
                return false;
        }
        return waitFrames(2);
    }
    // Zooms in until the view zooms no further.
    bool zoomInAllTheWay()
    {
        for (int press = 0; press < 60; ++press) {
            const float before = view()->zoomValue();
            if (!zoomIn(1))
                return false;
            if (std::abs(view()->zoomValue() - before) < 1e-4f)
                return true;
        }
        return false;
    }

    // Calibrates the uncalibrated case with the calibrate tool at the fitted view (the tool brings the view
    // closer to the mouth; Fit takes it back): its ends laid over the lips' corners as the page places
    // them, the 10 mm it offers accepted.
    bool calibrate()
    {
        if (!clickShown(QStringLiteral("toolButton3")) || !waitShown(QStringLiteral("caliperOverlay"), 10000)
            || !lmtest::waitFor(
                [&] { return measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).size() == 1; }, 10000)
            || !zoomFit())
            return false;
        // The end laid 150 pixels from the start, across the mouth, over a length taken as 10 mm.
        const auto caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();
        const QPointF start = windowPointOf(*caliper, caliper->startPoint());
        const QPointF end = windowPointOf(*caliper, caliper->endPoint());
        const QPoint grip = drawnAt(*caliper->endHandle());
        const QPoint to = grip + (start + QPointF(150, 0) - end).toPoint();
        if (!dragThrough(grip, to, 8) || !clickShown(QStringLiteral("caliperAcceptButton")))
            return false;
        return lmtest::waitFor(
                   [&] {
                       const auto calipers = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper);
                       return documents->activeCaseFile()->scaleCalibrationSet() && calipers.size() == 1
                           && calipers.front()->kind() == LibVellox::ScaleCaliper::measuringKind;
                   },
                   10000)
            && waitFrames(2);
    }

    // The checks on a ruler after its ends moved: a line joins the ends, drawn on screen, and the label's
    // plate stands beside the middle of the segment, clear of the line.
    void expectRulerDrawnWhole(const LibVellox::RulerDimension &ruler)
    {
        ASSERT_TRUE(waitFrames(2));
        Vector2 start;
        Vector2 end;
        std::vector<Vector2> line;
        withLayer([&](LibVellox::ContentLayer &) {
            start = ruler.startHandle()->position();
            end = ruler.endHandle()->position();
            if (ruler.line())
                line = { ruler.line()->m_path[0], ruler.line()->m_path[1] };
        });
        ASSERT_EQ(line.size(), 2u);
        EXPECT_LT(Vector2::distance(line[0], start), 1e-3f);
        EXPECT_LT(Vector2::distance(line[1], end), 1e-3f);

        const QPointF a = windowPointOf(ruler, start);
        const QPointF b = windowPointOf(ruler, end);
        const QImage shot = window->grabWindow();
        for (const qreal t : { 0.5, 0.35, 0.65 })
            EXPECT_TRUE(measureColourNear(shot, a + (b - a) * t)) << "no line at " << t << " of the ruler";
        ASSERT_TRUE(waitFrames(3));

        const QRectF plate = drawnRect(*ruler.midHandle());
        const QLineF segment(a, b);
        const QPointF direction = (b - a) / segment.length();
        const QPointF normal(-direction.y(), direction.x());
        const qreal along = QPointF::dotProduct(plate.center() - a, direction) / segment.length();
        EXPECT_NEAR(along, 0.5, 0.03) << "the label is not at the middle";
        // Every corner of the plate lies on one side of the line, off it.
        const std::vector<QPointF> corners { plate.topLeft(), plate.topRight(), plate.bottomLeft(),
            plate.bottomRight() };
        const qreal side = QPointF::dotProduct(plate.center() - a, normal);
        for (const QPointF &corner : corners)
            EXPECT_GT(QPointF::dotProduct(corner - a, normal) * (side > 0 ? 1 : -1), 1.0)
                << "the label covers the line";
    }

    // The height on screen of a label's text, in window pixels.
    qreal screenHeight(const LibVellox::Sprite &label) const { return drawnRect(label).height(); }
};

// Calibration, the measuring caliper and a ruler made from it: each end follows the pointer, the caliper
// stays whole, the ruler's line joins its ends with the label at its middle, every edit is undone, the
// labels are read at every zoom, and the ruler and the caliper go.
TEST_F(MeasurementsPageTest, ACaliperAndARulerAreMadeMovedUndoneAndDeletedAndReadAtEveryZoom)
{
    ASSERT_TRUE(open("mia@example.com"));
    // The guides' handles lie over the teeth: hidden while measuring.
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->guidesLayerActive(); }, 10000));
    ASSERT_TRUE(calibrate());
    auto caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();

    // The caliper's end, pressed where it is drawn and dragged: the end follows the pointer and the
    // caliper keeps both its end handles and its band along the segment.
    const QPoint endGrip = drawnAt(*caliper->endHandle());
    Vector2 endBefore;
    withLayer([&](LibVellox::ContentLayer &) { endBefore = caliper->endPoint(); });
    const QPoint endTo = endGrip + QPoint(90, 12);
    ASSERT_TRUE(dragThrough(endGrip, endTo, 8));
    const QPointF moved = sceneDelta(endGrip, endTo);
    withLayer([&](LibVellox::ContentLayer &) {
        const Vector2 end = caliper->endPoint();
        const Vector2 start = caliper->startPoint();
        EXPECT_NEAR(end.x - endBefore.x, moved.x(), 2.0 * view()->zoomValue() * 2.0);
        EXPECT_NEAR(end.y - endBefore.y, moved.y(), 2.0 * view()->zoomValue() * 2.0);
        EXPECT_TRUE(caliper->startHandle()->isActive());
        EXPECT_TRUE(caliper->endHandle()->isActive());
        const Vector2 d = (end - start) / Vector2::distance(start, end);
        const Vector2 normal(-d.y, d.x);
        EXPECT_NEAR(
            Vector2::dot(caliper->m_path[0] - start, normal), Vector2::dot(caliper->m_path[1] - end, normal), 0.01f);
    });
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_Caliper")));

    // Its add button, visible where it is drawn, makes a ruler over the caliper's segment: one undo step.
    const QImage beforeAdd = viewShot();
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, drawnAt(*caliper->addButton()));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).size() == 1; }, 10000));
    const auto ruler = measures<LibVellox::RulerDimension>(Code::RulerDimension).front();
    withLayer([&](LibVellox::ContentLayer &) {
        EXPECT_LT(Vector2::distance(ruler->startPoint(), caliper->startPoint()), 1e-3f);
        EXPECT_LT(Vector2::distance(ruler->endPoint(), caliper->endPoint()), 1e-3f);
    });
    EXPECT_NE(viewShot(), beforeAdd);

    // Leaving the measure tool takes the caliper away; the ruler stays with the design.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(lmtest::waitFor([&] { return measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).empty(); }, 10000));
    ASSERT_EQ(measures<LibVellox::RulerDimension>(Code::RulerDimension).size(), 1u);
    caliper.reset();
    expectRulerDrawnWhole(*ruler);

    // Each end, pressed on its handle and dragged: the end follows, the line and the label follow it.
    struct Move
    {
        const char *name;
        bool start;
        QPoint by;
    };
    const Move moves[] = { { "end", false, { 40, 60 } }, { "start", true, { -50, -20 } } };
    std::vector<Vector2> before;
    for (const Move &m : moves) {
        SCOPED_TRACE(m.name);
        const auto handle = m.start ? ruler->startHandle() : ruler->endHandle();
        Vector2 at;
        withLayer([&](LibVellox::ContentLayer &) { at = handle->position(); });
        before.push_back(at);
        const QPoint grip = drawnAt(*handle);
        ASSERT_TRUE(dragThrough(grip, grip + m.by, 8));
        const QPointF delta = sceneDelta(grip, grip + m.by);
        ASSERT_TRUE(lmtest::waitFor([&] { return design()->canUndo(); }, 10000));
        withLayer([&](LibVellox::ContentLayer &) {
            EXPECT_NEAR(handle->position().x - at.x, delta.x(), 2.0 * view()->zoomValue() * 2.0);
            EXPECT_NEAR(handle->position().y - at.y, delta.y(), 2.0 * view()->zoomValue() * 2.0);
        });
        expectRulerDrawnWhole(*ruler);
    }
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_Ruler")));

    // Undone, the start and then the end go back, and the label with them.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        const bool start = it == before.rbegin();
        ASSERT_TRUE(clickShown(QStringLiteral("undoButton")));
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                bool back = false;
                withLayer([&](LibVellox::ContentLayer &) {
                    back = Vector2::distance((start ? ruler->startHandle() : ruler->endHandle())->position(), *it)
                        < 0.01f;
                });
                return back;
            },
            10000));
        expectRulerDrawnWhole(*ruler);
    }

    // The ruler's label and, in the measure tool, the caliper's numbers at the fit, a middle and the
    // highest zoom: always of a readable size, and the numbers never run into each other.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton3")));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).size() == 1; }, 10000));
    caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();
    const std::vector<std::pair<const char *, std::function<bool()>>> zooms {
        { "fit", [&] { return zoomFit(); } },
        { "middle", [&] { return zoomIn(6); } },
        { "highest", [&] { return zoomInAllTheWay(); } },
    };
    for (const auto &[name, zoom] : zooms) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(zoom());
        const qreal label = screenHeight(*ruler->label());
        EXPECT_GE(label, smallestReadable);
        EXPECT_LE(label, largestReadable);
        std::vector<QRectF> numbers;
        for (const auto &number : caliper->tickLabels()) {
            bool shown = false;
            withLayer([&](LibVellox::ContentLayer &) { shown = number && number->isActive(); });
            if (shown)
                numbers.push_back(drawnRect(*number));
        }
        ASSERT_FALSE(numbers.empty());
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_GE(numbers[i].height(), smallestReadable);
            EXPECT_LE(numbers[i].height(), largestReadable);
            if (i > 0) {
                EXPECT_FALSE(numbers[i].intersects(numbers[i - 1]))
                    << "numbers " << i - 1 << " and " << i << " overlap";
            }
        }
        ASSERT_TRUE(screenshot(QStringLiteral("Measurements_Zoom_%1").arg(QString::fromLatin1(name))));
    }
    ASSERT_TRUE(zoomFit());

    // Held down on its label, the ruler offers its deletion; deleted, it is one undo step.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(waitFrames(2));
    const QPoint plate = drawnAt(*ruler->midHandle());
    ASSERT_TRUE(activate());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, plate);
    const bool offered = lmtest::waitFor([&] { return popupOpen(QStringLiteral("rulerDeletePopover")); }, 10000);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, plate);
    ASSERT_TRUE(offered);
    ASSERT_TRUE(clickShown(QStringLiteral("deleteRulerButton")));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).empty(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("undoButton")));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).size() == 1; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_RulerBack")));
}

// With the guides left on, as a person leaves them: the calibration ends with the measuring caliper drawn
// where it was laid, its add button pressed where it shows makes a ruler.
TEST_F(MeasurementsPageTest, WithTheGuidesOnTheCalibrationLeavesACaliperToMeasureWith)
{
    ASSERT_TRUE(open("gus@example.com"));
    ASSERT_TRUE(design()->guidesLayerActive());
    ASSERT_TRUE(lmtest::waitFor([&] { return proportionGuideAccept().has_value(); }, 20000));
    ASSERT_TRUE(endViewEase());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*proportionGuideAccept()));
    ASSERT_TRUE(lmtest::waitFor([&] { return !proportionGuideAccept().has_value(); }, 10000));
    ASSERT_TRUE(calibrate());
    ASSERT_TRUE(design()->guidesLayerActive());
    const auto caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();
    bool drawn = false;
    withLayer([&](LibVellox::ContentLayer &layer) {
        drawn = caliper->isActive() && caliper->startHandle()->isActive() && caliper->endHandle()->isActive()
            && caliper->addButton()->isActive() && layer.measuresLayer()->isActive();
    });
    EXPECT_TRUE(drawn) << "the caliper and its handles are on show";
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_GuidesOnCaliper")));

    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, drawnAt(*caliper->addButton()));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).size() == 1; }, 10000));
    const auto ruler = measures<LibVellox::RulerDimension>(Code::RulerDimension).front();
    withLayer([&](LibVellox::ContentLayer &) {
        EXPECT_LT(Vector2::distance(ruler->startPoint(), caliper->startPoint()), 1e-3f);
        EXPECT_LT(Vector2::distance(ruler->endPoint(), caliper->endPoint()), 1e-3f);
    });
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(waitFrames(2));
    expectRulerDrawnWhole(*ruler);
}

// Before the proportion guide is accepted its move handle hangs below the mouth, where the measuring
// caliper's add button also comes to lie; the guides are drawn over the measures. The button, pressed at
// its middle where it sits right under the handle, makes a ruler and leaves the guide where it stood.
TEST_F(MeasurementsPageTest, TheAddButtonUnderTheGuidesMoveHandleMakesARuler)
{
    ASSERT_TRUE(open("ida@example.com"));
    ASSERT_TRUE(design()->guidesLayerActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return proportionGuideAccept().has_value(); }, 20000));
    ASSERT_TRUE(calibrate());
    ASSERT_TRUE(proportionGuideAccept().has_value()) << "the guide is still to be accepted";
    const auto caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();

    // The caliper moved as a whole so that its button's middle lies on the guide's move handle.
    const auto centreOf = [](const LibVellox::SceneElement &element) { return element.mapToScene(Vector2(0.0f, 0.0f)); };
    std::shared_ptr<LibVellox::ProportionGuide> guide;
    Vector2 handleBefore;
    withLayer([&](LibVellox::ContentLayer &layer) {
        guide = std::dynamic_pointer_cast<LibVellox::ProportionGuide>(
            layer.guidesLayer()->guideByKey(LibVellox::GuidesLayer::proportionGuideKey));
        if (!guide || !guide->movementHandle())
            return;
        handleBefore = centreOf(*guide->movementHandle());
        LibVellox::ScaleCaliper::Placement placement = caliper->placement();
        placement.position += handleBefore - centreOf(*caliper->addButton());
        caliper->setPlacement(placement);
    });
    ASSERT_TRUE(guide);
    ASSERT_TRUE(waitFrames(3));
    const QPoint button = drawnAt(*caliper->addButton());
    ASSERT_LE((drawnAt(*guide->movementHandle()) - button).manhattanLength(), 2) << "the button is not under the handle";
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_AddButtonUnderGuideHandle")));

    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, button);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).size() == 1; }, 10000));
    withLayer([&](LibVellox::ContentLayer &) {
        EXPECT_LT(Vector2::distance(centreOf(*guide->movementHandle()), handleBefore), 1e-3f)
            << "the guide moved";
    });
    EXPECT_TRUE(proportionGuideAccept().has_value());
}

// A ruler on the design, exported: the preview and files of every size draw its handles and its label at
// the size relative to the photo that the page shows them at, and the label where the page puts it.
TEST_F(MeasurementsPageTest, ARulerIsExportedAtTheSizeAndPlaceThePageShowsIt)
{
    ASSERT_TRUE(open("rhea@example.com"));
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->guidesLayerActive(); }, 10000));
    ASSERT_TRUE(calibrate());
    const auto caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, drawnAt(*caliper->addButton()));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).size() == 1; }, 10000));
    const auto ruler = measures<LibVellox::RulerDimension>(Code::RulerDimension).front();
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(waitFrames(3));

    // The label's plate as the page draws it, in scene units: its white, measured as in the exports.
    const QRectF plateOnPage = drawnRect(*ruler->midHandle());
    const QRectF plate = QRectF(sceneOfWindowPoint(plateOnPage.topLeft().toPoint()),
        sceneOfWindowPoint(plateOnPage.bottomRight().toPoint()))
                             .normalized();
    ASSERT_GT(plate.width(), 0.0);
    const double unitsPerWindowPixel = plate.width() / plateOnPage.width();
    const QImage pageShot = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
    const PlateWhite onPage = plateWhite(pageShot, plate, [&](const QPointF &scene) {
        return QPointF(windowPointOfScene(scene)) * pageShot.devicePixelRatio();
    }, unitsPerWindowPixel / pageShot.devicePixelRatio());
    ASSERT_TRUE(shelltest::saveScreenshot(pageShot, QStringLiteral("Measurements_RulerOnPage")));
    ASSERT_GT(onPage.area, 0.0);

    ASSERT_TRUE(clickShown(QStringLiteral("exportButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *page = findItem(window, QStringLiteral("exportPage"));
            return page && isShown(window, page) && page->property("sceneShown").toBool();
        },
        30000));
    auto *exportView = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("exportView")));
    ASSERT_TRUE(exportView);
    // The page shows its scene before the design is read from the case; the view is framed on the photo
    // once the design arrives, and until then shows an empty scene at the camera's defaults.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            const std::shared_ptr<LibVellox::DrawContext> shown = exportView->viewDrawContext();
            if (!shown || shown->renderPanelCount() == 0)
                return false;
            const SceneLock lock(shown->renderPanelAt(0)->scene);
            const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
            const std::shared_ptr<LibVellox::ContentLayer> layer
                = scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer() : nullptr;
            if (!layer)
                return false;
            const auto &children = layer->measuresLayer()->children();
            return std::any_of(children.begin(), children.end(),
                [](const auto &child) { return child && child->type() == Code::RulerDimension; });
        },
        30000))
        << "the export view shows the design with its ruler";
    ASSERT_TRUE(endCameraEase(exportView) && waitFrames(3));
    const std::shared_ptr<LibVellox::DrawContext> context = exportView->viewDrawContext();
    const LibVellox::SceneView camera = context->renderPanelAt(0)->view;
    const double sceneWidth = exportView->width() * context->contentScaleFactor * camera.zoom * context->pixelScale;
    // The label stands off its ruler by a distance that follows the view's zoom on screen, and the export page
    // shows the photo at a zoom of its own: the label's place may differ from the design page's by that ratio.
    const double pageZooms = (sceneWidth / exportView->width()) / unitsPerWindowPixel;
    const double placeTolerance = plate.height() / 2.0 * std::max(pageZooms, 1.0 / pageZooms);

    // The preview's size, and files of a common and of a large size.
    for (const QSize size : { QSize(320, 180), QSize(1920, 1080), QSize(3840, 2160) }) {
        SCOPED_TRACE(QString("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        QFuture<QImage> rendered = exportView->takeExportSnapshot(size, {});
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                exportView->requestVelloxFrame();
                return rendered.isFinished();
            },
            30000));
        ASSERT_GT(rendered.resultCount(), 0);
        const QImage image = rendered.result().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(shelltest::saveScreenshot(image, QStringLiteral("Measurements_RulerExport_%1").arg(size.width())));
        const double unitsPerPixel = sceneWidth / image.width();
        const QPointF middle(image.width() / 2.0, image.height() / 2.0);
        const PlateWhite exported = plateWhite(image, plate, [&](const QPointF &scene) {
            return (scene - QPointF(camera.position.x, camera.position.y)) / unitsPerPixel + middle;
        }, unitsPerPixel);
        // As large beside the photo as on the page, give or take the page's and the export view's zooms.
        const double linear = std::sqrt(exported.area / onPage.area);
        EXPECT_GT(linear, 0.7);
        EXPECT_LT(linear, 1.4);
        EXPECT_LT(QLineF(exported.centre, onPage.centre).length(), placeTolerance)
            << "the label lies at " << exported.centre.x() << ", " << exported.centre.y() << ", on the page at "
            << onPage.centre.x() << ", " << onPage.centre.y() << " (the export page's zoom against the design page's: "
            << pageZooms << ")";
    }
}

// Comment pins and notes, with the annotation tool: placed where clicked, moved by their drag, reworded,
// deleted, each undone, shown only while the tool is chosen, and found again after the design is reopened.
TEST_F(MeasurementsPageTest, PinsAndNotesArePlacedMovedRewordedDeletedUndoneAndKept)
{
    ASSERT_TRUE(open("nia@example.com"));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton6")));
    ASSERT_TRUE(waitShown(QStringLiteral("annotationPanel"), 10000));

    // A click on the face places pin 1 with its tip at the point clicked.
    const QPoint onFace = viewPoint(0.47, 0.44);
    ASSERT_TRUE(waitFrames(2));
    const QImage beforePin = window->grabWindow();
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onFace);
    ASSERT_TRUE(
        lmtest::waitFor([&] { return annotations<LibVellox::CommentPin>(Code::CommentPin).size() == 1; }, 10000));
    // Drawn as a person sees it: the pixels the pin changed end, at the bottom, in its tip on the click.
    ASSERT_TRUE(waitFrames(3));
    const QImage withPin = window->grabWindow();
    const qreal ratio = withPin.devicePixelRatio();
    QRect drawn;
    for (int y = 0; y < withPin.height(); ++y) {
        for (int x = 0; x < withPin.width(); ++x) {
            const QRgb a = withPin.pixel(x, y);
            const QRgb b = beforePin.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60
                && QLineF(QPointF(x, y) / ratio, onFace).length() < 60)
                drawn = drawn.united(QRect(x, y, 1, 1));
        }
    }
    ASSERT_FALSE(drawn.isNull()) << "the pin is not drawn near the click";
    EXPECT_NEAR(drawn.bottom() / ratio, onFace.y(), 3.0) << "the pin's tip";
    EXPECT_NEAR(drawn.center().x() / ratio, onFace.x(), 3.0);
    const auto pin = annotations<LibVellox::CommentPin>(Code::CommentPin).front();
    withLayer([&](LibVellox::ContentLayer &) {
        EXPECT_EQ(pin->userData(), 1);
        EXPECT_LT(
            QLineF(toPoint(pin->position()), sceneOfWindowPoint(onFace)).length(), 2.0 * view()->zoomValue() * 2.0);
    });
    EXPECT_EQ(textOf(window, QStringLiteral("annotationTitle")), QStringLiteral("Comment Pin 1"));

    // Dragged where it is drawn, it moves with the pointer; undone, it goes back.
    ASSERT_TRUE(waitFrames(2));
    Vector2 placed;
    withLayer([&](LibVellox::ContentLayer &) { placed = pin->position(); });
    const QPoint grip = drawnAt(*pin);
    ASSERT_TRUE(dragThrough(grip, grip + QPoint(70, 40), 8));
    const QPointF delta = sceneDelta(grip, grip + QPoint(70, 40));
    withLayer([&](LibVellox::ContentLayer &) {
        EXPECT_NEAR(pin->position().x - placed.x, delta.x(), 2.0 * view()->zoomValue() * 2.0);
        EXPECT_NEAR(pin->position().y - placed.y, delta.y(), 2.0 * view()->zoomValue() * 2.0);
    });
    ASSERT_TRUE(clickShown(QStringLiteral("undoButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            bool back = false;
            withLayer([&](LibVellox::ContentLayer &) { back = Vector2::distance(pin->position(), placed) < 0.01f; });
            return back;
        },
        10000));

    // A note, by the tool's Note action: placed by a click, its wording typed at once.
    ASSERT_TRUE(clickShown(QStringLiteral("contextAction1")));
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(0.64, 0.56));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return annotations<LibVellox::AnnotationText>(Code::AnnotationText).size() == 1; }, 10000));
    const auto note = annotations<LibVellox::AnnotationText>(Code::AnnotationText).front();
    QQuickItem *field = waitShown(QStringLiteral("noteTextField"), 10000);
    ASSERT_TRUE(field);
    ASSERT_TRUE(lmtest::waitFor([&] { return field->hasActiveFocus(); }, 10000));
    typeInto(window, field, QStringLiteral("Veneer on 11"), true);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QString text;
            withLayer([&](LibVellox::ContentLayer &) { text = note->text(); });
            return text == QStringLiteral("Veneer on 11");
        },
        10000));
    ASSERT_TRUE(waitFrames(2));
    // The note's plate is of a readable size.
    EXPECT_GE(screenHeight(*note), smallestReadable);
    EXPECT_LE(screenHeight(*note), 2 * largestReadable);
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_Annotations")));

    // The pin, chosen by a click where it is drawn, deleted with the panel's button; the note with the
    // Delete key. Both come back with undo.
    struct Deletion
    {
        const char *name;
        std::shared_ptr<LibVellox::Sprite> annotation;
        bool byKey;
    };
    for (const Deletion &d : { Deletion { "pin", pin, false }, Deletion { "note", note, true } }) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(activate());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, drawnAt(*d.annotation));
        ASSERT_TRUE(waitShown(QStringLiteral("deleteAnnotationButton"), 10000));
        if (d.byKey) {
            view()->forceActiveFocus();
            QTest::keyClick(window, Qt::Key_Delete);
        } else {
            ASSERT_TRUE(clickShown(QStringLiteral("deleteAnnotationButton")));
        }
        ASSERT_TRUE(lmtest::waitFor([&] { return !d.annotation->parentElement(); }, 10000));
        ASSERT_TRUE(clickShown(QStringLiteral("undoButton")));
        ASSERT_TRUE(lmtest::waitFor([&] { return d.annotation->parentElement() != nullptr; }, 10000));
    }

    // Another tool hides the annotations; they stay in the design.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(waitFrames(3));
    withLayer([&](LibVellox::ContentLayer &) {
        EXPECT_FALSE(pin->isShown());
        EXPECT_FALSE(note->isShown());
    });

    // Reopened, the design has its pin and its note, shown again by the annotation tool.
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(openDesign());
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton6")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            const auto pins = annotations<LibVellox::CommentPin>(Code::CommentPin);
            const auto notes = annotations<LibVellox::AnnotationText>(Code::AnnotationText);
            bool found = false;
            withLayer([&](LibVellox::ContentLayer &) {
                found = pins.size() == 1 && notes.size() == 1 && pins.front()->userData() == 1
                    && notes.front()->text() == QStringLiteral("Veneer on 11") && pins.front()->isShown();
            });
            return found;
        },
        30000));
    ASSERT_TRUE(screenshot(QStringLiteral("Measurements_AnnotationsReopened")));
}

namespace {

// The portrait at a size, covering it, made darker by a factor.
struct LabelPhoto
{
    const char *name;
    QSize size;
    double light;
};

const LabelPhoto labelPhotos[] = {
    { "small_512", QSize(512, 512), 1.0 },
    { "camera_6000", QSize(6000, 4000), 1.0 },
    { "dark_camera", QSize(4032, 3024), 0.3 },
};

// Relative luminance of a pixel, and the contrast ratio of two luminances.
double luminance(QRgb p)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(p)) + 0.7152 * channel(qGreen(p)) + 0.0722 * channel(qBlue(p));
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast of a label's glyphs against what lies right around them in `shown`: the glyphs are the
// pixels that change most between the label painted black and painted white, their surroundings the
// pixels within `reach` of a glyph that the label's text colour does not touch at all.
double glyphContrast(const QImage &shown, const QImage &black, const QImage &white, const QRect &area, int reach)
{
    const QRect inside = area.intersected(shown.rect());
    const auto swing = [&](int x, int y) { return std::abs(qGray(black.pixel(x, y)) - qGray(white.pixel(x, y))); };
    double glyphs = 0;
    int glyphCount = 0;
    double around = 0;
    int aroundCount = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int change = swing(x, y);
            if (change > 160) {
                glyphs += luminance(shown.pixel(x, y));
                ++glyphCount;
                continue;
            }
            if (change > 8)
                continue;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy) {
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    const QPoint q(x + dx, y + dy);
                    near = inside.contains(q) && swing(q.x(), q.y()) > 160;
                }
            }
            if (near) {
                around += luminance(shown.pixel(x, y));
                ++aroundCount;
            }
        }
    }
    if (glyphCount < 20 || aroundCount < 20)
        return 0.0;
    return contrast(glyphs / glyphCount, around / aroundCount);
}

} // namespace

// The measuring caliper's length and a ruler's label on a small photo, a camera's large one and a dark
// one: the length reads against what lies around it, and the ruler's label is small on a ruler as short
// as a tooth at the fitted view and full-sized once zoomed in, the same on screen whatever the photo's
// pixels.
class MeasureLabelsTest : public MeasurementsPageTest, public ::testing::WithParamInterface<LabelPhoto>
{
protected:
    QImage casePhoto() const override
    {
        const LabelPhoto &photo = GetParam();
        const QImage portrait(portraitPath);
        if (portrait.isNull())
            return {};
        QImage scaled = portrait.scaled(photo.size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
        scaled = scaled.copy((scaled.width() - photo.size.width()) / 2, (scaled.height() - photo.size.height()) / 2,
            photo.size.width(), photo.size.height());
        for (int y = 0; y < scaled.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(scaled.scanLine(y));
            for (int x = 0; x < scaled.width(); ++x)
                line[x] = qRgb(int(qRed(line[x]) * photo.light), int(qGreen(line[x]) * photo.light),
                    int(qBlue(line[x]) * photo.light));
        }
        return scaled;
    }

    // The length of a ruler on screen, in window pixels.
    qreal onScreen(const LibVellox::RulerDimension &ruler) const
    {
        Vector2 start;
        Vector2 end;
        withLayer([&](LibVellox::ContentLayer &) {
            start = ruler.startPoint();
            end = ruler.endPoint();
        });
        return QLineF(windowPointOf(ruler, start), windowPointOf(ruler, end)).length();
    }
};

TEST_P(MeasureLabelsTest, TheLengthReadsOnAnyPhotoAndTheRulersLabelKeepsToItsSizes)
{
    const QString name = QString::fromLatin1(GetParam().name);
    // A person's small window.
    ASSERT_TRUE(open("lena@example.com") && resizeWindow(QSize(1024, 700)) && endViewEase());
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->guidesLayerActive(); }, 10000));
    ASSERT_TRUE(calibrate());
    const auto caliper = measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).front();

    // A tooth's width at the fitted view: the caliper's end brought to 40 pixels from its start, made a
    // ruler, and the caliper put away.
    ASSERT_TRUE(zoomFit());
    {
        const QPointF start = windowPointOf(*caliper, caliper->startPoint());
        const QPointF end = windowPointOf(*caliper, caliper->endPoint());
        const QPoint grip = drawnAt(*caliper->endHandle());
        ASSERT_TRUE(dragThrough(grip, grip + (start + QPointF(40, 0) - end).toPoint(), 8));
    }
    ASSERT_TRUE(waitFrames(2));
    const QImage shown = window->grabWindow();
    const QRect lengthArea = drawnRect(*caliper->lengthLabel()).toAlignedRect().adjusted(-4, -4, 4, 4);
    ASSERT_TRUE(screenshot(QStringLiteral("MeasureLabels_Caliper_%1").arg(name)));
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, drawnAt(*caliper->addButton()));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return measures<LibVellox::RulerDimension>(Code::RulerDimension).size() == 1; }, 10000));
    const auto ruler = measures<LibVellox::RulerDimension>(Code::RulerDimension).front();

    // The length over the photo: its glyphs stand out from what lies right around them.
    const auto painted = [&](const QColor &colour) {
        withLayer([&](LibVellox::ContentLayer &) { caliper->lengthLabel()->setColor(colour); });
        EXPECT_TRUE(waitFrames(3));
        return window->grabWindow();
    };
    const QImage black = painted(Qt::black);
    const QImage white = painted(Qt::white);
    const double ratio = glyphContrast(shown, black, white, lengthArea, 2);
    EXPECT_GE(ratio, 4.5) << "the length's glyphs against their surroundings";

    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(lmtest::waitFor([&] { return measures<LibVellox::ScaleCaliper>(Code::ScaleCaliper).empty(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    EXPECT_NEAR(onScreen(*ruler), 40.0, 3.0);
    const qreal atFit = screenHeight(*ruler->label());
    const qreal plateAtFit = drawnRect(*ruler->midHandle()).height();
    ASSERT_TRUE(screenshot(QStringLiteral("MeasureLabels_RulerAtFit_%1").arg(name)));

    // Zoomed in until the ruler is long on screen.
    for (int press = 0; press < 12 && onScreen(*ruler) < 200.0; ++press)
        ASSERT_TRUE(zoomIn(1));
    ASSERT_GE(onScreen(*ruler), 200.0);
    const qreal zoomedIn = screenHeight(*ruler->label());
    const qreal plateZoomedIn = drawnRect(*ruler->midHandle()).height();
    ASSERT_TRUE(screenshot(QStringLiteral("MeasureLabels_RulerZoomed_%1").arg(name)));

    // The sizes are those of the label's line of text, 14 points at full size: the label's image is as
    // tall as that line, or taller where its font needs the room (the descenders of its glyphs).
    const double lineShare
        = 14.0 * view()->viewDrawContext()->contentScaleFactor / std::max(1.0, double(ruler->label()->Height));
    EXPECT_GE(atFit * lineShare, smallestReadable);
    EXPECT_LE(atFit * lineShare, 11.0) << "the label on a tooth-sized ruler at the fit";
    EXPECT_NEAR(zoomedIn * lineShare, 14.0, 0.5) << "the label on a long ruler";
    EXPECT_LE(zoomedIn * lineShare, largestReadable);
    EXPECT_NEAR(plateAtFit / plateZoomedIn, atFit / zoomedIn, 0.02) << "the plate keeps to its text";
}

INSTANTIATE_TEST_SUITE_P(Photos, MeasureLabelsTest, ::testing::ValuesIn(labelPhotos),
    [](const ::testing::TestParamInfo<LabelPhoto> &info) { return std::string(info.param.name); });
