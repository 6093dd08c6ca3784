// The face's geometry on photos a person brings: the public-domain astronaut portrait, made at test time
// mirrored, turned, off the photo's middle, small or low in the frame, dark, grey, at sizes from 512 pixels
// to 6000 x 4000 and stored with EXIF orientations, and a photo without a face whose lips are placed by hand
// in the contour wizard. Through the face set-up into the design page: the midline on the levelled face's
// centre line, the lip mask started on the mouth, the guide and teeth on the hand-placed lips, the incisors'
// edges in the lips' opening, a template from Tooth Contours at the teeth's size and in the guide's
// sections, and the size of a central incisor read in the size panel as a person sees it. A frontal photo replaced after all that is set up
// anew, on its own face.

#include "../DesignPageFixture.h"
#include "../OutlineDistance.h"
#include "../FacePhotos.h"
#include "../../../shell/ShellTestSupport.h"
#include "EventLoopWait.h"
#include "PortraitPhotos.h"

#include "case/FaceData.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "guides/SmileCurveGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "manip/TransformManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/ToothGuidePlacement.h"
#include "screens/calibration/LMRotationCalibrationController.h"
#include "screens/design/LMDesignController.h"
#include "strokes/Stroke.h"

#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace LibVellox;
using namespace pagetest;
using facephotos::Photo;
using facephotos::shownPhoto;

// The feature types and the points of the 68-point markup the checks use.
constexpr int jawLine = 0;
constexpr int noseBridge = 3;
constexpr int outerLips = 7;
constexpr int innerLips = 8;
constexpr int noseTip = 3;
constexpr int chin = 8;
// How far, in photo pixels, an outline built from the landmarks may lie from them, and the midline from
// the face's centre line.
constexpr double onLandmarks = 3.0;
// How far above the lower lip's inner line the incisors' edges stand at least, as a share of the tooth's
// height (on that line they lay over the lower lip).
constexpr double clearOfLowerLip = 0.05;
// How far a tooth's edge may lie from the smile curve, as a share of the tooth's height.
constexpr double onSmileCurve = 0.05;
// A central incisor's estimated width, in millimetres, that a person can believe.
constexpr double narrowestIncisor = 5.0;
constexpr double widestIncisor = 12.0;

using DesignTest::distanceToOutline;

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

class DesignFaceGeometryTest : public designtest::DesignPageFixture, public ::testing::WithParamInterface<Photo>
{
protected:

