// The simulated teeth keep their shade through every material pick, on the public-domain astronaut portrait
// made at camera sizes, mirrored, turned and EXIF-rotated: the face set-up leads to the design, the guide is
// accepted, the simulation is switched on, a lower tooth is outlined by hand and named, and every built-in
// material (then the first one again) is picked through the page's material picker. After each pick every
// tooth is filled over its whole outline with the shaded texture drawn in the view, and the tooth the
// material has no shade for stays shaded and is named in the page's message.

#include "../DesignPageFixture.h"
#include "EventLoopWait.h"
#include "PortraitPhotos.h"

#include "case/LMCaseFile.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/design/LMDesignController.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <QTest>
#include <QTransform>

#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace LibVellox;
using namespace pagetest;

struct Photo
{
    const char *name;
    QSize shown;
    bool mirrored;
    double turnDegrees;
    // 1 stores the pixels as shown; 6 and 8 store them a quarter turn away, which the orientation undoes.
    quint16 orientation;
};

void PrintTo(const Photo &photo, std::ostream *out)
{
    *out << photo.name;
}

// The portrait as a camera would store it: mirrored and turned as asked (the corners the turn opens
// filled with the portrait's dark background), stretched to the shown size, and stored turned for its
// EXIF orientation.
bool writePhoto(const QString &path, const Photo &photo)
{
    QImage portrait(portraits::kAstronaut);
    if (portrait.isNull())
        return false;
    portrait = portrait.convertToFormat(QImage::Format_RGB32);
    if (photo.mirrored)
        portrait = portrait.mirrored(true, false);
    if (photo.turnDegrees != 0.0) {
        QImage turned(portrait.size(), QImage::Format_RGB32);
        turned.fill(QColor(20, 20, 24));
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(turned.width() / 2.0, turned.height() / 2.0);
        painter.rotate(photo.turnDegrees);
        painter.translate(-portrait.width() / 2.0, -portrait.height() / 2.0);
        painter.drawImage(0, 0, portrait);
        painter.end();
        portrait = turned;
    }
    const QImage shown = portrait.scaled(photo.shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    if (photo.orientation == 6)
        bytes = portraits::withExifOrientation(portraits::jpegBytes(shown.transformed(QTransform().rotate(-90))), 6);
    else if (photo.orientation == 8)
        bytes = portraits::withExifOrientation(portraits::jpegBytes(shown.transformed(QTransform().rotate(90))), 8);
    else
        bytes = portraits::jpegBytes(shown);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The shade drawn inside a tooth varies: the material's textures run from the tooth's darker neck to its
// lighter edge. A fill stretched far past its tooth shows the texture's flat middle only, below this
// spread of grey levels.
constexpr double shadeSpreadFloor = 2.0;
// The fill's quad reaches past its outline by the texture's soft margin, not by a multiple of the tooth.
constexpr double fillReachLimit = 1.6;

struct ToothSample
{
    QString tag;
    bool filled = false;
    bool fillActive = false;
    QRectF outline;
    QRectF fill;
    std::vector<QPointF> inner;
};

class DesignMaterialTest : public designtest::DesignPageFixture, public ::testing::WithParamInterface<Photo>
{
protected:
    std::vector<ToothSample> teeth() const
    {
        std::vector<ToothSample> found;
        forEachShownTooth([&](Stroke &stroke, const QPolygonF &polygon) {
            ToothSample tooth;
            tooth.tag = stroke.toothTag();
            tooth.outline = polygon.boundingRect();
            // A grid over the tooth's middle half, inside its outline.
            for (int row = 1; row < 10; ++row) {
                for (int column = 1; column < 10; ++column) {
                    const QPointF point(tooth.outline.left() + tooth.outline.width() * (0.25 + 0.5 * column / 10),
                        tooth.outline.top() + tooth.outline.height() * (0.1 + 0.8 * row / 10));
                    if (polygon.containsPoint(point, Qt::OddEvenFill))
                        tooth.inner.push_back(point);
                }
            }
            if (const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(stroke)) {
                tooth.filled = fill->Width > 0 && fill->Height > 0;
                tooth.fillActive = fill->isActive();
                const BoundingBox box = fill->bounds();
                tooth.fill = QRectF(
                    box.center.x - box.offset.x, box.center.y - box.offset.y, 2 * box.offset.x, 2 * box.offset.y);
            }
            found.push_back(tooth);
        });
        return found;
    }

    // The spread (standard deviation) of the grey levels the view shows at the tooth's inner points.
    double shadeSpread(const QImage &frame, const ToothSample &tooth) const
    {
        double sum = 0.0;
        double squares = 0.0;
        int count = 0;
        for (const QPointF &point : tooth.inner) {
            const QPoint pixel = windowPointOfScene(point) * frame.devicePixelRatio();
            if (!frame.rect().contains(pixel))
                continue;
            const double grey = qGray(frame.pixel(pixel));
            sum += grey;
            squares += grey * grey;
            ++count;
        }
        if (count < 4)
            return 0.0;
        const double mean = sum / count;
        return std::sqrt(std::max(0.0, squares / count - mean * mean));
    }

    // The built-in materials the picker offers, by their tiles' object names.
    QStringList materialTiles() const
    {
        QStringList names;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->objectName().startsWith(QLatin1String("material_")))
                    names << child->objectName();
                visit(child);
            }
        };
        visit(window->contentItem());
        names.sort();
        return names;
    }

    // The Simulate tool, clicked: the simulation runs, every tooth has its fill, and the view is at rest.
    bool startSimulation()
    {
        return clickShown(QStringLiteral("toolButton4"))
            && lmtest::waitFor([&] { return design()->simulationActive(); }, 10000)
            && lmtest::waitFor(
                [&] {
                    const auto all = teeth();
                    return std::all_of(all.begin(), all.end(), [](const ToothSample &t) { return t.fillActive; });
                },
                10000)
            && endViewEase();
    }

    // Every tooth has an active fill drawn over its whole outline, and the shade inside it varies. The
    // frames waited for are asked of the view, or only the window's.
    enum class Frames { AskedOfTheView, TheWindowsOwn };
    void expectShadedTeeth(const char *step, Frames frames = Frames::AskedOfTheView)
    {
        SCOPED_TRACE(step);
        ASSERT_TRUE(frames == Frames::AskedOfTheView ? waitFrames(3) : waitWindowFrames(3));
        const QImage frame = window->grabWindow();
        const std::vector<ToothSample> all = teeth();
        ASSERT_GE(all.size(), 7u);
        for (const ToothSample &tooth : all) {
            SCOPED_TRACE(tooth.tag.toStdString());
            ASSERT_TRUE(tooth.filled) << "the tooth has no texture";
            EXPECT_TRUE(tooth.fillActive) << "the tooth's fill is hidden";
            // Float rounding aside, the fill's quad holds the outline's box.
            const double slack = 1e-3 * std::max(tooth.outline.width(), tooth.outline.height());
            EXPECT_TRUE(tooth.fill.adjusted(-slack, -slack, slack, slack).contains(tooth.outline))
                << "fill " << tooth.fill.width() << "x" << tooth.fill.height() << " outline " << tooth.outline.width()
                << "x" << tooth.outline.height();
            EXPECT_LT(tooth.fill.width(), fillReachLimit * tooth.outline.width() + 14);
            EXPECT_LT(tooth.fill.height(), fillReachLimit * tooth.outline.height() + 14);
            EXPECT_GT(shadeSpread(frame, tooth), shadeSpreadFloor);
        }
    }

    // As a person would: the teeth dragged to the middle of the view with the right button, zoomed in
    // (about the view's middle) until they fill about half its width, and lifted a little. The teeth's box
    // before the drag; empty when a step failed.
    QRectF bringTeethIntoView()
    {
        QRectF upper;
        for (const ToothSample &tooth : teeth())
            upper = upper.isNull() ? tooth.outline : upper.united(tooth.outline);
        const auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, from);
            for (int step = 1; step <= 8; ++step)
                QTest::mouseMove(window, from + (to - from) * step / 8);
            QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, to);
            return waitFrames(2) && endViewEase();
        };
        if (upper.isNull() || !drag(windowPointOfScene(upper.center()), viewPoint(0.5, 0.5)))
            return {};
        const auto shownWidth = [&] {
            return view()->mapSceneToItem(upper.topRight()).x() - view()->mapSceneToItem(upper.topLeft()).x();
        };
        for (int step = 0; step < 12 && shownWidth() < 0.45 * view()->width(); ++step) {
            key(Qt::Key_Up, Qt::ControlModifier);
            if (!waitFrames(1) || !endViewEase())
                return {};
        }
        if (!drag(windowPointOfScene(upper.center()), viewPoint(0.5, 0.35)))
            return {};
        return upper;
    }

    QString shotName(const char *step) const
    {
        return QStringLiteral("DesignMaterial_%1_%2")
            .arg(QString::fromLatin1(GetParam().name), QString::fromLatin1(step));
    }
};

