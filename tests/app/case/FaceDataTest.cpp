/*
 * Checks how FaceData keeps a face rectangle, numbered features, a head rotation and a face flag,
 * and how these pass through its JSON. The helpers above the tests build features and faces, parse
 * written text and read text into a new object. Rules with many inputs are tables of rows, run in
 * a loop whose trace names the failing row. The remaining tests cover moving the data, the
 * full-face check, access out of range and copying. Limits of the int range and NaN are checked
 * because points are held as integers while the inputs are floating point.
 */
#include "case/FaceData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using Points = QList<QPoint>;

// Parsing the written text lets tests compare members as JSON values, independent of member order
// and spacing.
QJsonObject jsonOf(const FaceData &data)
{
    return QJsonDocument::fromJson(data.toJson()).object();
}

// Starts from a new object because fromJson adds to what is already there; a member absent from
// the text therefore shows its default.
FaceData read(const char *json)
{
    FaceData data;
    data.fromJson(json);
    return data;
}

// The type is stored in the feature as well as being its key in the map, so callers here pass the
// same number for both.
FaceData::Feature featureOf(int type, const Points &points)
{
    FaceData::Feature feature;
    feature.setType(type);
    feature.points() = points;
    return feature;
}

// Eyes 100 apart at y 300 in a 1000 x 800 image, the outer lips below them, a 500 x 500 face.
FaceData frontalFace()
{
    FaceData data;
    data.setFaceRect(QRectF(250, 100, 500, 500));
    // The centres follow from the point pairs: x (390 + 410) / 2 = 400 and y (290 + 310) / 2 = 300
    // for feature 5, (500, 300) for feature 6 and (450, 510) for feature 7.
    data.setFeatures({
        { 5, featureOf(5, { { 390, 290 }, { 410, 310 } }) },
        { 6, featureOf(6, { { 490, 290 }, { 510, 310 } }) },
        { 7, featureOf(7, { { 420, 500 }, { 480, 520 } }) },
    });
    return data;
}

} // namespace

TEST(FaceDataTest, NewObjectIsEmptyAndWritesZeros)
{
    const FaceData data;
    EXPECT_TRUE(data.isEmpty());
    const QJsonObject object = jsonOf(data);
    EXPECT_EQ(object.value("face_rect"),
        QJsonArray({ QJsonArray { 0, 0 }, QJsonArray { 0, 0 }, QJsonArray { 0, 0 }, QJsonArray { 0, 0 } }));
    EXPECT_EQ(object.value("head_angles"), QJsonArray({ 0, 0, 0 }));
    EXPECT_EQ(object.value("has_face"), QJsonValue(false));
    // The three members are the ones checked above; a feature would add a member named by its
    // number.
    EXPECT_EQ(object.size(), 3) << "no feature members";
}

TEST(FaceDataTest, EmptinessNeedsNoFeaturesAndAZeroSizedRectangle)
{
    FaceData data;
    data.setFaceRect(QRectF(5, 5, 0, 0));
    EXPECT_TRUE(data.isEmpty()) << "position alone does not count";
    // One side above zero is enough. QRectF::isEmpty() would still be true for this rectangle, so
    // emptiness here means that both sides are zero.
    data.setFaceRect(QRectF(0, 0, 0, 1));
    EXPECT_FALSE(data.isEmpty());
    data.setFaceRect(QRectF());
    // A feature counts by being in the map, even without points.
    data.setFeatures({ { 3, featureOf(3, {}) } });
    EXPECT_FALSE(data.isEmpty());
}

