// The design view as a person moves it, and the scale calibration as a person first meets it, in the
// program's window at 1024 x 700 on portraits made at test time at camera sizes, turned and off the
// photo's middle, the face small in the frame. Presses land where the person's eye finds the thing: the
// mouth where the case's landmarks put it, a caliper's end where the engine draws it.

#include "../DesignPageFixture.h"
#include "EventLoopWait.h"
#include "FasterEngineClock.h"
#include "PortraitPhotos.h"

#include "case/FaceData.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "measure/ScaleCaliper.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/Sprite.h"
#include "screens/base/LMFeatureDetectorController.h"

#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <tuple>
#include <vector>

using namespace designtest;
using LibVellox::ElementType::Code;

namespace {

// The portrait drawn into a frame of a camera's size: its side a share of the frame's height, its middle
// at a share of the frame's width and height, turned by degrees clockwise.
struct Photo
{
    const char *name;
    QSize size;
    double side;
    QPointF middle;
    double turn;
};

void PrintTo(const Photo &photo, std::ostream *out)
{
    *out << photo.name;
}

QImage framedPortrait(const Photo &photo)
{
    const QImage portrait(portraits::kAstronaut);
    if (portrait.isNull())
        return {};
    QImage frame(photo.size, QImage::Format_RGB32);
    frame.fill(QColor(58, 62, 80));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = photo.side * photo.size.height();
    painter.translate(photo.middle.x() * photo.size.width(), photo.middle.y() * photo.size.height());
    painter.rotate(photo.turn);
    painter.drawImage(QRectF(-side / 2, -side / 2, side, side), portrait);
    return frame;
}

const Photo photos[] = {
    { "big_turned_left_third", QSize(6000, 4000), 0.8, QPointF(0.3, 0.55), -4.0 },
    { "off_centre_turned", QSize(4032, 3024), 0.6, QPointF(0.62, 0.45), 5.0 },
};

// The landmark features used: the two eyes and the outer lip line.
constexpr int rightEye = 5;
constexpr int leftEye = 6;
constexpr int outerLips = 7;

// A person's window, small.
const QSize smallWindow(1024, 700);

// The shortest a caliper is on screen for a hand to take each end apart from the other, in window pixels.
constexpr double grabbable = 100.0;

// Grey level of a window pixel, or -1 outside the image.
int greyAt(const QImage &image, QPoint p)
{
    return image.rect().contains(p) ? qGray(image.pixel(p)) : -1;
}

// How far what was drawn about a window point moved through a zoom step that magnified the view by
// `magnify`: the shift of the after-image (within 10 pixels) whose patch about the point, scaled back,
// best matches the before-image's patch. None when the patch is flat (nothing to match).
std::optional<QPoint> drawnDrift(const QImage &before, const QImage &after, QPoint at, double magnify)
{
    constexpr int radius = 20;
    constexpr int reach = 10;
    std::vector<std::pair<QPoint, int>> patch;
    double sum = 0;
    double squares = 0;
    for (int y = -radius; y <= radius; y += 2) {
        for (int x = -radius; x <= radius; x += 2) {
            const int grey = greyAt(before, at + QPoint(x, y));
            if (grey < 0)
                continue;
            patch.emplace_back(QPoint(x, y), grey);
            sum += grey;
            squares += double(grey) * grey;
        }
    }
    if (patch.empty())
        return std::nullopt;
    const double mean = sum / double(patch.size());
    if (squares / double(patch.size()) - mean * mean < 16.0)
        return std::nullopt;
    std::optional<QPoint> best;
    double bestError = std::numeric_limits<double>::infinity();
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            double error = 0;
            for (const auto &[offset, grey] : patch) {
                const QPoint p = at + QPoint(dx, dy) + QPointF(offset.x() * magnify, offset.y() * magnify).toPoint();
                const int seen = greyAt(after, p);
                error += seen < 0 ? 255 : std::abs(seen - grey);
            }
            if (error < bestError) {
                bestError = error;
                best = QPoint(dx, dy);
            }
        }
    }
    return best;
}

} // namespace

