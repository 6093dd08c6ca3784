// Where a design's proportion guide goes on its frontal photo: from the mouth and the nose of the face
// landmarks carried through the photo as the design draws it, or in the middle of a photo without a face.
#include "screens/design/face/FaceGuidePlacement.h"

#include "gpu/Texture2D.h"
#include "render/Sprite.h"
#include "screens/base/LMFeatureDetectorController.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

using LibVellox::Sprite;

namespace {

// A photo sprite of that size (scene units), centred on the scene's origin, turned by the angle.
std::shared_ptr<Sprite> photoOf(int width, int height, float angle = 0.0f)
{
    auto photo = std::make_shared<Sprite>();
    photo->setTexture(std::make_shared<Texture2D>(0u, width, height, nullptr, nullptr, false, QByteArray()));
    photo->setAngle(angle);
    return photo;
}

FaceData::Feature feature(int type, std::initializer_list<QPoint> points)
{
    FaceData::Feature made;
    made.setType(type);
    for (const QPoint &point : points)
        made.appendPoint(point);
    return made;
}

// A mouth in the photo's centred frame: the inner lips from x -40 to 40 between y 100 (upper, point 2) and
// 120 (lower, point 6), the outer lips around them, a nose base whose point 3 lies at x = edge and point 1
// as far to the other side (otherEdge to it when that is given), a jaw centred on x 0; each scaled by k,
// then moved by dx k to the side.
FaceData face(int edge, int k = 1, bool withNose = true, int dx = 0, std::optional<int> otherEdge = std::nullopt)
{
    QMap<int, FaceData::Feature> features;
    features.insert(LMFeatureDetectorController::InnerLips,
        feature(LMFeatureDetectorController::InnerLips,
            { QPoint(-40, 110) * k, QPoint(-20, 102) * k, QPoint(0, 100) * k, QPoint(20, 102) * k, QPoint(40, 110) * k,
                QPoint(20, 118) * k, QPoint(0, 120) * k, QPoint(-20, 118) * k }));
    features.insert(LMFeatureDetectorController::OuterLips,
        feature(LMFeatureDetectorController::OuterLips, { QPoint(-50, 110) * k, QPoint(0, 90) * k, QPoint(50, 110) * k,
                                                            QPoint(0, 135) * k }));
    if (withNose) {
        features.insert(LMFeatureDetectorController::NoseBase,
            feature(LMFeatureDetectorController::NoseBase,
                { QPoint(-15, 60) * k, QPoint(-otherEdge.value_or(edge), 62) * k, QPoint(0, 64) * k, QPoint(edge, 62) * k,
                    QPoint(15, 60) * k }));
    }
    features.insert(LMFeatureDetectorController::JawLine,
        feature(LMFeatureDetectorController::JawLine, { QPoint(-90, 0) * k, QPoint(0, 200) * k, QPoint(90, 0) * k }));
    for (FaceData::Feature &each : features) {
        for (QPoint &point : each.points())
            point += QPoint(dx * k, 0);
    }
    FaceData data;
    data.setFeatures(features);
    return data;
}

} // namespace

TEST(FaceGuidePlacementTest, TheGuideSitsOnTheMouthAtAnySize)
{
    // The base point (the incisors' edges) is the middle of the lips' opening lowered by a quarter of the inner
    // lips' height, (0, 115) in the photo, above the lower lip's line at 120; the nose base's edge 8 off the
    // midline makes the central incisors 10 wide.
    for (const int scale : { 1, 8 }) {
        SCOPED_TRACE(scale);
        const std::optional<FaceGuideTarget> target
            = faceGuideTarget(face(8, scale), *photoOf(512 * scale, 512 * scale), std::nullopt);
        ASSERT_TRUE(target);
        EXPECT_NEAR(target->basePos, 115.0f * scale, 1e-3f * scale);
        EXPECT_NEAR(target->midlineX, 0.0f, 1e-3f * scale);
        EXPECT_NEAR(target->centralWidth, 10.0f * scale, 1e-3f * scale);
        EXPECT_NEAR(target->guideLength, 12.5f * scale, 1e-3f * scale);
    }
}

