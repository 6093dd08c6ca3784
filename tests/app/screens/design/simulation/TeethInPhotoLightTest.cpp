// The simulated teeth sit in the photo's light and in the mouth, on the public-domain astronaut portrait
// made at test time as it was taken, and darker (at 60 % and 30 % of its brightness): the face set-up
// leads to the design, the guide is accepted, the mouth brought close and the simulation switched on; the
// teeth drawn in the view are compared with the skin of the chin, and their outlines with the lips that
// the face's landmarks found.

#include "../DesignPageFixture.h"
#include "../FacePhotos.h"
#include "EventLoopWait.h"

#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/design/LMDesignController.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <QImage>
#include <QPolygonF>
#include <QTest>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using namespace LibVellox;
using namespace pagetest;
using LitPhoto = facephotos::Photo;

constexpr int outerLips = 7;
constexpr int innerLips = 8;

// The central incisors' mean luminance over the chin's in the view: on the photo as it was taken the
// standard material stands about 1.15 times as bright as the skin under the lower lip. On a darker photo
// the ratio may move by a fifth either way (the photo's white level, which sets the teeth's light, rounds
// with the photo's pixels and its JPEG); teeth drawn as the material is made, as on the photo as taken,
// would stand 1.7 (60 %) to 3.3 (30 %) times as far out, glowing on the darker face.
constexpr double normalRatio = 1.15;
constexpr double ratioBand = 0.2;

struct ToothShape
{
    QString tag;
    QPolygonF outline;
    std::shared_ptr<SimulationComponent> fill;
};

class TeethInPhotoLightTest : public designtest::DesignPageFixture, public ::testing::WithParamInterface<LitPhoto>
{
protected:
    std::vector<ToothShape> teeth() const
    {
        std::vector<ToothShape> found;
        forEachShownTooth([&](Stroke &stroke, const QPolygonF &outline) {
            found.push_back(ToothShape { stroke.toothTag(), outline, SimulationComponent::ofToothStroke(stroke) });
        });
        return found;
    }


    // Mean luminance the view shows at the scene points; negative when fewer than a handful are in the view.
    double meanLuminance(const QImage &frame, const std::vector<QPointF> &points) const
    {
        double sum = 0.0;
        int count = 0;
        for (const QPointF &point : points) {
            if (!QRectF(QPointF(0, 0), view()->size()).contains(view()->mapSceneToItem(point)))
                continue;
            const QPoint pixel = windowPointOfScene(point) * frame.devicePixelRatio();
            const QRgb p = frame.pixel(pixel);
            sum += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            ++count;
        }
        return count < 8 ? -1.0 : sum / count;
    }

    // As a person would: the box dragged to the view's middle with the right button and zoomed in (about
    // the view's middle) until it fills about half the view's width.
    bool zoomOnto(const QRectF &box)
    {
        const auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, from);
            for (int step = 1; step <= 8; ++step)
                QTest::mouseMove(window, from + (to - from) * step / 8);
            QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, to);
            return waitFrames(2) && endViewEase();
        };
        if (!drag(windowPointOfScene(box.center()), viewPoint(0.5, 0.5)))
            return false;
        for (int step = 0; step < 14; ++step) {
            const double shown = view()->mapSceneToItem(box.topRight()).x() - view()->mapSceneToItem(box.topLeft()).x();
            if (shown >= 0.45 * view()->width())
                break;
            key(Qt::Key_Up, Qt::ControlModifier);
            if (!waitFrames(1) || !endViewEase())
                return false;
        }
        return drag(windowPointOfScene(box.center()), viewPoint(0.5, 0.5));
    }
};

// A grid over the middle of a box, kept where the polygon holds it (every point when it is empty).
std::vector<QPointF> gridIn(const QRectF &box, const QPolygonF &inside = {})
{
    std::vector<QPointF> points;
    for (int row = 1; row < 8; ++row) {
        for (int column = 1; column < 8; ++column) {
            const QPointF point(box.left() + box.width() * (0.2 + 0.6 * column / 8.0),
                box.top() + box.height() * (0.15 + 0.7 * row / 8.0));
            if (inside.isEmpty() || inside.containsPoint(point, Qt::OddEvenFill))
                points.push_back(point);
        }
    }
    return points;
}