// Where the design view shows the photo and the case's landmarks, and how the view is moved.
class ViewPageFixture : public DesignPageFixture
{
protected:
    // A feature of the case's landmarks where the design shows it, in window coordinates.
    std::vector<QPointF> landmarksInWindow(int type) const
    {
        const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
        const FaceData &face = caseFile->frontalFaceData();
        std::vector<QPointF> points;
        if (!face.hasFeature(type))
            return points;
        const QSize size = LMFeatureDetectorController::displayedImageSize(caseFile->localCasePhotoPath(RequiredFrontal));
        // Held here: the points are a member of the feature, which feature() returns by value.
        const FaceData::Feature feature = face.feature(type);
        std::vector<QPointF> scene;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const std::shared_ptr<LibVellox::Sprite> photo = layer.primaryPhoto();
            if (!photo)
                return;
            photo->updateTransform();
            for (const QPoint &pixel : feature.points()) {
                const Vector2 at = photo->mapToScene(
                    Vector2(float(pixel.x() - 0.5 * size.width()), float(pixel.y() - 0.5 * size.height())));
                scene.emplace_back(at.x, at.y);
            }
        });
        for (const QPointF &p : scene)
            points.push_back(windowOf(p));
        return points;
    }

    static QRectF boxOf(const std::vector<QPointF> &points)
    {
        QRectF box;
        for (const QPointF &p : points)
            box = box.isNull() ? QRectF(p, QSizeF(0.01, 0.01)) : box.united(QRectF(p, QSizeF(0.01, 0.01)));
        return box;
    }

    QPointF windowOf(QPointF scenePoint) const
    {
        VelloxItem *item = view();
        return item->mapToScene(item->mapSceneToItem(scenePoint));
    }

    // The photo's four corners in window coordinates, and the view's rectangle.
    std::vector<QPointF> photoCorners() const
    {
        std::vector<QPointF> corners;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const std::shared_ptr<LibVellox::Sprite> photo = layer.primaryPhoto();
            photo->updateTransform();
            const float hw = float(photo->Width) / 2.0f;
            const float hh = float(photo->Height) / 2.0f;
            for (const Vector2 &c : { Vector2(-hw, -hh), Vector2(hw, -hh), Vector2(hw, hh), Vector2(-hw, hh) }) {
                const Vector2 at = photo->mapToScene(c);
                corners.emplace_back(at.x, at.y);
            }
        });
        for (QPointF &c : corners)
            c = windowOf(c);
        return corners;
    }
    QRectF viewRect() const { return windowRect(view()); }

    // The whole photo lies in the view and fills it across its width or its height.
    void expectWholePhoto(const char *when)
    {
        SCOPED_TRACE(when);
        const QRectF shown = viewRect();
        const QRectF photo = boxOf(photoCorners());
        EXPECT_TRUE(shown.adjusted(-2, -2, 2, 2).contains(photo)) << "the photo is cut: " << photo.x() << ","
                                                                  << photo.y() << " " << photo.width() << " x "
                                                                  << photo.height();
        EXPECT_TRUE(std::abs(photo.width() - shown.width()) < 3 || std::abs(photo.height() - shown.height()) < 3)
            << "the photo does not fill the view";
    }

    struct Camera
    {
        Vector2 position;
        float zoom;
    };
    Camera camera() const
    {
        const LibVellox::SceneView &v = view()->viewDrawContext()->renderPanel()->view;
        return { v.targetPosition, v.targetZoom };
    }

    // One notch of the wheel (towards the person: closer) over a window point.
    void wheelAt(QPoint at, int notches)
    {
        ASSERT_TRUE(activate());
        QWheelEvent wheel(QPointF(at), QPointF(window->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        ASSERT_TRUE(endViewEase());
        ASSERT_TRUE(waitFrames(2));
    }

};

class ViewAndCalibrationPageTest : public ViewPageFixture, public ::testing::WithParamInterface<Photo>
{
protected:
    // Back in the face set-up at 1024 x 700, in the language of that code (the program's first without
    // one): the labels of the vertical lines lie whole inside the view, neither overlap nor are crossed by
    // any of the lines.
    void expectFaceSetupLabelsClear(const char *language = nullptr);

    QImage casePhoto() const override { return framedPortrait(GetParam()); }

    bool open(const char *email)
    {
        if (!QFileInfo::exists(portraits::kAstronaut)) {
            ADD_FAILURE() << "no portrait at " << portraits::kAstronaut.toStdString() << ": install python3-skimage";
            return false;
        }
        return openNewCaseInDesign(email, QStringLiteral("Vera"), QStringLiteral("View")) && resizeWindow(smallWindow)
            && endViewEase() && waitFrames(2);
    }

    std::shared_ptr<LibVellox::ScaleCaliper> caliper() const
    {
        std::shared_ptr<LibVellox::ScaleCaliper> found;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            for (const auto &child : layer.measuresLayer()->children()) {
                if (child && child->type() == Code::ScaleCaliper)
                    found = std::dynamic_pointer_cast<LibVellox::ScaleCaliper>(child);
            }
        });
        return found;
    }

    // A caliper's point in window coordinates.
    QPointF windowOfCaliper(const LibVellox::SceneElement &element, const Vector2 &local) const
    {
        QPointF at;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &) {
            const Vector2 p = element.mapToScene(local);
            at = QPointF(p.x, p.y);
        });
        return windowOf(at);
    }
    QPoint drawnAt(const LibVellox::SceneElement &element) const
    {
        return windowOfCaliper(element, Vector2(0.0f, 0.0f)).toPoint();
    }

    QRectF shownRect(const QString &objectName) const
    {
        QQuickItem *item = findItem(window, objectName);
        return item && isShown(window, item) ? windowRect(item) : QRectF();
    }

    // The calibration caliper's ends and its band's middle, in window coordinates.
    struct CaliperOnScreen
    {
        QPointF start;
        QPointF end;
        QPointF band;
    };
    CaliperOnScreen onScreen(const LibVellox::ScaleCaliper &c) const
    {
        Vector2 start;
        Vector2 end;
        Vector2 band;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &) {
            start = c.startPoint();
            end = c.endPoint();
            band = (c.m_path[0] + c.m_path[1]) * 0.5f;
        });
        return { windowOfCaliper(c, start), windowOfCaliper(c, end), windowOfCaliper(c, band) };
    }

    // The length written over the band, where it is drawn and what it says.
    void expectLengthOnBand(const QString &text)
    {
        ASSERT_TRUE(waitFrames(2));
        const auto c = caliper();
        ASSERT_TRUE(c);
        const CaliperOnScreen at = onScreen(*c);
        const QRectF label = shownRect(QStringLiteral("caliperBandLength"));
        ASSERT_FALSE(label.isNull()) << "the band shows no length";
        EXPECT_EQ(textOf(window, QStringLiteral("caliperBandLength")), text);
        EXPECT_LT(QLineF(label.center(), at.band).length(), 6.0) << "the length is not on the band";
    }
};