    std::optional<double> midlineX() const
    {
        std::optional<double> x;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            const std::shared_ptr<GuidesLayer> guides = layer.guidesLayer();
            if (const auto line
                = guides ? std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)) : nullptr)
                x = line->position();
        });
        return x;
    }

    std::vector<QPointF> maskOutline() const
    {
        std::vector<QPointF> outline;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            for (const Vector2 &point : layer.lipMaskLayer()->maskPath())
                outline.emplace_back(point.x, point.y);
        });
        return outline;
    }

    // Each tooth outline of the shown design, as scene points, by tooth number.
    std::map<QString, std::vector<QPointF>> teeth() const
    {
        std::map<QString, std::vector<QPointF>> found;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            const std::shared_ptr<DesignLayer> design = layer.activeDesignLayer();
            if (!design)
                return;
            for (const auto &child : design->children()) {
                const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
                if (!stroke || !stroke->m_path.isClosed() || stroke->toothTag().isEmpty())
                    continue;
                std::vector<QPointF> &outline = found[stroke->toothTag()];
                for (const Vector2 &point : stroke->m_path) {
                    const Vector2 scene = stroke->mapToScene(point);
                    outline.emplace_back(scene.x, scene.y);
                }
            }
        });
        return found;
    }

    // The y of the guide's smile curve at a scene x.
    std::optional<double> smileCurveYAt(double x) const
    {
        std::optional<double> y;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
                layer.guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
            const std::shared_ptr<SmileCurveGuide> curve = guide ? guide->smileCurve() : nullptr;
            if (!curve)
                return;
            curve->updateTransform();
            const CurveCoefficients shape = curve->curveCoefficients();
            // The curve's x in its own frame for that scene x, found on its frame's horizontal through it.
            const Vector2 origin = curve->mapToScene(Vector2(0.0f, 0.0f));
            const Vector2 unit = curve->mapToScene(Vector2(1.0f, 0.0f)) - origin;
            const float localX = float((x - origin.x) / unit.x);
            y = curve->mapToScene(Vector2(localX, shape.valueAt(localX))).y;
        });
        return y;
    }

    // The guide's sections of the teeth, in scene coordinates.
    std::vector<BoundingBox> guideSections() const
    {
        std::vector<BoundingBox> sections;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            if (const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
                    layer.guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey)))
                sections = guide->sectionBounds();
        });
        return sections;
    }

    std::optional<QPointF> guideAcceptButton() const
    {
        std::optional<QPointF> at;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
                layer.guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
            if (guide && guide->acceptButton() && guide->acceptButton()->isActive())
                at = QPointF(guide->acceptButton()->position().x, guide->acceptButton()->position().y);
        });
        return at;
    }

    // At the wizard's lip step, the lip contour is dragged by a person's hand from where it starts onto the
    // mouth the case's landmarks found, or, without them, to a point off the photo's middle (the mouth of the
    // photo without a face is wherever the person says it is).
    bool dragLipsToMouth()
    {
        QQuickItem *setupPage = findItem(window, QStringLiteral("faceSetupPage"));
        auto *rotation = setupPage ? qobject_cast<LMRotationCalibrationController *>(
                                         setupPage->property("controller").value<QObject *>())
                                   : nullptr;
        auto *setupView = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("faceSetupView")));
        if (!rotation || !setupView || !rotation->contourStrokes().contains(outerLips))
            return false;
        const std::shared_ptr<Stroke> lips = rotation->contourStrokes().value(outerLips);
        const auto lipsMiddle = [&] {
            const SceneLock lock(setupView->viewDrawContext()->renderPanel()->scene);
            lips->updateTransform();
            const BoundingBox box = lips->worldBounds();
            return QPointF(box.center.x, box.center.y);
        };
        const auto windowOf = [&](const QPointF &scene) {
            return setupView->mapToScene(setupView->mapSceneToItem(scene)).toPoint();
        };
        const auto nextFrame = [&] {
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            return lmtest::waitFor(
                [&] {
                    setupView->requestVelloxFrame();
                    return swapped.count() >= 1;
                },
                10000);
        };
        if (!endCameraEase(setupView) || !nextFrame())
            return false;
        startedLips = lipsMiddle();
        detectedMouth.reset();
        const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
        if (caseFile->frontalFaceData().hasFeature(outerLips)) {
            const QSize size
                = LMFeatureDetectorController::displayedImageSize(caseFile->localCasePhotoPath(RequiredFrontal));
            const QRectF pixels = caseFile->frontalFaceData().feature(outerLips).boundingRect();
            const SceneLock lock(setupView->viewDrawContext()->renderPanel()->scene);
            const std::shared_ptr<Scene> scene = lock.scene();
            const std::shared_ptr<Sprite> photo = scene ? scene->activeContentLayer()->primaryPhoto() : nullptr;
            if (photo) {
                photo->updateTransform();
                const auto inScene = [&](const QPointF &pixel) {
                    const Vector2 at = photo->mapToScene(
                        Vector2(float(pixel.x() - 0.5 * size.width()), float(pixel.y() - 0.5 * size.height())));
                    return QPointF(at.x, at.y);
                };
                detectedMouth = QRectF(inScene(pixels.topLeft()), inScene(pixels.bottomRight())).normalized();
            }
        }
        // The contour is moved and sized by its frame's handles (the page pans on a press anywhere else).
        const auto handleAt = [&](int index) -> std::optional<QPointF> {
            const SceneLock lock(setupView->viewDrawContext()->renderPanel()->scene);
            const std::shared_ptr<Scene> scene = lock.scene();
            const std::shared_ptr<Layer> manipulators = scene ? scene->activeContentLayer()->manipLayer() : nullptr;
            const auto frame = std::dynamic_pointer_cast<TransformManip>(
                manipulators && manipulators->childCount() > 0 ? manipulators->children().front() : nullptr);
            if (!frame || frame->handles().size() <= std::size_t(index))
                return std::nullopt;
            const Vector2 at = frame->handles()[std::size_t(index)]->position();
            return QPointF(at.x, at.y);
        };
        const auto drag = [&](const QPoint &from, const QPoint &to) {
            // The first move leaves the press-and-hold distance at once, as a hand starting a drag does.
            constexpr int steps = 12;
            int step = 1;
            while (step < steps && ((to - from) * step / steps).manhattanLength() < VelloxItem::pressAndHoldSlop)
                ++step;
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
            for (; step <= steps; ++step) {
                QTest::mouseMove(window, from + (to - from) * step / steps);
                if (!nextFrame())
                    return false;
            }
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
            return nextFrame() && nextFrame();
        };
        screenshot(QStringLiteral("FaceGeometry_%1_LipStep").arg(QLatin1String(GetParam().name)));
        if (detectedMouth) {
            // The template's lips are sized for a face filling the photo: a corner is pulled in toward the
            // opposite one until the frame is as wide as the mouth.
            const std::optional<QPointF> corner = handleAt(4);
            const std::optional<QPointF> opposite = handleAt(0);
            if (!corner || !opposite) {
                ADD_FAILURE() << "the lip contour shows no transform frame";
                return false;
            }
            const double share = detectedMouth->width() / std::max(1.0, corner->x() - opposite->x());
            if (!drag(windowOf(*corner), windowOf(*opposite + (*corner - *opposite) * share)))
                return false;
        }
        const std::optional<QPointF> moveHandle = handleAt(TransformManip::moveHandle);
        if (!moveHandle) {
            ADD_FAILURE() << "the lip contour shows no transform frame";
            return false;
        }
        const QPoint from = windowOf(*moveHandle);
        const QPoint to = detectedMouth
            ? from + windowOf(detectedMouth->center()) - windowOf(lipsMiddle())
            : from + QPoint(-int(setupView->width() * 0.12), int(setupView->height() * 0.08));
        if (!drag(from, to))
            return false;
        placedLips = lipsMiddle();
        return true;
    }

    QPointF startedLips;
    QPointF placedLips;
    // Where the case's landmarks put the mouth in the face set-up, when the case had any.
    std::optional<QRectF> detectedMouth;
};