TEST_P(DesignMaterialTest, EveryMaterialPickKeepsEveryToothShaded)
{
    const Photo &photo = GetParam();
    ASSERT_TRUE(photoFolder.isValid());
    const QString photoFile = photoFolder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(writePhoto(photoFile, photo))
        << "install python3-skimage (scripts/install-deps.sh) for " << qPrintable(portraits::kAstronaut);
    ASSERT_TRUE(openNewCaseInDesign("shade@example.com", QStringLiteral("Shade"), QStringLiteral("Pick"), photoFile));
    ASSERT_TRUE(lmtest::waitFor([&] { return teeth().size() >= 6; }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return proportionGuideAccept().has_value(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*proportionGuideAccept()));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->guidesLayerLocked(); }, 10000));

    const QRectF upper = bringTeethIntoView();
    ASSERT_FALSE(upper.isNull());
    ASSERT_TRUE(screenshot(shotName("Zoomed")));
    // The outline's clicks reach 4 % of the view above its middle point.
    const QPointF under = view()->mapSceneToItem(QPointF(upper.center().x() + 0.06 * upper.width(), upper.bottom()));
    ASSERT_TRUE(clickOutline(under.x() / view()->width(), under.y() / view()->height() + 0.06));
    ASSERT_TRUE(waitPopup(QStringLiteral("toothPickerDialog")));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth31")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));

    key(Qt::Key_Escape);
    ASSERT_TRUE(startSimulation());
    expectShadedTeeth("as the simulation starts");
    ASSERT_TRUE(screenshot(shotName("Started")));

    ASSERT_TRUE(clickAction(QStringLiteral("Select Material")));
    ASSERT_TRUE(waitPopup(QStringLiteral("simulationMaterialPicker")));
    ASSERT_TRUE(clickShown(QStringLiteral("materialsTab")));
    ASSERT_TRUE(waitShown(QStringLiteral("materialApplyButton"), 10000));
    QStringList tiles;
    ASSERT_TRUE(lmtest::waitFor([&] { return (tiles = materialTiles()).size() >= 3; }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("materialCancelButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("simulationMaterialPicker")); }, 10000));

    tiles << tiles.front();
    for (const QString &tile : tiles) {
        SCOPED_TRACE(tile.toStdString());
        ASSERT_TRUE(pickMaterial(tile));
        expectShadedTeeth("after the pick");
        // The upper-teeth materials say that the lower tooth keeps the standard shade.
        const bool upperOnly = tile.contains(QLatin1String("KOVA"));
        QQuickItem *notice = findItem(window, QStringLiteral("designNotice"));
        ASSERT_TRUE(notice);
        EXPECT_EQ(isShown(window, notice), upperOnly);
        EXPECT_EQ(notice->property("text").toString().contains(QLatin1String("31")), upperOnly)
            << qPrintable(notice->property("text").toString());
        ASSERT_TRUE(screenshot(shotName(qPrintable(QString(tile).remove(QLatin1String("material_"))))));
    }
}

// Simulate chosen at once on a new design, before the guide is accepted and before any material is picked:
// the teeth show shaded with the standard material straight away.
TEST_P(DesignMaterialTest, TheFirstSimulationShadesTheTeethBeforeAnyPick)
{
    const Photo &photo = GetParam();
    ASSERT_TRUE(photoFolder.isValid());
    const QString photoFile = photoFolder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(writePhoto(photoFile, photo))
        << "install python3-skimage (scripts/install-deps.sh) for " << qPrintable(portraits::kAstronaut);
    ASSERT_TRUE(openNewCaseInDesign("first@example.com", QStringLiteral("First"), QStringLiteral("Look"), photoFile));
    ASSERT_TRUE(lmtest::waitFor([&] { return teeth().size() >= 6; }, 30000));
    ASSERT_FALSE(bringTeethIntoView().isNull());
    ASSERT_TRUE(startSimulation());
    expectShadedTeeth("as the first simulation starts");
    ASSERT_TRUE(screenshot(shotName("FirstSimulation")));
}

// The Simulate tool and the Simulation layer's switch change the picture without any frame asked of the
// view: the frames the window draws for the clicked control show the shaded teeth, then none.
TEST_P(DesignMaterialTest, TheSimulationShowsAndHidesInTheFramesOfTheClickedControl)
{
    const Photo &photo = GetParam();
    ASSERT_TRUE(photoFolder.isValid());
    const QString photoFile = photoFolder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(writePhoto(photoFile, photo))
        << "install python3-skimage (scripts/install-deps.sh) for " << qPrintable(portraits::kAstronaut);
    ASSERT_TRUE(openNewCaseInDesign("shown@example.com", QStringLiteral("Shown"), QStringLiteral("Look"), photoFile));
    ASSERT_TRUE(lmtest::waitFor([&] { return teeth().size() >= 6; }, 30000));
    ASSERT_FALSE(bringTeethIntoView().isNull());

    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            const auto all = teeth();
            return std::all_of(all.begin(), all.end(), [](const ToothSample &t) { return t.fillActive; });
        },
        10000));
    expectShadedTeeth("the Simulate tool clicked", Frames::TheWindowsOwn);
    ASSERT_TRUE(screenshot(shotName("SimulateClicked")));

    const auto centresOfTheTeeth = [&](const QImage &frame) {
        std::vector<QRgb> centres;
        for (const ToothSample &tooth : teeth())
            centres.push_back(frame.pixel(windowPointOfScene(tooth.outline.center())));
        return centres;
    };
    const QImage shaded = window->grabWindow();
    ASSERT_TRUE(clickShown(QStringLiteral("simulationLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->simulationLayerActive(); }, 10000));
    ASSERT_TRUE(waitWindowFrames(3));
    const QImage hidden = window->grabWindow();
    EXPECT_NE(centresOfTheTeeth(hidden), centresOfTheTeeth(shaded)) << "the switched-off simulation still shows";
    ASSERT_TRUE(screenshot(shotName("SimulationSwitchedOff")));

    ASSERT_TRUE(clickShown(QStringLiteral("simulationLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationLayerActive(); }, 10000));
    expectShadedTeeth("the Simulation switch on again", Frames::TheWindowsOwn);
}

INSTANTIATE_TEST_SUITE_P(Photos, DesignMaterialTest,
    ::testing::Values(Photo { "Astronaut512", QSize(512, 512), false, 0.0, 1 },
        Photo { "Mirrored3000Turned4", QSize(3000, 2250), true, 4.0, 1 },
        Photo { "Camera6000x4000Exif8TurnedBack5", QSize(6000, 4000), false, -5.0, 8 }),
    [](const ::testing::TestParamInfo<Photo> &info) { return std::string(info.param.name); });

} // namespace