// The wheel zooms about the pointer; Fit shows the whole photo, however large against the view; once the
// person zoomed or panned, and while a press is held, a new size of the window keeps the view where it is.
TEST_P(ViewAndCalibrationPageTest, TheViewGoesWhereThePersonTakesItAndFitShowsTheWholePhoto)
{
    ASSERT_TRUE(open("vera@example.com"));
    expectWholePhoto("opened");

    // Over the mouth, where the landmarks put it: three notches closer, the mouth stays under the pointer.
    const QRectF mouth = boxOf(landmarksInWindow(outerLips));
    ASSERT_FALSE(mouth.isNull()) << "no mouth found on the portrait";
    const QPoint over = mouth.center().toPoint();
    const QPointF sceneUnder = sceneOfWindowPoint(over);
    const float fitZoom = camera().zoom;
    wheelAt(over, 3);
    EXPECT_LT(camera().zoom, fitZoom * 0.7f) << "the wheel did not zoom in";
    EXPECT_LT(QLineF(windowOf(sceneUnder), QPointF(over)).length(), 2.0) << "the mouth moved from under the pointer";
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_Wheel_%1").arg(QString::fromLatin1(GetParam().name))));

    // Zoomed in, then a new window size: the view stays.
    const Camera zoomed = camera();
    ASSERT_TRUE(resizeWindow(QSize(1100, 760)) && endViewEase() && waitFrames(2));
    EXPECT_EQ(camera().position, zoomed.position);
    EXPECT_EQ(camera().zoom, zoomed.zoom);

    // Fit after zooming: the whole photo again.
    ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")) && endViewEase() && waitFrames(2));
    expectWholePhoto("fitted after zooming");

    // At the fit, a press held on the photo while the window changes size: nothing moves under it.
    const Camera fitted = camera();
    const QPoint pressed = viewRect().center().toPoint();
    ASSERT_TRUE(activate());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, pressed);
    ASSERT_TRUE(waitFrames(2));
    const bool resized = resizeWindow(smallWindow) && waitFrames(2);
    const Camera duringDrag = camera();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, pressed);
    ASSERT_TRUE(resized);
    EXPECT_EQ(duringDrag.position, fitted.position) << "the view moved during the press";
    EXPECT_EQ(duringDrag.zoom, fitted.zoom) << "the view zoomed during the press";
    ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")) && endViewEase() && waitFrames(2));
    expectWholePhoto("fitted to the small window");
}