TEST(FaceGuidePlacementTest, AGuideOnATurnedPhotoIsTheGuideOfTheTurnedFace)
{
    // The landmarks belong to the photo as it was taken; the design draws the photo turned by the face
    // set-up. Turning the photo places the guide as turning the face on an upright photo would.
    const float angle = -0.2f;
    const QPointF turned = photoPointToScene(*photoOf(512, 512, angle), QPointF(100, 0));
    EXPECT_NEAR(turned.x(), 100 * std::cos(angle), 1e-3);
    EXPECT_NEAR(turned.y(), 100 * std::sin(angle), 1e-3);

    // A face to the side of the photo's middle, where turning the photo moves its mouth up or down.
    const int scale = 4;
    const int aside = 150;
    FaceData turnedFace = face(8, scale, true, aside);
    for (int index = 0; index < turnedFace.featureCount(); ++index) {
        for (QPoint &point : turnedFace.featureAt(index).points()) {
            const double x = point.x() * std::cos(angle) - point.y() * std::sin(angle);
            const double y = point.x() * std::sin(angle) + point.y() * std::cos(angle);
            point = QPoint(int(std::lround(x)), int(std::lround(y)));
        }
    }
    const std::optional<FaceGuideTarget> onTurnedPhoto
        = faceGuideTarget(face(8, scale, true, aside), *photoOf(512 * scale, 512 * scale, angle), std::nullopt);
    const std::optional<FaceGuideTarget> ofTurnedFace
        = faceGuideTarget(turnedFace, *photoOf(512 * scale, 512 * scale), std::nullopt);
    ASSERT_TRUE(onTurnedPhoto && ofTurnedFace);
    EXPECT_NEAR(onTurnedPhoto->basePos, ofTurnedFace->basePos, 1.5f);
    EXPECT_NEAR(onTurnedPhoto->midlineX, ofTurnedFace->midlineX, 1.5f);
    EXPECT_NEAR(onTurnedPhoto->centralWidth, ofTurnedFace->centralWidth, 1.5f);
    // And not where the upright photo's mouth would be.
    const std::optional<FaceGuideTarget> upright
        = faceGuideTarget(face(8, scale, true, aside), *photoOf(512 * scale, 512 * scale), std::nullopt);
    ASSERT_TRUE(upright);
    EXPECT_GT(std::abs(onTurnedPhoto->basePos - upright->basePos), 50.0f);
}

TEST(FaceGuidePlacementTest, TheCentralIncisorsStayWithinWhatTheMouthAllows)
{
    // The mouth's inner lips are 80 wide: central incisors between a twelfth and a third of that.
    struct Case
    {
        const char *name;
        int edge;
        bool withNose;
        float centralWidth;
    };
    const Case cases[] = {
        { "the nose base's edge on the midline", 0, true, 80.0f / 12.0f },
        { "the nose base's edge far out", 60, true, 80.0f / 3.0f },
        { "no nose base: the edge from the mouth's width", 0, false, float(80 * double(0.6f) * 0.5 * double(0.3f)) * 1.25f },
    };
    const std::shared_ptr<Sprite> photo = photoOf(512, 512);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FaceGuideTarget> target = faceGuideTarget(face(c.edge, 1, c.withNose), *photo, std::nullopt);
        ASSERT_TRUE(target);
        EXPECT_NEAR(target->centralWidth, c.centralWidth, 1e-3f);
    }

    // The midline the face set-up stored wins over the jaw's middle.
    const std::optional<FaceGuideTarget> stored = faceGuideTarget(face(8), *photo, 30.0f);
    ASSERT_TRUE(stored);
    EXPECT_FLOAT_EQ(stored->midlineX, 30.0f);
}