TEST_P(DesignFaceGeometryTest, TheDesignStandsOnTheFaceAndMeasuresIt)
{
    const Photo &photo = GetParam();
    const QImage shown = shownPhoto(photo);
    if (shown.isNull())
        GTEST_SKIP() << "python3-skimage's sample images are missing";
    const QString file = photoFolder.filePath(QStringLiteral("frontal.jpg"));
    ASSERT_TRUE(portraits::writeOrientedJpeg(file, shown, photo.orientation));
    {
        // The camera's file shows upright at the shown size once its orientation is applied.
        QImageReader reader(file);
        reader.setAutoTransform(true);
        ASSERT_EQ(reader.read().size(), photo.shown);
    }
    const bool placedByHand = !photo.face || photo.placedByHand;
    if (placedByHand)
        atLastContourStep = [this] { return dragLipsToMouth(); };
    ASSERT_TRUE(openNewCaseInDesign("face@example.com", QStringLiteral("Ada"), QStringLiteral("Lovelace"), file));
    const FaceData &landmarks = documents->activeCaseFile()->frontalFaceData();

    if (!placedByHand) {
        // The case's landmarks are the detector's: a frontal face.
        ASSERT_TRUE(landmarks.hasFeature(jawLine) && landmarks.hasFeature(noseBridge) && landmarks.hasFeature(innerLips));
        // The midline stands on the levelled face's centre line: through its nose tip and its chin.
        const std::vector<QPointF> jaw = landmarksInScene(jawLine);
        const std::vector<QPointF> nose = landmarksInScene(noseBridge);
        ASSERT_GT(jaw.size(), std::size_t(chin));
        ASSERT_GT(nose.size(), std::size_t(noseTip));
        const double centre = (jaw[chin].x() + nose[noseTip].x()) / 2.0;
        EXPECT_TRUE(lmtest::waitFor([&] { return std::abs(midlineX().value_or(1e9) - centre) <= onLandmarks; }, 20000))
            << "midline " << midlineX().value_or(NAN) << ", nose tip " << nose[noseTip].x() << ", chin "
            << jaw[chin].x();
    } else {
        // The contours placed by hand are the case's landmarks now: the lips where the person left them.
        ASSERT_TRUE(landmarks.hasFeature(outerLips));
        EXPECT_GT(std::hypot(placedLips.x() - startedLips.x(), placedLips.y() - startedLips.y()), 20.0)
            << "the drag did not move the lip contour";
        const QRectF lips = boundsOf(landmarksInScene(outerLips));
        if (photo.face) {
            // The face was found but is too small to be set up from: the person put the lips on its mouth.
            ASSERT_TRUE(detectedMouth) << "the case holds no landmarks of the face";
            const QPointF mouth = detectedMouth->center();
            EXPECT_LT(std::hypot(placedLips.x() - mouth.x(), placedLips.y() - mouth.y()), 0.2 * detectedMouth->width())
                << "lips placed at " << placedLips.x() << "," << placedLips.y() << ", mouth at " << mouth.x() << ","
                << mouth.y();
            EXPECT_NEAR(lips.width(), detectedMouth->width(), 0.25 * detectedMouth->width());
        }
        EXPECT_NEAR(lips.center().x(), placedLips.x(), onLandmarks);
        EXPECT_NEAR(lips.center().y(), placedLips.y(), onLandmarks);
        EXPECT_TRUE(lmtest::waitFor(
            [&] { return std::abs(midlineX().value_or(1e9) - lips.center().x()) <= onLandmarks; }, 20000))
            << "midline " << midlineX().value_or(NAN) << ", lips' middle " << lips.center().x();
        // The template's teeth lie in the placed mouth, about as wide as it.
        ASSERT_TRUE(lmtest::waitFor([&] { return guideAcceptButton().has_value(); }, 20000))
            << "the template's guide never offered its accept button";
        std::vector<QPointF> all;
        for (const auto &[tag, outline] : teeth())
            all.insert(all.end(), outline.begin(), outline.end());
        const QRectF span = boundsOf(all);
        ASSERT_FALSE(span.isNull());
        EXPECT_TRUE(lips.adjusted(-0.2 * lips.width(), -lips.height(), 0.2 * lips.width(), lips.height())
                        .contains(span))
            << "teeth " << span.x() << "," << span.y() << " " << span.width() << "x" << span.height() << "; lips "
            << lips.x() << "," << lips.y() << " " << lips.width() << "x" << lips.height();
        EXPECT_LT(span.width(), 1.4 * lips.width());
    }

    // The guide is accepted with its button, as a person does before working on the teeth.
    ASSERT_TRUE(lmtest::waitFor([&] { return guideAcceptButton().has_value(); }, 20000));
    ASSERT_TRUE(endViewEase());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*guideAcceptButton()));
    ASSERT_TRUE(lmtest::waitFor([&] { return !guideAcceptButton().has_value(); }, 10000));

    if (!placedByHand) {
        // The mouth close up, as the editor draws it.
        const QRectF mouthBox = boundsOf(landmarksInScene(outerLips));
        QFuture<QImage> closeUp = view()->takeSnapshot(mouthBox.center(), QSize(800, 400),
            float(1.6 * mouthBox.width() / 800.0 / view()->viewDrawContext()->pixelScale), 1.0f);
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                view()->requestVelloxFrame();
                return closeUp.isFinished();
            },
            30000));
        ASSERT_TRUE(shelltest::saveScreenshot(
            closeUp.result(), QStringLiteral("FaceGeometry_%1_Mouth").arg(QLatin1String(photo.name))));
        // Every upper tooth's edge (the lowest point of its outline) lies on the guide's smile curve: the
        // premolars and molars follow it as the incisors do, rather than standing over it toward the
        // lips' corners.
        for (const auto &[tag, outline] : teeth()) {
            if (tag.size() != 2 || (tag[0] != QLatin1Char('1') && tag[0] != QLatin1Char('2')))
                continue;
            SCOPED_TRACE(tag.toStdString());
            const QPointF edge = *std::max_element(
                outline.begin(), outline.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
            const std::optional<double> curve = smileCurveYAt(edge.x());
            ASSERT_TRUE(curve) << "the guide has no smile curve";
            EXPECT_NEAR(edge.y(), *curve, onSmileCurve * boundsOf(outline).height())
                << "edge at " << edge.x() << "," << edge.y();
        }
        // The central incisors' edges stand in the lips' opening, clear of the lower lip's inner line.
        const std::vector<QPointF> opening = landmarksInScene(innerLips);
        ASSERT_GE(opening.size(), 7u);
        const double upperLip = opening[2].y();
        const double lowerLip = opening[6].y();
        for (const char *tag : { "11", "21" }) {
            SCOPED_TRACE(tag);
            const QRectF tooth = boundsOf(teeth().at(QString::fromLatin1(tag)));
            EXPECT_LT(tooth.bottom(), lowerLip - clearOfLowerLip * tooth.height())
                << "edge " << tooth.bottom() << ", lower lip " << lowerLip << ", tooth " << tooth.height();
            EXPECT_GT(tooth.bottom(), (upperLip + lowerLip) / 2.0);
        }
    }

    // Another template from Tooth Contours takes each tooth's place and size, whatever the photo's size.
    std::map<QString, QRectF> before;
    for (const auto &[tag, outline] : teeth())
        before[tag] = boundsOf(outline);
    ASSERT_TRUE(clickShown(QStringLiteral("toothContoursButton")));
    ASSERT_TRUE(waitPopup(QStringLiteral("templateBrowser")));
    ASSERT_TRUE(clickShown(QStringLiteral("template_Classic")));
    ASSERT_TRUE(waitShown(QStringLiteral("template_Oval"), 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("template_Oval")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("templateBrowser")); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    for (const auto &[tag, outline] : teeth()) {
        SCOPED_TRACE(tag.toStdString());
        if (!before.count(tag))
            continue;
        const QRectF now = boundsOf(outline);
        const QRectF was = before.at(tag);
        EXPECT_NEAR(now.width(), was.width(), 0.05 * was.width() + 0.5);
        EXPECT_NEAR(now.center().x(), was.center().x(), 0.5);
        EXPECT_NEAR(now.center().y(), was.center().y(), 0.5);
    }
    // The new central incisors fill their sections of the guide, which stands on the mouth.
    const std::vector<BoundingBox> sections = guideSections();
    for (const char *tag : { "11", "21" }) {
        SCOPED_TRACE(tag);
        const ToothBox section = toothBoxForTag(QString::fromLatin1(tag), sections);
        ASSERT_TRUE(section.found);
        const QRectF tooth = boundsOf(teeth().at(QString::fromLatin1(tag)));
        EXPECT_NEAR(tooth.width(), 2.0 * section.halfSize.x, 0.05 * tooth.width() + 0.5);
        EXPECT_NEAR(tooth.center().x(), section.center.x, 0.05 * tooth.width() + 0.5);
    }
    ASSERT_TRUE(screenshot(QStringLiteral("FaceGeometry_%1_Contours").arg(QLatin1String(photo.name))));

    // The central incisor picked inside its outline: the size panel shows its width, estimated by the face
    // (the photo's scale is not calibrated), or no width at all.
    const std::map<QString, std::vector<QPointF>> outlines = teeth();
    ASSERT_TRUE(outlines.count(QStringLiteral("11")));
    const QRectF incisor = boundsOf(outlines.at(QStringLiteral("11")));
    ASSERT_TRUE(endViewEase());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(incisor.center()));
    ASSERT_TRUE(waitShown(QStringLiteral("sizePanel"), 10000)) << "the click selected no tooth";
    const QString width = textOf(window, QStringLiteral("sizeWidthField"));
    bool isNumber = false;
    const double millimetres = QLocale().toDouble(width, &isNumber);
    if (isNumber) {
        EXPECT_GE(millimetres, narrowestIncisor) << width.toStdString();
        EXPECT_LE(millimetres, widestIncisor) << width.toStdString();
    } else {
        EXPECT_EQ(width, QStringLiteral("–"));
    }
    ASSERT_TRUE(screenshot(QStringLiteral("FaceGeometry_%1_Size").arg(QLatin1String(photo.name))));

    // The lip mask started from the lip row starts on the mouth's landmarks as the photo is turned.
    ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
    ASSERT_TRUE(lmtest::waitFor([&] { return maskOutline().size() >= 4; }, 10000));
    const std::vector<QPointF> mouth = landmarksInScene(landmarks.hasFeature(innerLips) ? innerLips : outerLips);
    ASSERT_FALSE(mouth.empty());
    const std::vector<QPointF> mask = maskOutline();
    double farthest = 0.0;
    for (const QPointF &point : mouth)
        farthest = std::max(farthest, distanceToOutline(point, mask));
    EXPECT_LE(farthest, onLandmarks) << "mask box " << boundsOf(mask).center().x() << "," << boundsOf(mask).center().y()
                                     << "; mouth " << boundsOf(mouth).center().x() << ","
                                     << boundsOf(mouth).center().y();
    ASSERT_TRUE(waitFrames(3));
    ASSERT_TRUE(screenshot(QStringLiteral("FaceGeometry_%1_LipMask").arg(QLatin1String(photo.name))));

    // Each step of the row changes what the view shows over the simulated teeth, with the window drawing
    // on its own and nothing else asking the view for a frame.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(pickMaterial(QStringLiteral("material_KOVA-SS7")));
    ASSERT_TRUE(waitFrames(3));
    QImage lastStep = viewShot();
    for (int step = 0; step < 3; ++step) {
        const QString before = textOf(window, QStringLiteral("lipMaskModeLabel"));
        SCOPED_TRACE("from " + before.toStdString());
        ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
        ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, QStringLiteral("lipMaskModeLabel")) != before; }, 10000));
        EXPECT_TRUE(lmtest::waitFor(
            [&] {
                window->update();
                return viewShot() != lastStep;
            },
            5000))
            << "the view still shows the step before";
        ASSERT_TRUE(waitFrames(3));
        lastStep = viewShot();
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, DesignFaceGeometryTest,
    ::testing::Values(Photo { "Mirrored512", QSize(512, 512), 1.0, QPointF(0.5, 0.5), 0.0, true },
        Photo { "Turned4LeftThird4032Exif8", QSize(4032, 3024), 0.62, QPointF(0.24, 0.46), 4.0, true, false, 1.0, 8 },
        Photo { "TurnedBack6DarkExif3", QSize(1600, 1200), 0.9, QPointF(0.55, 0.5), -6.0, false, false, 0.45, 3 },
        Photo { "SmallOffCentre3000Exif6", QSize(3000, 2000), 0.55, QPointF(0.68, 0.4), 3.0, false, false, 1.0, 6 },
        Photo { "Grey6000x4000Turned8Exif5", QSize(6000, 4000), 0.8, QPointF(0.5, 0.5), 8.0, false, true, 1.0, 5 },
        Photo { "NoFaceExif7", QSize(1200, 900), 1.0, QPointF(0.5, 0.5), 0.0, false, false, 1.0, 7, false },
        Photo { "UprightLow3024x4032Exif6", QSize(3024, 4032), 2.0, QPointF(0.66, 1.2), 0.0, false, false, 1.0, 6 },
        Photo { "UprightLow3024x4032", QSize(3024, 4032), 2.0, QPointF(0.66, 1.2), 0.0 },
        Photo { "MirroredTurned512", QSize(512, 512), 1.0, QPointF(0.5, 0.5), -5.0, true },
        Photo { "MirroredTurned3000Exif8", QSize(3000, 2000), 0.9, QPointF(0.45, 0.5), 4.0, true, false, 1.0, 8 },
        Photo { "MirroredTurned6000x4000", QSize(6000, 4000), 0.9, QPointF(0.5, 0.5), -3.0, true },
        Photo {
            "SmallLowLeft4032", QSize(4032, 3024), 0.4, QPointF(0.2, 0.76), 0.0, false, false, 1.0, 1, true, true }),
    [](const ::testing::TestParamInfo<Photo> &info) { return std::string(info.param.name); });