// A wheel step, in or out, over the view's middle, near its corner and on an upper tooth: once the eased
// step has settled on its own, the scene point that was under the pointer is still under it, by the view's
// mapping and in what is drawn there.
TEST_P(ViewAndCalibrationPageTest, TheWheelZoomsAboutThePointer)
{
    ASSERT_TRUE(open("wheel@example.com"));
    const QRectF mouth = boxOf(landmarksInWindow(outerLips));
    ASSERT_FALSE(mouth.isNull()) << "no mouth found on the portrait";
    // The portrait's square in the photo, turned about its middle, and a point of it in the window.
    const Photo &photo = GetParam();
    const double side = photo.side * photo.size.height();
    const QPointF middle(photo.middle.x() * photo.size.width(), photo.middle.y() * photo.size.height());
    const auto inPortrait = [&](double across, double down) {
        const double turn = photo.turn * M_PI / 180.0;
        const QPointF offset((across - 0.5) * side, (down - 0.5) * side);
        const QPointF pixel = middle
            + QPointF(offset.x() * std::cos(turn) - offset.y() * std::sin(turn),
                offset.x() * std::sin(turn) + offset.y() * std::cos(turn));
        QPointF scene;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const std::shared_ptr<LibVellox::Sprite> sprite = layer.primaryPhoto();
            sprite->updateTransform();
            const Vector2 at = sprite->mapToScene(Vector2(float(pixel.x() - 0.5 * photo.size.width()),
                float(pixel.y() - 0.5 * photo.size.height())));
            scene = QPointF(at.x, at.y);
        });
        return windowOf(scene);
    };
    struct Place
    {
        const char *name;
        QPointF at;
    };
    const Place places[] = {
        { "view_middle", viewRect().center() },
        { "near_the_portraits_top_left_corner", inPortrait(0.1, 0.1) },
        { "near_the_portraits_bottom_right_corner", inPortrait(0.9, 0.9) },
        { "on_an_upper_tooth", QPointF(mouth.center().x(), mouth.top() + mouth.height() * 0.35) },
    };
    // Settled: the eased camera reached its targets without help.
    const auto settle = [&] {
        return lmtest::waitFor(
            [&] {
                view()->requestVelloxFrame();
                const LibVellox::SceneView &v = view()->viewDrawContext()->renderPanel()->view;
                return v.position == v.targetPosition && v.zoom == v.targetZoom;
            },
            30000)
            && waitFrames(2);
    };
    for (const Place &place : places) {
        for (const int notches : { 1, -1 }) {
            SCOPED_TRACE(std::string(place.name) + (notches > 0 ? " closer" : " further"));
            ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")) && endViewEase() && waitFrames(2));
            const QPoint over = place.at.toPoint();
            ASSERT_TRUE(viewRect().contains(over));
            // A step out starts closer than the fit, so that the fit's limit does not hold it.
            if (notches < 0)
                wheelAt(over, 2);
            const QPointF sceneUnder = sceneOfWindowPoint(over);
            const float before = camera().zoom;
            const QImage drawnBefore = window->grabWindow();

            ASSERT_TRUE(activate());
            QWheelEvent wheel(QPointF(over), QPointF(window->mapToGlobal(over)), QPoint(), QPoint(0, 120 * notches),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            {
                // The ease runs its whole course on a clock four times as fast: a quarter of the frames.
                const FasterEngineClock faster(4.0);
                QCoreApplication::sendEvent(window, &wheel);
                ASSERT_TRUE(settle());
            }
            const float after = camera().zoom;
            EXPECT_TRUE(notches > 0 ? after < before * 0.9f : after > before * 1.1f) << before << " -> " << after;
            EXPECT_LT(QLineF(windowOf(sceneUnder), QPointF(over)).length(), 3.0)
                << "the point moved from under the pointer";

            // What is drawn about the pointer, scaled by the step, matches what was drawn there before: the
            // best match lies at the pointer, not beside it.
            const QImage drawnAfter = window->grabWindow();
            const double magnify = double(before) / double(after);
            const std::optional<QPoint> drift = drawnDrift(drawnBefore, drawnAfter, over, magnify);
            ASSERT_TRUE(drift.has_value()) << "nothing to see about the pointer";
            EXPECT_LE(std::hypot(drift->x(), drift->y()), 3.0) << "drawn " << drift->x() << "," << drift->y() << " off";
            ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_WheelAt_%1_%2_%3")
                                       .arg(QString::fromLatin1(GetParam().name), QString::fromLatin1(place.name),
                                           notches > 0 ? QStringLiteral("in") : QStringLiteral("out"))));
        }
    }
}