TEST(FaceDataTest, FaceRectangleIsWrittenAsCornersAndReadBackTruncated)
{
    FaceData data;
    data.setFaceRect(QRectF(10, 20, 30, 40));
    // The corners run bottom-left, top-left, top-right, bottom-right, with y growing downwards:
    // right is 10 + 30 = 40 and bottom is 20 + 40 = 60.
    EXPECT_EQ(jsonOf(data).value("face_rect"),
        QJsonArray({ QJsonArray { 10, 60 }, QJsonArray { 10, 20 }, QJsonArray { 40, 20 }, QJsonArray { 40, 60 } }));
    EXPECT_EQ(read(data.toJson()).faceRect(), QRectF(10, 20, 30, 40));

    // Both edges lose their fraction: left 10.7 becomes 10 and right 40.7 becomes 40, so the width
    // is still 30.
    data.setFaceRect(QRectF(10.7, 20, 30, 40));
    EXPECT_EQ(read(data.toJson()).faceRect(), QRectF(10, 20, 30, 40));
}

TEST(FaceDataTest, FeaturesAnglesAndFlagSurviveTheirJson)
{
    FaceData data = frontalFace();
    data.setHeadRotation(QQuaternion::fromEulerAngles(10, -20, 30));
    data.setHasFace(true);

    const FaceData copy = read(data.toJson());
    EXPECT_EQ(copy.featureCount(), 3);
    for (int id : { 5, 6, 7 }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(copy.feature(id).type(), id);
        EXPECT_EQ(copy.feature(id).points(), data.feature(id).points());
    }
    EXPECT_EQ(copy.faceRect(), data.faceRect());
    const QVector3D angles = copy.headRotation().toEulerAngles();
    // The rotation is held as a quaternion, so the angles come back through float conversions and
    // need a tolerance.
    EXPECT_NEAR(angles.x(), 10, 1e-3);
    EXPECT_NEAR(angles.y(), -20, 1e-3);
    EXPECT_NEAR(angles.z(), 30, 1e-3);
    EXPECT_TRUE(copy.hasFace());
}