// A frontal photo replaced after the case was set up and designed: the new photo gets a set-up of its own,
// since the landmarks, rotation and midline of the photo before do not belong to it, and the design made
// before is moved onto the new face: its guide, its teeth and its lip mask.
class FrontalPhotoReplacementTest : public DesignFaceGeometryTest
{
protected:
    // The box of every tooth outline of the shown design.
    QRectF teethSpan() const
    {
        std::vector<QPointF> all;
        for (const auto &[tag, outline] : teeth())
            all.insert(all.end(), outline.begin(), outline.end());
        return boundsOf(all);
    }
};

TEST_P(FrontalPhotoReplacementTest, TheNewPhotoIsSetUpOnItsOwnFace)
{
    const Photo before { "Turned4Left", QSize(1600, 1200), 0.62, QPointF(0.3, 0.46), 4.0 };
    const Photo &photo = GetParam();
    const QImage first = shownPhoto(before);
    const QImage replacement = shownPhoto(photo);
    if (first.isNull() || replacement.isNull())
        GTEST_SKIP() << "python3-skimage's sample images are missing";
    const QString firstFile = photoFolder.filePath(QStringLiteral("frontal.jpg"));
    const QString replacementFile = photoFolder.filePath(QStringLiteral("replacement.jpg"));
    ASSERT_TRUE(portraits::writeOrientedJpeg(firstFile, first, before.orientation));
    ASSERT_TRUE(portraits::writeOrientedJpeg(replacementFile, replacement, photo.orientation));
    ASSERT_TRUE(openNewCaseInDesign("replace@example.com", QStringLiteral("Ada"), QStringLiteral("Lovelace"), firstFile));
    const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
    ASSERT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
    const float firstRotation = caseFile->calibrationInfo()->mainPhotoRotation();
    ASSERT_GT(std::abs(firstRotation), 2.0f) << "the first photo was not levelled";
    // The design on the first face has its teeth and its lip mask on that face's mouth.
    ASSERT_TRUE(lmtest::waitFor([&] { return guideAcceptButton().has_value(); }, 20000));
    const QRectF firstTeeth = teethSpan();
    ASSERT_FALSE(firstTeeth.isNull());
    ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
    ASSERT_TRUE(lmtest::waitFor([&] { return maskOutline().size() >= 4; }, 10000));
    const QPointF firstMask = boundsOf(maskOutline()).center();

    // Back in the gallery, the person puts the other photo into the frontal slot and goes on to the design.
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 30000));
    QSignalSpy imported(documents, &LMCaseDocumentController::photoImportDone);
    documents->importPhotoForActiveCase(RequiredFrontal, replacementFile);
    ASSERT_TRUE(lmtest::waitFor([&] { return imported.count() == 1; }, 60000));
    if (!photo.face)
        atLastContourStep = [this] { return dragLipsToMouth(); };
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows("designPage") || shows("faceSetupPage"); }, 30000));
    ASSERT_TRUE(shows(QStringLiteral("faceSetupPage"))) << "the new photo went to the design without a set-up";
    QQuickItem *setupPage = findItem(window, QStringLiteral("faceSetupPage"));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return setupPage->property("sceneShown").toBool() && !setupPage->property("busy").toBool(); }, 60000));
    ASSERT_TRUE(screenshot(QStringLiteral("FrontalPhotoReplaced_%1_SetUp").arg(QLatin1String(photo.name))));
    ASSERT_TRUE(passFaceSetup());
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("designPage")) && designShown(); }, 60000));
    ASSERT_TRUE(endViewEase());
    EXPECT_EQ(caseFile->sceneIds().size(), 1) << "the design was replaced by a new one";

    // The design made before stands on the new face: its midline on the set-up's, its teeth and its lip
    // mask in the new mouth, away from where they stood on the first face.
    const QRectF lips = boundsOf(landmarksInScene(outerLips));
    ASSERT_FALSE(lips.isNull());
    ASSERT_TRUE(caseFile->calibrationInfo()->isMidlineSet());
    EXPECT_NEAR(midlineX().value_or(1e9), caseFile->calibrationInfo()->midlineX(), onLandmarks);
    const QRectF nowTeeth = teethSpan();
    EXPECT_TRUE(
        lips.adjusted(-0.2 * lips.width(), -lips.height(), 0.2 * lips.width(), lips.height()).contains(nowTeeth))
        << "teeth " << nowTeeth.x() << "," << nowTeeth.y() << " " << nowTeeth.width() << "x" << nowTeeth.height()
        << "; lips " << lips.x() << "," << lips.y() << " " << lips.width() << "x" << lips.height();
    EXPECT_LT(nowTeeth.width(), 1.4 * lips.width());
    EXPECT_GT(nowTeeth.width(), 0.5 * lips.width());
    const QPointF nowMask = boundsOf(maskOutline()).center();
    EXPECT_LT(std::hypot(nowMask.x() - lips.center().x(), nowMask.y() - lips.center().y()), 0.25 * lips.width())
        << "mask at " << nowMask.x() << "," << nowMask.y() << " (on the first face " << firstMask.x() << ","
        << firstMask.y() << "); lips at " << lips.center().x() << "," << lips.center().y();
    EXPECT_GT(std::hypot(nowTeeth.center().x() - firstTeeth.center().x(), nowTeeth.center().y() - firstTeeth.center().y()),
        0.5 * lips.width())
        << "the new face's mouth lies where the first one's did: the photos do not tell the move";
    EXPECT_FALSE(caseFile->isDesignOnEarlierFrontal(design()->currentSceneId()));

    const FaceData &landmarks = caseFile->frontalFaceData();
    const float rotation = caseFile->calibrationInfo()->mainPhotoRotation();
    if (photo.face) {
        // The case's landmarks are the new photo's: its eyes lie in the square the portrait was drawn in.
        constexpr int firstEye = 5;
        constexpr int secondEye = 6;
        ASSERT_TRUE(landmarks.hasFeature(firstEye) && landmarks.hasFeature(secondEye));
        const QPointF eyes = (landmarks.feature(firstEye).center() + landmarks.feature(secondEye).center()) / 2.0;
        const double side = photo.side * photo.shown.height();
        const QPointF portrait((photo.mirrored ? 1.0 - photo.middle.x() : photo.middle.x()) * photo.shown.width(),
            photo.middle.y() * photo.shown.height());
        EXPECT_LT(std::abs(eyes.x() - portrait.x()), side / 2) << "eyes at " << eyes.x() << "," << eyes.y();
        EXPECT_LT(std::abs(eyes.y() - portrait.y()), side / 2) << "eyes at " << eyes.x() << "," << eyes.y();
        // The design levels the new face, not the one before.
        const QRectF left = boundsOf(landmarksInScene(firstEye));
        const QRectF right = boundsOf(landmarksInScene(secondEye));
        EXPECT_NEAR(left.center().y(), right.center().y(), onLandmarks)
            << "rotation " << rotation << ", the photo before's " << firstRotation;
        EXPECT_GT(std::abs(rotation - firstRotation), 2.0f);
        // The set-up's midline stands on the new face's centre line.
        const std::vector<QPointF> jaw = landmarksInScene(jawLine);
        const std::vector<QPointF> nose = landmarksInScene(noseBridge);
        ASSERT_GT(jaw.size(), std::size_t(chin));
        ASSERT_GT(nose.size(), std::size_t(noseTip));
        ASSERT_TRUE(caseFile->calibrationInfo()->isMidlineSet());
        EXPECT_NEAR(caseFile->calibrationInfo()->midlineX(), (jaw[chin].x() + nose[noseTip].x()) / 2.0, onLandmarks);
    } else {
        // No face to find: the contours were placed by hand, and nothing of the face before is left.
        EXPECT_GT(std::hypot(placedLips.x() - startedLips.x(), placedLips.y() - startedLips.y()), 20.0)
            << "the contour wizard did not run";
        EXPECT_TRUE(landmarks.hasFeature(outerLips));
        EXPECT_FALSE(landmarks.hasFeature(jawLine));
        EXPECT_FLOAT_EQ(rotation, 0.0f);
    }
    ASSERT_TRUE(waitFrames(3));
    ASSERT_TRUE(screenshot(QStringLiteral("FrontalPhotoReplaced_%1_Design").arg(QLatin1String(photo.name))));
}