// The first calibration: the caliper comes over the mouth at a length a hand can grab, its value box
// keeps clear of the face and of the caliper, the length given reads over the band wherever the caliper
// and the view go, and once accepted the caliper shows its length in millimetres with numbers between its
// 5 mm ones.
TEST_P(ViewAndCalibrationPageTest, TheFirstCalibrationCanBeGrabbedReadAndKeepsItsLength)
{
    ASSERT_TRUE(open("cara@example.com"));
    // The guides' handles lie over the teeth: hidden while measuring.
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton3")));
    ASSERT_TRUE(waitShown(QStringLiteral("caliperOverlay"), 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return bool(caliper()); }, 10000));
    ASSERT_TRUE(endViewEase() && waitFrames(3));
    auto c = caliper();
    ASSERT_EQ(c->kind(), LibVellox::ScaleCaliper::calibrationKind);

    const QRectF mouth = boxOf(landmarksInWindow(outerLips));
    const std::vector<QPointF> eyes = [&] {
        std::vector<QPointF> both = landmarksInWindow(leftEye);
        const std::vector<QPointF> right = landmarksInWindow(rightEye);
        both.insert(both.end(), right.begin(), right.end());
        return both;
    }();
    CaliperOnScreen at = onScreen(*c);
    EXPECT_GE(QLineF(at.start, at.end).length(), grabbable) << "the caliper is too small to grab";
    EXPECT_TRUE(mouth.contains((at.start + at.end) / 2)) << "the caliper is not over the teeth";
    EXPECT_TRUE(viewRect().contains(at.start) && viewRect().contains(at.end));
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_Start_%1").arg(QString::fromLatin1(GetParam().name))));

    // The value box leaves the mouth, the eyes and the caliper's ends and band free.
    const auto expectBoxClear = [&](const char *when) {
        SCOPED_TRACE(when);
        const QRectF box = shownRect(QStringLiteral("caliperValueBox"));
        ASSERT_FALSE(box.isNull());
        const CaliperOnScreen now = onScreen(*c);
        EXPECT_FALSE(box.intersects(mouth)) << "the value box covers the mouth";
        for (const QPointF &eye : eyes)
            EXPECT_FALSE(box.contains(eye)) << "the value box covers an eye";
        for (const QPointF &p : { now.start, now.end, now.band })
            EXPECT_FALSE(box.adjusted(-20, -20, 20, 20).contains(p)) << "the value box covers the caliper";
    };
    expectBoxClear("at the start");
    expectLengthOnBand(QStringLiteral("10.0 mm"));

    // The length a person knows, typed; then the end laid further along the mouth.
    typeInto(window, findItem(window, QStringLiteral("caliperDistanceField")), QStringLiteral("8.5"), true);
    expectLengthOnBand(QStringLiteral("8.5 mm"));
    const QPoint grip = drawnAt(*c->endHandle());
    ASSERT_TRUE(dragThrough(grip, grip + QPoint(30, 4), 8));
    expectLengthOnBand(QStringLiteral("8.5 mm"));
    expectBoxClear("after the end moved");

    // Closer with the wheel over the caliper: the length stays on the band.
    at = onScreen(*c);
    wheelAt(((at.start + at.end) / 2).toPoint(), 1);
    expectLengthOnBand(QStringLiteral("8.5 mm"));
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_Given_%1").arg(QString::fromLatin1(GetParam().name))));

    ASSERT_TRUE(clickShown(QStringLiteral("caliperAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            c = caliper();
            return documents->activeCaseFile()->scaleCalibrationSet() && c
                && c->kind() == LibVellox::ScaleCaliper::measuringKind;
        },
        10000));
    ASSERT_TRUE(waitFrames(3));

    // Accepted: the caliper reads the length given, at a size a person reads, with numbers between the
    // 5 mm ones at this zoom of a few teeth.
    std::string length;
    bool lengthShown = false;
    std::vector<std::string> numbers;
    withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &) {
        length = c->lengthLabel()->text();
        lengthShown = c->lengthLabel()->isActive();
        for (const auto &number : c->tickLabels()) {
            if (number && number->isActive())
                numbers.push_back(number->text());
        }
    });
    EXPECT_TRUE(lengthShown);
    EXPECT_EQ(length, "8.50mm");
    EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](const std::string &n) { return std::stoi(n) % 5 != 0; }))
        << "no numbers between the 5 mm ones";
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_Accepted_%1").arg(QString::fromLatin1(GetParam().name))));
}