// The face's mirror image as the detector marks it: each point across the photo's middle, each feature
// numbered again from its own first point on the photo's left (the outline's far corner, or the line's
// far end, becomes its first point).
FaceData mirrored(FaceData face)
{
    // The index of the point each feature's numbering turns about: the right corner of the lips' outlines,
    // the last point of an open line.
    const std::map<int, int> turningPoint { { LMFeatureDetectorController::InnerLips, 4 },
        { LMFeatureDetectorController::OuterLips, 2 } };
    QMap<int, FaceData::Feature> features;
    for (int index = 0; index < face.featureCount(); ++index) {
        const FaceData::Feature &each = face.featureAt(index);
        const QList<QPoint> &points = each.points();
        const int n = int(points.size());
        const auto turn = turningPoint.find(each.type());
        const int about = turn != turningPoint.end() ? turn->second : n - 1;
        FaceData::Feature made = feature(each.type(), {});
        for (int i = 0; i < n; ++i) {
            const QPoint &from = points.at(((about - i) % n + n) % n);
            made.appendPoint(QPoint(-from.x(), from.y()));
        }
        features.insert(each.type(), made);
    }
    FaceData data;
    data.setFeatures(features);
    return data;
}

TEST(FaceGuidePlacementTest, AFaceAndItsMirrorImageGetTheSameGuide)
{
    // A face turned a little in the photo has its nostrils unevenly off the midline (the nose base's point 1
    // lies 8 to the left of it, point 3 the edge to the right): the mirrored photo's face is the same face,
    // and its teeth are as wide.
    const std::shared_ptr<Sprite> photo = photoOf(512, 512);
    for (const int edge : { 11, 5, 8 }) {
        SCOPED_TRACE(edge);
        const FaceData face = ::face(edge, 4, true, 0, 8);
        const std::optional<FaceGuideTarget> asTaken = faceGuideTarget(face, *photo, std::nullopt);
        const std::optional<FaceGuideTarget> inTheMirror = faceGuideTarget(mirrored(face), *photo, std::nullopt);
        ASSERT_TRUE(asTaken && inTheMirror);
        EXPECT_NEAR(inTheMirror->centralWidth, asTaken->centralWidth, 1e-3f);
        EXPECT_NEAR(inTheMirror->guideLength, asTaken->guideLength, 1e-3f);
        EXPECT_NEAR(inTheMirror->basePos, asTaken->basePos, 1e-3f);
        EXPECT_NEAR(inTheMirror->midlineX, -asTaken->midlineX, 1e-3f);
    }
}

TEST(FaceGuidePlacementTest, WithoutAMouthTheGuideTakesThePhotosMiddleSizedToThePhoto)
{
    FaceData noMouth = face(8);
    QMap<int, FaceData::Feature> features;
    features.insert(LMFeatureDetectorController::NoseBase, noMouth.feature(LMFeatureDetectorController::NoseBase));
    noMouth.setFeatures(features);
    const std::shared_ptr<Sprite> photo = photoOf(1600, 1200);
    EXPECT_FALSE(faceGuideTarget(noMouth, *photo, std::nullopt));
    EXPECT_FALSE(faceGuideTarget(FaceData(), *photo, std::nullopt));

    for (const int width : { 512, 6000 }) {
        SCOPED_TRACE(width);
        const std::optional<FaceGuideTarget> target = photoGuideTarget(*photoOf(width, width * 2 / 3), std::nullopt);
        ASSERT_TRUE(target);
        EXPECT_FLOAT_EQ(target->centralWidth, width / 16.0f);
        EXPECT_FLOAT_EQ(target->midlineX, 0.0f);
        // The upper teeth, hanging above the base, have their middle in the photo's middle.
        EXPECT_FLOAT_EQ(target->basePos - 0.5f * target->guideLength, 0.0f);
    }
    EXPECT_FALSE(photoGuideTarget(*std::make_shared<Sprite>(), std::nullopt)) << "a photo without a size";
}