INSTANTIATE_TEST_SUITE_P(Replacements, FrontalPhotoReplacementTest,
    ::testing::Values(Photo { "TurnedBack6Right", QSize(1600, 1200), 0.62, QPointF(0.7, 0.5), -6.0 },
        Photo { "MirroredOffCentre3000Exif6", QSize(3000, 2000), 0.55, QPointF(0.32, 0.4), 3.0, true, false, 1.0, 6 },
        Photo { "NoFaceExif7", QSize(1200, 900), 1.0, QPointF(0.5, 0.5), 0.0, false, false, 1.0, 7, false }),
    [](const ::testing::TestParamInfo<Photo> &info) { return std::string(info.param.name); });

// The teeth a person shapes the lip mask around: with the simulation on, the lip row's first tap starts
// the mask's editing, and each simulated tooth in the mouth's opening still shows as it did before, rather
// than the bare photo under it.
class LipMaskEditingTest : public DesignFaceGeometryTest
{
protected:
    // The mean colour of a small square of a view shot about a window point.
    QColor meanAround(const QImage &shot, const QPoint &windowPoint) const
    {
        const QPoint origin = view()->mapToScene(QPointF(0, 0)).toPoint();
        const qreal ratio = shot.devicePixelRatio();
        const QPoint at = ((windowPoint - origin) * ratio);
        constexpr int half = 2;
        int r = 0, g = 0, b = 0, n = 0;
        for (int y = at.y() - half; y <= at.y() + half; ++y) {
            for (int x = at.x() - half; x <= at.x() + half; ++x) {
                if (!shot.valid(x, y))
                    continue;
                const QRgb p = shot.pixel(x, y);
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
                ++n;
            }
        }
        return n ? QColor(r / n, g / n, b / n) : QColor();
    }