TEST(FaceDataTest, ReadsFeatureMembersAndTheFaceFlag)
{
    struct Case
    {
        const char *name;
        const char *json;
        QMap<int, Points> features;
        bool hasFace;
    };
    // Without has_face the flag follows from the features: true if the text gave some, false if
    // not. A landmarks object takes the place of the top level, including for the flag.
    const Case cases[] = {
        { "coordinates truncate toward zero", R"({"7": [[1.9, -1.9]]})", { { 7, { { 1, -1 } } } }, true },
        { "a key that is no number fills feature 0", R"({"abc": [[4, 5]], "has_face": false})", { { 0, { { 4, 5 } } } },
            false },
        { "elements that are no points read as the origin", R"({"2": [3, [8], [6, 7]]})",
            { { 2, { { 0, 0 }, { 8, 0 }, { 6, 7 } } } }, true },
        { "no features and no flag", R"({"face_rect": [[0, 10], [0, 0], [10, 0], [10, 10]]})", {}, false },
        { "landmarks wrapper", R"({"landmarks": {"5": [[3, 4]], "has_face": true}})", { { 5, { { 3, 4 } } } }, true },
        { "flag beside the wrapper is ignored", R"({"has_face": true, "landmarks": {}})", {}, false },
        { "malformed text", R"({"5": [[3, 4]])", {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FaceData data = read(c.json);
        // Stops at a wrong count, because feature() throws for a key that is not in the map.
        ASSERT_EQ(data.featureCount(), c.features.size());
        for (auto it = c.features.begin(); it != c.features.end(); ++it) {
            EXPECT_EQ(data.feature(it.key()).type(), it.key());
            EXPECT_EQ(data.feature(it.key()).points(), it.value());
        }
        EXPECT_EQ(data.hasFace(), c.hasFace);
    }
}

TEST(FaceDataTest, ReadingAddsToWhatIsThere)
{
    FaceData data = frontalFace();
    // Features merge by key: the single new point replaces both old points of feature 5, while
    // features 6 and 7 and the rectangle, absent from the text, stay.
    data.fromJson(R"({"5": [[1, 1]]})");
    EXPECT_EQ(data.featureCount(), 3);
    EXPECT_EQ(data.feature(5).points(), Points({ { 1, 1 } }));
    EXPECT_EQ(data.feature(6).points(), frontalFace().feature(6).points());
    EXPECT_EQ(data.faceRect(), frontalFace().faceRect());
}

TEST(FaceDataTest, HugeCoordinatesSaturateAtTheIntRange)
{
    FaceData data = read(R"({"1": [[1e300, -1e300], [2147483647.9, -2147483648.9]],
                             "face_rect": [[0, 1e300], [-1e300, 0], [1e300, -1e300], [1e300, 1e300]]})");
    EXPECT_EQ(data.feature(1).points(), Points({ { INT_MAX, INT_MIN }, { INT_MAX, INT_MIN } }));
    EXPECT_EQ(data.faceRect().left(), double(INT_MIN));
    // The smallest y is in the third corner, while the smallest x is in the second, so left and
    // top do not come from one shared corner.
    EXPECT_EQ(data.faceRect().top(), double(INT_MIN));
    EXPECT_EQ(data.faceRect().right(), double(INT_MAX));
    EXPECT_EQ(data.faceRect().bottom(), double(INT_MAX));

    // Pushes the points further out from the limits they already sit on; a wrapped sum would show
    // as a changed sign.
    data.translate(std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    EXPECT_EQ(data.feature(1).points(), Points({ { INT_MAX, INT_MIN }, { INT_MAX, INT_MIN } }));
    // Converting NaN to int has no defined result in C++, so zero is a rule FaceData has to keep
    // itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    data.translate(nan, nan);
    EXPECT_EQ(data.feature(1).points(), Points({ { 0, 0 }, { 0, 0 } }));
}

TEST(FaceDataTest, TranslateTruncatesPointsAndMovesTheRectangleExactly)
{
    FaceData data;
    data.setFaceRect(QRectF(0, 0, 10, 10));
    data.setFeatures({ { 0, featureOf(0, { { 3, -3 }, { -3, 3 } }) } });
    data.translate(0.5f, -0.5f);
    // Truncation is toward zero: 3.5 gives 3 and -3.5 gives -3, so the first point stands still,
    // while -2.5 and 2.5 give -2 and 2.
    EXPECT_EQ(data.feature(0).points(), Points({ { 3, -3 }, { -2, 2 } }));
    EXPECT_EQ(data.faceRect(), QRectF(0.5, -0.5, 10, 10));
}

TEST(FaceDataTest, FullFaceCheck)
{
    struct Case
    {
        const char *name;
        std::function<void(FaceData &)> change;
        QRectF image;
        bool isFullFace;
    };
    const QRectF image(0, 0, 1000, 800);
    // Puts an eye's centre at (x, y). featureAt takes a position, not a key; id - 5 fits because
    // frontalFace() holds keys 5, 6 and 7 at positions 0 to 2.
    const auto setEye = [](int id, int x, int y) {
        return [=](FaceData &data) { data.featureAt(id - 5) = featureOf(id, { { x - 10, y }, { x + 10, y } }); };
    };
    const Case cases[] = {
        { "frontal face", [](FaceData &) {}, image, true },
        { "no left eye",
            [](FaceData &d) {
                d.setFeatures({ { 6, d.feature(6) }, { 7, d.feature(7) } });
            },
            image, false },
        { "no right eye",
            [](FaceData &d) {
                d.setFeatures({ { 5, d.feature(5) }, { 7, d.feature(7) } });
            },
            image, false },
        { "image without width", [](FaceData &) {}, QRectF(0, 0, 0, 800), false },
        { "mouth on the eye line",
            [](FaceData &d) {
                d.featureAt(2) = featureOf(7, { { 450, 300 } });
            },
            image, false },
        { "mouth above the eyes",
            [](FaceData &d) {
                d.featureAt(2) = featureOf(7, { { 450, 200 } });
            },
            image, false },
        { "no mouth",
            [](FaceData &d) {
                d.setFeatures({ { 5, d.feature(5) }, { 6, d.feature(6) } });
            },
            image, true },
        { "inner lips stand in for the outer ones",
            [](FaceData &d) {
                // Without feature 7 the check turns to feature 8. Its y of 100 is above the eyes
                // at 300, so the face fails, whereas a face with no mouth at all passes.
                d.setFeatures({ { 5, d.feature(5) }, { 6, d.feature(6) }, { 8, featureOf(8, { { 450, 100 } }) } });
            },
            image, false },
        { "eyes 31 apart, under 4 % of 800", setEye(6, 431, 300), image, false },
        { "eyes 32 apart, 4 % of 800", setEye(6, 432, 300), image, true },
        { "small face with the eyes low", [](FaceData &d) { d.setFaceRect(QRectF(250, 300, 300, 300)); },
            QRectF(0, -200, 1000, 800), false },
        { "small face with the eyes high enough", [](FaceData &d) { d.setFaceRect(QRectF(250, 300, 300, 300)); }, image,
            true },
        { "no face rectangle: the image stands in", [](FaceData &d) { d.setFaceRect(QRectF()); },
            QRectF(0, -200, 1000, 800), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so one row's change cannot reach the next.
        FaceData data = frontalFace();
        c.change(data);
        EXPECT_EQ(data.isFullFace(c.image), c.isFullFace);
    }
}

TEST(FaceDataTest, FeatureAccessOutsideTheMapThrows)
{
    FaceData data = frontalFace();
    // Positions follow the ascending keys of the map: 5, 6, 7.
    EXPECT_EQ(data.featureTypeAt(0), 5);
    EXPECT_EQ(data.featureTypeAt(2), 7);
    for (const auto &access : std::initializer_list<std::function<void()>> {
             [&] { data.feature(4); },
             [&] { data.featureAt(3); },
             [&] { data.featureAt(-1); },
             [&] { data.featureTypeAt(3); },
         }) {
        try {
            access();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range &error) {
            EXPECT_STREQ(error.what(), "Out of range");
        }
    }
}

TEST(FaceDataTest, CopiesAreIndependent)
{
    QObject owner;
    FaceData original(&owner);
    original.setFeatures({ { 5, featureOf(5, { { 1, 2 }, { 3, 4 } }) } });
    FaceData copy(original);
    // The data is copied but the parent is not, so the owner of the original does not own the
    // copy.
    EXPECT_EQ(copy.parent(), nullptr);
    copy.featureAt(0).points().append({ 1, 1 });
    EXPECT_EQ(original.feature(5).points().size(), 2);
    EXPECT_EQ(copy.feature(5).points().size(), 3);

    FaceData assigned;
    assigned = copy;
    copy.setHasFace(true);
    EXPECT_EQ(assigned.feature(5).points().size(), 3);
    EXPECT_FALSE(assigned.hasFace());
}

TEST(FaceDataTest, FeaturePointsRoundAndTheirBoundsFollow)
{
    FaceData::Feature feature;
    EXPECT_TRUE(feature.boundingRect().isNull());
    EXPECT_EQ(feature.center(), QPointF(0, 0));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Appending rounds halves away from zero, unlike reading JSON and translating, which truncate:
    // 1.5 gives 2, -1.5 gives -2 and 2.5 gives 3.
    feature.appendPoints({ { 1.5, -1.5 }, { 0.49, 2.5 }, { 1e300, nan } });
    EXPECT_EQ(feature.points(), Points({ { 2, -2 }, { 0, 3 }, { INT_MAX, 0 } }));

    feature.points() = { { 0, 0 }, { 10, 4 } };
    // The width is the plain difference 10 - 0, not a count of pixels, which would be 11.
    EXPECT_EQ(feature.boundingRect(), QRectF(0, 0, 10, 4));
    EXPECT_EQ(feature.center(), QPointF(5, 2));
}