// What the program switches by itself shows on its switches: accepting the guide locks the guides and
// lets the teeth go from it, and the simulation hides the design's outlines.
TEST_P(ViewAndCalibrationPageTest, SwitchesTheProgramTurnsShowWhereTheyStand)
{
    ASSERT_TRUE(open("sina@example.com"));
    const auto switchOn = [&](const char *name) {
        QQuickItem *item = findItem(window, QString::fromLatin1(name));
        return item && item->property("checked").toBool();
    };
    const auto expectSwitches = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(switchOn("designLayerSwitch"), design()->designLayersActive());
        EXPECT_EQ(switchOn("guidesLockSwitch"), design()->guidesLayerLocked());
        EXPECT_EQ(switchOn("guideLinkSwitch"), !design()->guideUnlinked());
    };
    expectSwitches("opened");

    ASSERT_TRUE(lmtest::waitFor([&] { return proportionGuideAccept().has_value(); }, 10000));
    ASSERT_TRUE(waitFrames(2) && activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*proportionGuideAccept()));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->guidesLayerLocked(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    expectSwitches("the guide accepted");
    EXPECT_TRUE(switchOn("guidesLockSwitch"));
    EXPECT_FALSE(textOf(window, QStringLiteral("autoSwitchNotice")).isEmpty()) << "nothing says what changed";
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_GuideAccepted_%1").arg(QString::fromLatin1(GetParam().name))));

    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    expectSwitches("simulating");
    EXPECT_FALSE(textOf(window, QStringLiteral("autoSwitchNotice")).isEmpty()) << "nothing says what changed";
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_Simulating_%1").arg(QString::fromLatin1(GetParam().name))));
}

// Back in the face set-up at 1024 x 700, the vertical lines of the eyes and the midline stand close on a
// face small in the photo: their labels neither overlap nor are crossed by any of the lines, and stand
// some pixels off every line.
void ViewAndCalibrationPageTest::expectFaceSetupLabelsClear(const char *language)
{
    // A guide line's half width on screen, and the least air between its edge and a label beside it.
    constexpr double lineHalfWidth = 2.0;
    constexpr double labelAir = 4.5;
    ASSERT_TRUE(open("lena@example.com"));
    if (language) {
        ASSERT_TRUE(triggerMenu(QStringLiteral("languageMenu"), QStringLiteral("language_") + QLatin1String(language)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return program->controller()->languageCode() == QLatin1String(language); }, 10000));
    }
    ASSERT_TRUE(clickShown(QStringLiteral("faceSetupButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *page = findItem(window, QStringLiteral("faceSetupPage"));
            return page && isShown(window, page) && page->property("sceneShown").toBool()
                && !page->property("busy").toBool() && !page->property("settling").toBool();
        },
        30000));
    auto *setup = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("faceSetupView")));
    ASSERT_TRUE(setup);
    ASSERT_TRUE(endCameraEase(setup));
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    for (int frame = 0; frame < 3; ++frame) {
        setup->requestVelloxFrame();
        ASSERT_TRUE(frames.wait(10000));
    }

    // The vertical lines' x and their labels' rectangles, in window coordinates.
    struct Shown
    {
        std::string text;
        QRectF area;
    };
    std::vector<Shown> labels;
    std::vector<double> lines;
    {
        const std::unique_ptr<SceneLock> lock = setup->lockScene();
        const auto layer = lock && lock->scene() ? lock->scene()->activeContentLayer() : nullptr;
        ASSERT_TRUE(layer && layer->guidesLayer());
        for (const auto &child : layer->guidesLayer()->children()) {
            const auto line = std::dynamic_pointer_cast<LibVellox::GuideLine>(child);
            if (!line || line->isHorizontal() || !line->isActive())
                continue;
            const QPointF x = setup->mapToScene(setup->mapSceneToItem(QPointF(line->position(), 0.0)));
            lines.push_back(x.x());
            const auto label = line->label();
            if (!label || !label->isActive())
                continue;
            const float hw = float(label->Width) * 0.5f;
            const float hh = float(label->Height) * 0.5f;
            QPolygonF corners;
            for (const Vector2 &c : { Vector2(-hw, -hh), Vector2(hw, -hh), Vector2(hw, hh), Vector2(-hw, hh) }) {
                const Vector2 at = label->mapToScene(c);
                corners << setup->mapToScene(setup->mapSceneToItem(QPointF(at.x, at.y)));
            }
            labels.push_back({ label->text(), corners.boundingRect() });
        }
    }
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_FaceSetup_%1%2")
                               .arg(QString::fromLatin1(GetParam().name),
                                   language ? QStringLiteral("_") + QLatin1String(language) : QString())));
    ASSERT_GE(labels.size(), 3u) << "the eyes' and the midline's labels";
    const QRectF shown = windowRect(setup).adjusted(-1, -1, 1, 1);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].text);
        EXPECT_TRUE(shown.contains(labels[i].area)) << "the label is cut by the view's edge: " << labels[i].area.left()
                                                    << " to " << labels[i].area.right() << " of " << shown.left()
                                                    << " to " << shown.right();
        for (const double x : lines) {
            EXPECT_FALSE(x > labels[i].area.left() && x < labels[i].area.right())
                << "the line at " << x << " crosses the label from " << labels[i].area.left() << " to "
                << labels[i].area.right();
            // Nor does the label touch a line: air a person sees stands between the line's drawn edge and
            // the label, whatever the size of the face.
            const double air = std::max(labels[i].area.left() - x, x - labels[i].area.right()) - lineHalfWidth;
            EXPECT_GE(air, labelAir) << "the line at " << x << " and the label from " << labels[i].area.left() << " to "
                                     << labels[i].area.right();
        }
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(labels[i].area.intersects(labels[j].area)) << "overlaps " << labels[j].text;
    }
}