    static double colourDistance(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }

    static bool insideOutline(const QPointF &p, const std::vector<QPointF> &outline)
    {
        bool in = false;
        for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            const QPointF &a = outline[i];
            const QPointF &c = outline[j];
            if ((a.y() > p.y()) != (c.y() > p.y())
                && p.x() < (c.x() - a.x()) * (p.y() - a.y()) / (c.y() - a.y()) + a.x())
                in = !in;
        }
        return in;
    }
};

TEST_P(LipMaskEditingTest, TheSimulatedTeethShowWhileTheLipMaskIsEdited)
{
    const Photo &photo = GetParam();
    const QImage shown = shownPhoto(photo);
    if (shown.isNull())
        GTEST_SKIP() << "python3-skimage's sample images are missing";
    const QString file = photoFolder.filePath(QStringLiteral("frontal.jpg"));
    ASSERT_TRUE(portraits::writeOrientedJpeg(file, shown, photo.orientation));
    ASSERT_TRUE(openNewCaseInDesign("mask@example.com", QStringLiteral("Ada"), QStringLiteral("Lovelace"), file));
    ASSERT_TRUE(lmtest::waitFor([&] { return guideAcceptButton().has_value(); }, 20000));
    ASSERT_TRUE(endViewEase());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*guideAcceptButton()));
    ASSERT_TRUE(lmtest::waitFor([&] { return !guideAcceptButton().has_value(); }, 10000));

    // As a person shapes a mask: the mouth dragged to the view's middle with the right button, then zoomed in.
    const QRectF lips = boundsOf(landmarksInScene(outerLips));
    ASSERT_FALSE(lips.isNull());
    const QPoint mouthOnScreen = windowPointOfScene(lips.center());
    const QPoint middle = viewPoint(0.5, 0.5);
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, mouthOnScreen);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(window, mouthOnScreen + (middle - mouthOnScreen) * step / 8);
    QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, middle);
    ASSERT_TRUE(waitFrames(2));
    for (int step = 0; step < 6; ++step)
        key(Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(endViewEase());

    // The photo under the teeth, then the simulated teeth over it.
    ASSERT_TRUE(waitFrames(3));
    const QImage bare = viewShot();
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(endViewEase() && waitFrames(3));
    const QImage simulated = viewShot();

    // Each way into the editing, from the simulation: the lip row's tap (a first one draws the mask) and the
    // tool row's Lip Mask. While editing, each simulated tooth in the mask's opening looks as it does once
    // the editing is accepted and the mask is on: the editor adds its outline and handles, and takes no
    // tooth away.
    struct Entry
    {
        const char *name;
        const char *toolBefore; // the tool row's button chosen before
        const char *button;
    };
    const Entry entries[] = {
        { "LipRow", "toolButton4", "lipMaskRow" },
        { "ToolRow", "toolButton4", "toolButton5" },
        { "LipRowAfterSelecting", "toolButton0", "lipMaskRow" },
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(clickShown(QString::fromLatin1(entry.toolBefore)));
        ASSERT_TRUE(waitFrames(2));
        // The lip row steps a drawn mask through its modes, to the editing after Off.
        for (int tap = 0; tap < 4 && design()->lipMaskMode() != LMViewControllerBase::LipMaskEditing; ++tap) {
            const int mode = design()->lipMaskMode();
            ASSERT_TRUE(clickShown(QString::fromLatin1(entry.button)));
            ASSERT_TRUE(lmtest::waitFor([&] { return design()->lipMaskMode() != mode; }, 10000));
        }
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                return design()->lipMaskMode() == LMViewControllerBase::LipMaskEditing && maskOutline().size() >= 4;
            },
            10000));
        ASSERT_TRUE(endViewEase() && waitFrames(3));
        const QImage editing = viewShot();
        ASSERT_TRUE(screenshot(
            QStringLiteral("LipMaskEditing_%1_%2").arg(QLatin1String(photo.name), QLatin1String(entry.name))));
        // Accepted with the lip row, the mask is on.
        ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
        ASSERT_TRUE(lmtest::waitFor([&] { return design()->lipMaskMode() == LMViewControllerBase::LipMaskOn; }, 10000));
        ASSERT_TRUE(endViewEase() && waitFrames(3));
        const QImage masked = viewShot();

        const std::vector<QPointF> mask = maskOutline();
        std::vector<QPointF> maskOnScreen;
        for (const QPointF &point : mask)
            maskOnScreen.push_back(windowPointOfScene(point));
        int checked = 0;
        for (const auto &[tag, outline] : teeth()) {
            const QPointF middle = boundsOf(outline).center();
            const QPoint at = windowPointOfScene(middle);
            // Away from the mask's outline and handles, which the editor draws over the teeth.
            if (!insideOutline(middle, mask) || distanceToOutline(QPointF(at), maskOnScreen) < 9.0)
                continue;
            const QColor teeth = meanAround(simulated, at);
            if (colourDistance(teeth, meanAround(bare, at)) < 24.0)
                continue; // the simulation left this tooth's middle much as the photo has it
            SCOPED_TRACE(tag.toStdString());
            ++checked;
            const QColor on = meanAround(masked, at);
            const QColor now = meanAround(editing, at);
            EXPECT_LT(colourDistance(now, on), 15.0)
                << "with the mask on " << on.name().toStdString() << ", while editing " << now.name().toStdString()
                << ", simulated " << teeth.name().toStdString();
        }
        EXPECT_GE(checked, 2) << "too few simulated teeth stood in the mask's opening to compare";
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, LipMaskEditingTest,
    ::testing::Values(Photo { "Astronaut512", QSize(512, 512), 1.0, QPointF(0.5, 0.5), 0.0 },
        Photo {
            "Turned5OffCentre4032x3024Exif6", QSize(4032, 3024), 0.7, QPointF(0.4, 0.5), 5.0, false, false, 1.0, 6 },
        Photo { "MirroredTurnedBack4Exif8", QSize(3000, 2000), 0.8, QPointF(0.6, 0.5), -4.0, true, false, 1.0, 8 }),
    [](const ::testing::TestParamInfo<Photo> &info) { return std::string(info.param.name); });