TEST_P(TeethInPhotoLightTest, TheTeethSitInThePhotosLightAndInTheMouth)
{
    const LitPhoto &photo = GetParam();
    ASSERT_TRUE(photoFolder.isValid());
    const QImage shown = facephotos::shownPhoto(photo);
    ASSERT_FALSE(shown.isNull()) << "install python3-skimage (scripts/install-deps.sh)";
    const QString photoFile = photoFolder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(portraits::writeOrientedJpeg(photoFile, shown, photo.orientation));
    ASSERT_TRUE(openNewCaseInDesign("light@example.com", QStringLiteral("Light"), QStringLiteral("Dim"), photoFile));
    ASSERT_TRUE(lmtest::waitFor([&] { return teeth().size() >= 6; }, 30000));

    // The teeth stand in the mouth the landmarks found: the central incisors' edges in the lips' opening,
    // below its middle and above the lower lip's inner line, their necks under the upper lip.
    const auto polygonOf = [](const std::vector<QPointF> &points) { return QPolygonF(QList<QPointF>(points.begin(), points.end())); };
    const QPolygonF opening = polygonOf(landmarksInScene(innerLips));
    const QPolygonF lips = polygonOf(landmarksInScene(outerLips));
    ASSERT_GE(opening.size(), 7) << "the face set-up found no mouth";
    ASSERT_GE(lips.size(), 12);
    const double upperInner = opening[2].y();
    const double lowerInner = opening[6].y();
    const double upperOuter = lips[3].y();
    std::map<QString, QRectF> boxes;
    for (const ToothShape &tooth : teeth())
        boxes[tooth.tag] = tooth.outline.boundingRect();
    for (const char *tag : { "11", "21" }) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(boxes.count(QString::fromLatin1(tag)));
        const QRectF tooth = boxes.at(QString::fromLatin1(tag));
        EXPECT_GT(tooth.bottom(), (upperInner + lowerInner) / 2.0)
            << "edge " << tooth.bottom() << ", opening " << upperInner << " to " << lowerInner;
        EXPECT_LT(tooth.bottom(), lowerInner) << "edge " << tooth.bottom() << ", lower lip " << lowerInner;
        EXPECT_LT(tooth.top(), upperInner) << "neck " << tooth.top() << ", upper lip " << upperInner;
        EXPECT_GT(tooth.top(), upperOuter - tooth.height()) << "neck " << tooth.top() << ", lip " << upperOuter;
    }

    // The guide accepted, the mouth brought close, the simulation switched on.
    ASSERT_TRUE(lmtest::waitFor([&] { return proportionGuideAccept().has_value(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*proportionGuideAccept()));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->guidesLayerLocked(); }, 10000));
    ASSERT_TRUE(zoomOnto(lips.boundingRect()));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            const auto all = teeth();
            return std::all_of(all.begin(), all.end(), [](const ToothShape &t) { return t.fill && t.fill->isActive(); });
        },
        10000));
    ASSERT_TRUE(endViewEase());
    ASSERT_TRUE(waitFrames(3));
    ASSERT_TRUE(screenshot(QStringLiteral("TeethInPhotoLight_%1").arg(QLatin1String(photo.name))));

    const QImage frame = window->grabWindow();
    std::vector<QPointF> toothPoints;
    for (const ToothShape &tooth : teeth()) {
        if (tooth.tag == QLatin1String("11") || tooth.tag == QLatin1String("21")) {
            const std::vector<QPointF> inner = gridIn(tooth.outline.boundingRect(), tooth.outline);
            toothPoints.insert(toothPoints.end(), inner.begin(), inner.end());
        }
        if (photo.light == 1.0) {
            SCOPED_TRACE(tooth.tag.toStdString());
            // On a normally lit photo the material is drawn exactly as made.
            EXPECT_EQ(tooth.fill->photoLight(), 1.0f);
        }
    }
    // The chin's skin under the lower lip, either side of the midline.
    const QRectF mouth = lips.boundingRect();
    const QRectF chin(mouth.left(), mouth.bottom() + 0.3 * mouth.height(), mouth.width(), 0.6 * mouth.height());
    std::vector<QPointF> skin = gridIn(chin.adjusted(0.1 * chin.width(), 0, -0.6 * chin.width(), 0));
    const std::vector<QPointF> right = gridIn(chin.adjusted(0.6 * chin.width(), 0, -0.1 * chin.width(), 0));
    skin.insert(skin.end(), right.begin(), right.end());
    const double teethLight = meanLuminance(frame, toothPoints);
    const double skinLight = meanLuminance(frame, skin);
    ASSERT_GT(teethLight, 0.0);
    ASSERT_GT(skinLight, 2.0);
    const double ratio = teethLight / skinLight;
    EXPECT_GT(ratio, normalRatio * (1.0 - ratioBand)) << "teeth " << teethLight << ", skin " << skinLight;
    EXPECT_LT(ratio, normalRatio * (1.0 + ratioBand)) << "teeth " << teethLight << ", skin " << skinLight;
}

INSTANTIATE_TEST_SUITE_P(Photos, TeethInPhotoLightTest,
    ::testing::Values(LitPhoto { "AsTaken512", QSize(512, 512), 1.0, QPointF(0.5, 0.5), 0.0 },
        LitPhoto { "SixtyPercent1600", QSize(1600, 1200), 0.9, QPointF(0.5, 0.5), 0.0, false, false, 0.6 },
        LitPhoto { "ThirtyPercent512", QSize(512, 512), 1.0, QPointF(0.5, 0.5), 0.0, false, false, 0.3 },
        LitPhoto { "ThirtyPercentMirrored2400Exif6", QSize(2400, 1800), 0.8, QPointF(0.45, 0.5), 3.0, true, false, 0.3,
            6 }),
    [](const ::testing::TestParamInfo<LitPhoto> &info) { return std::string(info.param.name); });

} // namespace