// Zoomed in on the mouth, step by step, the place beyond the guide's end comes past the view's edge: the
// guide's accept button stays whole inside the view at every step, and pressed at its middle it accepts
// the guide.
TEST_P(ViewAndCalibrationPageTest, TheGuidesAcceptButtonStaysInsideTheViewWhenZoomedIn)
{
    ASSERT_TRUE(open("vera@example.com"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proportionGuideAccept().has_value(); }, 20000));
    const QRectF mouth = boxOf(landmarksInWindow(outerLips));
    ASSERT_FALSE(mouth.isNull()) << "no mouth found on the portrait";
    // Zoomed about the mouth's left part, all to its right (the guide's right end and the button beyond
    // it) moves out to the right.
    const QPoint over = QPointF(mouth.left() + 0.2 * mouth.width(), mouth.center().y()).toPoint();

    // The button's image in window coordinates, while it shows.
    const auto acceptRect = [&]() -> std::optional<QRectF> {
        std::optional<QRectF> rect;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const auto guide = std::dynamic_pointer_cast<LibVellox::ProportionGuide>(
                layer.guidesLayer()->guideByKey(LibVellox::GuidesLayer::proportionGuideKey));
            if (!guide || !guide->acceptButton() || !guide->acceptButton()->isActive())
                return;
            const LibVellox::ManipButton &button = *guide->acceptButton();
            const float hw = float(button.Width) / 2.0f;
            const float hh = float(button.Height) / 2.0f;
            const Vector2 a = button.mapToScene(Vector2(-hw, -hh));
            const Vector2 b = button.mapToScene(Vector2(hw, hh));
            rect = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y));
        });
        if (rect)
            rect = QRectF(windowOf(rect->topLeft()), windowOf(rect->bottomRight())).normalized();
        return rect;
    };

    bool atTheEdge = false;
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(testing::Message() << "wheel step " << step);
        wheelAt(over, 3);
        const std::optional<QRectF> shown = acceptRect();
        ASSERT_TRUE(shown.has_value()) << "the accept button is gone";
        EXPECT_TRUE(viewRect().contains(*shown)) << "the button is cut: " << shown->x() << "," << shown->y() << " "
                                                 << shown->width() << " x " << shown->height();
        // Its own place beyond the guide's right end no longer fits: it stops at the view's right edge.
        atTheEdge = atTheEdge || shown->right() > viewRect().right() - 16.0;
    }
    EXPECT_TRUE(atTheEdge) << "the zoom never took the button to the view's edge";
    ASSERT_TRUE(screenshot(QStringLiteral("ViewAndCalibration_AcceptZoomedIn_%1").arg(QString::fromLatin1(GetParam().name))));

    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, acceptRect()->center().toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !proportionGuideAccept().has_value(); }, 10000)) << "the guide is not accepted";
}

TEST_P(ViewAndCalibrationPageTest, TheFaceSetupsVerticalLabelsStandClearOfEachOtherAndOfTheLines)
{
    expectFaceSetupLabelsClear();
}

// The face small in the frame, where the lines of the eyes and the midline stand closest.
class SmallFaceSetupLabelsTest : public ViewAndCalibrationPageTest
{
};

TEST_P(SmallFaceSetupLabelsTest, TheFaceSetupsVerticalLabelsStandClearOnASmallFace)
{
    expectFaceSetupLabelsClear();
}

// Arabic: the labels read right to left, and they are longer.
TEST_P(SmallFaceSetupLabelsTest, TheFaceSetupsVerticalLabelsStandClearInArabic)
{
    expectFaceSetupLabelsClear("ar");
}