// The set-up a replaced frontal photo waits for is kept with the case: closed and opened again after a
// restart, the case still asks for it before its design; once it is done, the case opens on its design.
class FaceSetupDueTest : public designtest::DesignPageFixture
{
protected:
    // Closes the open case in the gallery and opens it again from its card; false when it did not open.
    bool closeAndReopen(const QString &name)
    {
        if (!shows(QStringLiteral("galleryPage")) && !clickShown(QStringLiteral("backButton")))
            return false;
        if (!lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 30000)
            || !clickShown(QStringLiteral("closeCaseButton"))
            || !lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000))
            return false;
        return reopen(name);
    }

    bool reopen(const QString &name)
    {
        QQuickItem *found = nullptr;
        if (!lmtest::waitFor(
                [&] {
                    found = card(name);
                    return isShown(window, found) && isPlaced(found);
                },
                30000))
            return false;
        doubleClick(window, found);
        return lmtest::waitFor([&] { return documents->hasActiveCase() && !shows(QStringLiteral("galleryPage")); }, 60000)
            && lmtest::waitFor([&] { return shows("designPage") || shows("faceSetupPage"); }, 30000);
    }
};

TEST_F(FaceSetupDueTest, TheSetUpOfAReplacedPhotoIsAskedForUntilItIsDone)
{
    const QString name = QStringLiteral("Bea Young");
    ASSERT_TRUE(openNewCaseInDesign("due@example.com", QStringLiteral("Bea"), QStringLiteral("Young")));
    const QString replacementFile = photoFolder.filePath(QStringLiteral("replacement.jpg"));
    ASSERT_TRUE(frontalPhoto().mirrored(true, false).save(replacementFile, "JPEG", 92));
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 30000));
    QSignalSpy imported(documents, &LMCaseDocumentController::photoImportDone);
    documents->importPhotoForActiveCase(RequiredFrontal, replacementFile);
    ASSERT_TRUE(lmtest::waitFor([&] { return imported.count() == 1; }, 60000));
    ASSERT_TRUE(documents->activeCaseFile()->faceSetupDue());

    // Closed without the set-up, and the program started again.
    ASSERT_TRUE(clickShown(QStringLiteral("closeCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000));
    window = nullptr;
    program.reset();
    ASSERT_TRUE(startProgram());
    // The program signs the person in again by itself, with the session it kept.
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 30000));
    documents = program->controller()->documentController();
    ASSERT_TRUE(reopen(name));
    EXPECT_TRUE(shows(QStringLiteral("faceSetupPage"))) << "the case went to its design without the set-up";
    ASSERT_TRUE(screenshot(QStringLiteral("FaceSetupDue_AfterRestart")));

    // Done now: the case opens on its design from then on.
    ASSERT_TRUE(shows(QStringLiteral("faceSetupPage")));
    ASSERT_TRUE(passFaceSetup());
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("designPage")) && designShown(); }, 60000));
    EXPECT_FALSE(documents->activeCaseFile()->faceSetupDue());
    ASSERT_TRUE(closeAndReopen(name));
    EXPECT_TRUE(shows(QStringLiteral("designPage"))) << "the case asked for a set-up already done";
    ASSERT_TRUE(screenshot(QStringLiteral("FaceSetupDue_Done")));
}

} // namespace