// The face's centre line is taken on the photo as the design shows it, through the nose tip and the chin:
// a turned face's jaw box has its middle off that line.
TEST(FaceGuidePlacementTest, TheMidlineRunsThroughTheNoseTipAndTheChinOfTheTurnedPhoto)
{
    // A jaw of 17 points whose chin (point 8) and nose tip (bridge point 3) lie on x = 30, its sides
    // uneven, as a face turned in the photo has them.
    QList<QPoint> jaw;
    for (int i = 0; i < 17; ++i)
        jaw.append(QPoint(i < 8 ? -120 + i * 10 : (i == 8 ? 30 : 40 + (i - 8) * 25), i <= 8 ? i * 25 : (16 - i) * 25));
    const FaceData::Feature bridge
        = feature(LMFeatureDetectorController::NoseBridge, { QPoint(30, -60), QPoint(30, -40), QPoint(30, -20), QPoint(30, 0) });
    const struct
    {
        const char *name;
        bool withNose;
        float angle;
    } cases[] = { { "upright", true, 0.0f }, { "turned 4 degrees", true, 0.07f }, { "turned -6 degrees", true, -0.105f },
        { "without a nose, turned", false, 0.07f } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, FaceData::Feature> features;
        FaceData::Feature jawLine = feature(LMFeatureDetectorController::JawLine, {});
        jawLine.points() = jaw;
        features.insert(LMFeatureDetectorController::JawLine, jawLine);
        if (c.withNose)
            features.insert(LMFeatureDetectorController::NoseBridge, bridge);
        FaceData landmarks;
        landmarks.setFeatures(features);
        const std::shared_ptr<Sprite> photo = photoOf(512, 512, c.angle);
        const auto toScene = [&](const QPointF &point) { return photoPointToScene(*photo, point); };
        const std::optional<double> centre = LMFeatureDetectorController::centreLineX(landmarks, toScene);
        ASSERT_TRUE(centre);
        if (c.withNose) {
            EXPECT_NEAR(*centre, (toScene(QPointF(30, 0)).x() + toScene(QPointF(30, 200)).x()) / 2.0, 1e-3);
        } else {
            double low = qInf();
            double high = -qInf();
            for (const QPoint &point : jaw) {
                low = std::min(low, toScene(QPointF(point)).x());
                high = std::max(high, toScene(QPointF(point)).x());
            }
            EXPECT_NEAR(*centre, (low + high) / 2.0, 1e-3);
        }
        // The guide of a design without a stored midline follows the same line.
        features.insert(LMFeatureDetectorController::InnerLips, face(8).feature(LMFeatureDetectorController::InnerLips));
        landmarks.setFeatures(features);
        const std::optional<FaceGuideTarget> target = faceGuideTarget(landmarks, *photo, std::nullopt);
        ASSERT_TRUE(target);
        EXPECT_NEAR(target->midlineX, *centre, 1e-3);
    }
    EXPECT_FALSE(LMFeatureDetectorController::centreLineX(FaceData(), [](const QPointF &p) { return p; }));
}

// An uncalibrated photo's sizes follow the face, whatever the photo's pixels: the eyes, else the lips.
TEST(FaceGuidePlacementTest, TheFaceGivesTheEstimatedScaleAtAnyPhotoSize)
{
    const auto eyes = [](int k) {
        QMap<int, FaceData::Feature> features;
        features.insert(LMFeatureDetectorController::FirstEye,
            feature(LMFeatureDetectorController::FirstEye, { QPoint(-70, -100) * k, QPoint(-50, -100) * k }));
        features.insert(LMFeatureDetectorController::SecondEye,
            feature(LMFeatureDetectorController::SecondEye, { QPoint(50, -100) * k, QPoint(70, -100) * k }));
        return features;
    };
    for (const int k : { 1, 12 }) {
        SCOPED_TRACE(k);
        // Eye centres 120 k apart: 63 mm.
        FaceData withEyes;
        withEyes.setFeatures(eyes(k));
        EXPECT_NEAR(faceMillimetresPerUnit(withEyes, *photoOf(512 * k, 512 * k, 0.07f)), 63.0 / (120.0 * k), 1e-6);
        // The outer lips alone, 100 k wide: 52 mm.
        FaceData lipsOnly;
        QMap<int, FaceData::Feature> lips;
        lips.insert(LMFeatureDetectorController::OuterLips, face(8, k).feature(LMFeatureDetectorController::OuterLips));
        lipsOnly.setFeatures(lips);
        EXPECT_NEAR(faceMillimetresPerUnit(lipsOnly, *photoOf(512 * k, 512 * k)), 52.0 / (100.0 * k), 1e-6);
    }
    // Without a face there is no estimate.
    EXPECT_EQ(faceMillimetresPerUnit(FaceData(), *photoOf(512, 512)), 0.0f);
}