INSTANTIATE_TEST_SUITE_P(SmallFaces, SmallFaceSetupLabelsTest,
    ::testing::Values(Photo { "small_face_turned_low", QSize(4032, 3024), 0.5, QPointF(0.62, 0.6), 5.0 },
        Photo { "small_face_left_turned_back", QSize(6000, 4000), 0.5, QPointF(0.3, 0.5), -3.0 }),
    [](const ::testing::TestParamInfo<Photo> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Portraits, ViewAndCalibrationPageTest, ::testing::ValuesIn(photos),
    [](const ::testing::TestParamInfo<Photo> &info) { return std::string(info.param.name); });

namespace {

// A camera's photo for the fit: the portrait framed as it shows upright, stored with an EXIF orientation.
struct FitPhoto
{
    const char *name;
    Photo upright;
    quint16 orientation;
};

const FitPhoto fitPhotos[] = {
    { "landscape", { "", QSize(4032, 3024), 0.8, QPointF(0.5, 0.5), 0.0 }, 1 },
    { "upright", { "", QSize(3024, 4032), 0.6, QPointF(0.5, 0.5), 0.0 }, 1 },
    { "upright_exif6", { "", QSize(3024, 4032), 0.6, QPointF(0.5, 0.55), 3.0 }, 6 },
    { "upright_exif8", { "", QSize(3024, 4032), 0.6, QPointF(0.5, 0.55), -3.0 }, 8 },
    // The face low in a tall frame: a fit by the width alone cuts the chin.
    { "upright_face_low", { "", QSize(3024, 4032), 0.5, QPointF(0.4, 0.72), 4.0 }, 1 },
    { "landscape_face_left", { "", QSize(6000, 4000), 0.7, QPointF(0.25, 0.6), -4.0 }, 1 },
};

const QSize fitWindows[] = { QSize(1024, 700), QSize(1920, 1080) };

using FitCase = std::tuple<FitPhoto, QSize>;

} // namespace

// Fit, after the person zoomed in on the mouth, shows the whole photo and with it the whole face, whatever
// the photo's shape and orientation and wherever the face lies on it.
class FitShowsTheFaceTest : public ViewPageFixture, public ::testing::WithParamInterface<FitCase>
{
protected:
    // Every landmark of the case's face, in window coordinates.
    QRectF faceInWindow() const
    {
        const FaceData &face = documents->activeCaseFile()->frontalFaceData();
        std::vector<QPointF> points;
        for (int i = 0; i < face.featureCount(); ++i) {
            const std::vector<QPointF> feature = landmarksInWindow(face.featureTypeAt(i));
            points.insert(points.end(), feature.begin(), feature.end());
        }
        return boxOf(points);
    }
};

TEST_P(FitShowsTheFaceTest, FitShowsTheWholeFace)
{
    const auto &[photo, windowSize] = GetParam();
    const QImage upright = framedPortrait(photo.upright);
    if (upright.isNull())
        GTEST_SKIP() << "python3-skimage's portrait is missing";
    const QString file = photoFolder.filePath(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(portraits::writeOrientedJpeg(file, upright, photo.orientation));
    ASSERT_TRUE(openNewCaseInDesign("fit@example.com", QStringLiteral("Fay"), QStringLiteral("Fit"), file));
    ASSERT_TRUE(resizeWindow(windowSize) && endViewEase() && waitFrames(2));

    const QRectF mouth = boxOf(landmarksInWindow(outerLips));
    ASSERT_FALSE(mouth.isNull()) << "no mouth found on the portrait";
    wheelAt(mouth.center().toPoint(), 4);
    ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")) && endViewEase() && waitFrames(2));

    const QRectF face = faceInWindow();
    const QRectF shown = viewRect();
    EXPECT_TRUE(shown.adjusted(-1, -1, 1, 1).contains(face))
        << "the face at " << face.x() << "," << face.y() << " " << face.width() << " x " << face.height()
        << " is cut by the view at " << shown.x() << "," << shown.y() << " " << shown.width() << " x "
        << shown.height();
    expectWholePhoto("fitted");
    ASSERT_TRUE(screenshot(QStringLiteral("FitShowsTheFace_%1_%2")
                               .arg(QString::fromLatin1(photo.name))
                               .arg(windowSize.width())));
}

INSTANTIATE_TEST_SUITE_P(CameraPhotos, FitShowsTheFaceTest,
    ::testing::Combine(::testing::ValuesIn(fitPhotos), ::testing::ValuesIn(fitWindows)),
    [](const ::testing::TestParamInfo<FitCase> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param).width());
    });
