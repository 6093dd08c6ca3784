/*
 * Checks the rules that calibration info keeps in memory and in its two stored forms, the JSON
 * object and the Firestore map. Most tests set fields or feed a hand-written document to a reader,
 * then look at the result through the getters. The round-trip tests share one helper that moves
 * the fields away from their initial values, so a field lost on the way shows. Tests of faulty
 * cloud values create a log recorder before the read and count the warnings it collects. The two
 * readers treat gaps differently: JSON mostly falls back to defaults, while the cloud reader
 * mostly keeps what the object held.
 */
#include "case/LMCaseCalibrationInfo.h"

#include "LogRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// toJson() fills an object handed to it. Starting from an empty one means that the keys counted or
// compared by the tests all come from the calibration info.
QJsonObject jsonOf(const LMCaseCalibrationInfo &info)
{
    QJsonObject object;
    info.toJson(object);
    return object;
}

// Text that does not parse gives an empty object, which then reads exactly like "{}". A typing
// error in a case's JSON therefore shows up as default values, not as a parse error.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Compares the four coordinates one by one and exactly. The == of QPointF allows a small
// tolerance, which would be too loose for tests about the precision that is kept.
void expectLine(const QLineF &line, QLineF expected)
{
    EXPECT_EQ(line.p1().x(), expected.p1().x());
    EXPECT_EQ(line.p1().y(), expected.p1().y());
    EXPECT_EQ(line.p2().x(), expected.p2().x());
    EXPECT_EQ(line.p2().y(), expected.p2().y());
}

// The measure of a new object: 400 units long, centred on the origin, standing for 10 mm. Its two
// end points also decide the calibration flag when the JSON has no such key, so changing them
// changes how those cases read.
void expectInitialMeasure(const ScaleCalibrationMeasure &measure)
{
    expectLine(measure.line, QLineF(-200, 0, 200, 0));
    EXPECT_EQ(measure.distMM, 10.f);
}

// Gives every field a value of its own, away from its initial one.
void setEveryField(LMCaseCalibrationInfo &info)
{
    // -12.25, 3.5 and 0.75 are exact in binary and pass between float and double unchanged. 0.1
    // and 0.3 further down are not, so they show at which precision a field is stored.
    info.setMainPhotoRotation(-12.25f);
    info.setSecondaryRotation(3.5f);
    info.setSecondaryScale(0.75f);
    info.setSecondaryPos({ 0.1, 2 });
    info.setSecondaryAnchorPos({ -4, 0.3 });
    // The order counts: index 0 replaces the initial measure and index 1, then the size of the
    // list, appends a second one. Setting a measure also raises the calibration flag, which is why
    // the flag is not set by itself here.
    info.setScaleMeasure({ QLineF(0.1, 1, 2, 3), 7.5f }, 0);
    info.setScaleMeasure({ QLineF(5, 6, 7, 8), 2 }, 1);
    // The match lines are changed through the reference that the getter returns, so assigning to
    // the call's result changes the object itself.
    info.primaryMatchLine() = QLineF(0.1, 0.2, 0.3, 0.4);
    info.secondaryMatchLine() = QLineF(1, 2, 3, 4);
    // One entry is given with a directory and one without. Both must be found by the bare file
    // name afterwards.
    info.setBaseOrientation(1, "/cases/x/RequiredFrontal.jpg");
    info.setBaseOrientation(3, "RequiredRetracted.jpg");
    info.setMidlineX(-8.5f);
    info.setExtraGuide("2", 0.25f);
}

} // namespace

// Rotations are accepted up to and including a full turn. An unset rotation reads 0, the same as a
// photo that is not turned, so the two can be told apart only by hasMainPhotoRotation().
TEST(LMCaseCalibrationInfoTest, MainRotationBeyondAFullTurnCountsAsUnset)
{
    struct Case
    {
        const char *name;
        float stored;
        float reported;
        bool isSet;
    };
    // -360 lies on the limit and is still reported as it is, while 360.5 reads 0 and unset. NaN
    // compares false with every bound, so a range check has to be worded so that NaN also ends on
    // the unset side.
    const Case cases[] = {
        { "minus a full turn", -360.f, -360.f, true },
        { "just past a full turn", 360.5f, 0.f, false },
        { "largest float", std::numeric_limits<float>::max(), 0.f, false },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 0.f, false },
    };
    // The same object serves all cases. The second case thus also shows that a rotation that was
    // set, -360, becomes unset again when 360.5 is stored.
    LMCaseCalibrationInfo info;
    EXPECT_EQ(info.mainPhotoRotation(), 0.f);
    EXPECT_FALSE(info.hasMainPhotoRotation());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        info.setMainPhotoRotation(c.stored);
        EXPECT_EQ(info.mainPhotoRotation(), c.reported);
        EXPECT_EQ(info.hasMainPhotoRotation(), c.isSet);
    }
}

TEST(LMCaseCalibrationInfoTest, NewObjectSurvivesItsJsonWithNothingSet)
{
    // All 14 keys are written even when nothing was set, so a reader can tell "unset" from a key
    // that is absent.
    const QJsonObject object = jsonOf(LMCaseCalibrationInfo());
    EXPECT_EQ(object.size(), 14);

    LMCaseCalibrationInfo read;
    // The target starts with a rotation that counts as set. It can only end up unset if the JSON
    // carries the unset state and the reader takes it over.
    read.setMainPhotoRotation(12);
    read.readJson(object);
    EXPECT_FALSE(read.hasMainPhotoRotation());
    expectInitialMeasure(read.scaleMeasure(0));
    // An index past the end gives measure 0, so two equal lines here mean that the list holds a
    // single entry.
    EXPECT_EQ(read.scaleMeasure(1).line, read.scaleMeasure(0).line) << "only one measure";
    EXPECT_FALSE(read.isCalibrationSet());
    EXPECT_EQ(read.secondaryScale(), 1.f);
    EXPECT_FALSE(read.isMidlineSet());
}

// Goes from setters to JSON to a fresh object, so each expected value has to travel through a key
// of the document.
TEST(LMCaseCalibrationInfoTest, EveryFieldSurvivesJsonAtItsOwnPrecision)
{
    LMCaseCalibrationInfo original;
    setEveryField(original);

    LMCaseCalibrationInfo read;
    read.readJson(jsonOf(original));
    EXPECT_EQ(read.mainPhotoRotation(), -12.25f);
    EXPECT_EQ(read.secondaryRotation(), 3.5f);
    EXPECT_EQ(read.secondaryScale(), 0.75f);
    EXPECT_EQ(read.secondaryPos(), QPointF(0.1, 2));
    EXPECT_EQ(read.secondaryAnchorPos(), QPointF(-4, 0.3));
    // Measures are single precision; the match lines keep double precision.
    expectLine(read.scaleMeasure(0).line, QLineF(double(0.1f), 1, 2, 3));
    EXPECT_EQ(read.scaleMeasure(0).distMM, 7.5f);
    expectLine(read.scaleMeasure(1).line, QLineF(5, 6, 7, 8));
    EXPECT_EQ(read.scaleMeasure(1).distMM, 2.f);
    expectLine(read.primaryMatchLine(), QLineF(0.1, 0.2, 0.3, 0.4));
    expectLine(read.secondaryMatchLine(), QLineF(1, 2, 3, 4));
    // The orientation was set under "/cases/x/RequiredFrontal.jpg"; the directory plays no part in
    // the lookup.
    EXPECT_EQ(read.baseOrientation("RequiredFrontal.jpg"), 1);
    EXPECT_EQ(read.baseOrientation("RequiredRetracted.jpg"), 3);
    EXPECT_EQ(read.midlineX(), -8.5f);
    EXPECT_TRUE(read.isMidlineSet());
    EXPECT_TRUE(read.isCalibrationSet());
    EXPECT_EQ(read.extraGuide("2").toDouble(), 0.25);
}

// Without the key, the flag is worked out from measure 0: it is set only if both ends have left
// their initial places, (-200, 0) and (200, 0). Ends at -180 and 150 give true; -180 and 200 give
// false, since p2 has not moved.
TEST(LMCaseCalibrationInfoTest, CalibrationFlagWithoutItsKeyFollowsTheFirstMeasure)
{
    struct Case
    {
        const char *name;
        const char *json;
        bool isSet;
    };
    // Floats near 200 lie about 0.000015 apart, so -200.000001 becomes exactly -200 and counts as
    // not moved. In the last case the empty measure reads as zeros, with both ends away from their
    // initial places, yet the result is false: a key that is present is used even with the wrong
    // type, and "yes" reads as false.
    const Case cases[] = {
        { "p1 still at its initial place",
            R"({"scaleCalibrationMeasures": [{"line": {"p1": {"x": -200, "y": 0}, "p2": {"x": 150, "y": 0}}}]})",
            false },
        { "both ends moved",
            R"({"scaleCalibrationMeasures": [{"line": {"p1": {"x": -180, "y": 0}, "p2": {"x": 150, "y": 0}}}]})",
            true },
        { "p2 still at its initial place",
            R"({"scaleCalibrationMeasures": [{"line": {"p1": {"x": -180, "y": 0}, "p2": {"x": 200, "y": 0}}}]})",
            false },
        { "p1 within single precision of its initial place",
            R"({"scaleCalibrationMeasures": [{"line": {"p1": {"x": -200.000001, "y": 0},
                "p2": {"x": 150, "y": 0}}}]})",
            false },
        { "no measures", R"({"scaleCalibrationMeasures": []})", false },
        { "flag present wins",
            R"({"isCalibrationSet": true, "scaleCalibrationMeasures":
                [{"line": {"p1": {"x": -200, "y": 0}, "p2": {"x": 200, "y": 0}}}]})",
            true },
        { "flag that is no boolean", R"({"isCalibrationSet": "yes", "scaleCalibrationMeasures": [{}]})", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseCalibrationInfo info;
        // Starts from the opposite of the expected flag, so a reader that leaves the flag alone
        // fails in every case.
        info.setIsCalibrationSet(!c.isSet);
        info.readJson(parse(c.json));
        EXPECT_EQ(info.isCalibrationSet(), c.isSet);
    }
}

// Documents without the flag have it derived from the position: 0 means not set, any other value
// in these cases means set. A flag that is present wins, so 12.5 with false stays unset.
TEST(LMCaseCalibrationInfoTest, MidlineFlagWithoutItsKeyFollowsTheMidline)
{
    struct Case
    {
        const char *json;
        bool isSet;
    };
    const Case cases[] = {
        { R"({"midlineX": 0})", false },
        { R"({"midlineX": 12.5})", true },
        { R"({"midlineX": 12.5, "isMidlineSet": false})", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        LMCaseCalibrationInfo info;
        info.readJson(parse(c.json));
        EXPECT_EQ(info.isMidlineSet(), c.isSet);
    }
}

TEST(LMCaseCalibrationInfoTest, MissingOrMistypedNumbersReadAsDefaults)
{
    LMCaseCalibrationInfo info;
    // These values must not survive the read. In the JSON form a mistyped number ("5" as text) and
    // a missing one (midlineX) both reset the field to 0.
    info.setSecondaryRotation(5);
    info.setMidlineX(3);
    info.readJson(parse(R"({"secondaryRotation": "5", "scaleCalibrationMeasures": [7, {"distMM": 4}]})"));
    // A case without a main rotation reads 0, which counts as set.
    EXPECT_TRUE(info.hasMainPhotoRotation());
    EXPECT_EQ(info.secondaryRotation(), 0.f);
    EXPECT_EQ(info.midlineX(), 0.f);
    // Without a scale the secondary photo would collapse: it keeps 1.
    EXPECT_EQ(info.secondaryScale(), 1.f);
    // Every element becomes a measure; one that is no object reads as zeros.
    expectLine(info.scaleMeasure(0).line, QLineF());
    // The element 7 stays in the list as a measure of zeros, which keeps the one after it at index
    // 1. The cloud reader differs here: it drops such elements and the later ones move up.
    EXPECT_EQ(info.scaleMeasure(0).distMM, 0.f);
    EXPECT_EQ(info.scaleMeasure(1).distMM, 4.f);
    expectLine(info.primaryMatchLine(), QLineF());
}

// The file name without its directory is the key, on setting as well as on looking up, so
// "/a/b/photo.jpg" and "/other/photo.jpg" share one entry. A name without an entry reads 0.
TEST(LMCaseCalibrationInfoTest, BaseOrientationsAreKeptByFileName)
{
    LMCaseCalibrationInfo info;
    info.setBaseOrientation(3, "/a/b/photo.jpg");
    EXPECT_EQ(info.baseOrientation("photo.jpg"), 3);
    EXPECT_EQ(info.baseOrientation("/other/photo.jpg"), 3);
    EXPECT_EQ(info.baseOrientation("unknown.jpg"), 0);

    info.setBaseOrientation(1, "kept.jpg");
    // The entries are merged into those already held: photo.jpg goes from 3 to 2 and kept.jpg
    // stays at 1. 1e300 does not fit an int and reads 0, where the cloud reader gives the largest
    // int instead.
    info.readJson(parse(R"({"baseOrientations": {"a/b.jpg": 2.9, "photo.jpg": 2, "big.jpg": 1e300}})"));
    EXPECT_EQ(info.baseOrientation("b.jpg"), 0) << "only whole numbers count";
    EXPECT_EQ(info.baseOrientation("photo.jpg"), 2);
    EXPECT_EQ(info.baseOrientation("big.jpg"), 0);
    EXPECT_EQ(info.baseOrientation("kept.jpg"), 1) << "entries read before stay";
}

TEST(LMCaseCalibrationInfoTest, ScaleMeasuresAreReplacedOrAppended)
{
    LMCaseCalibrationInfo info;
    const ScaleCalibrationMeasure measure { QLineF(1, 2, 3, 4), 5 };
    // The list holds one measure, so index 5 is out of range. The measure is appended and lands at
    // index 1; no gap is filled up to 5.
    info.setScaleMeasure(measure, 5);
    EXPECT_TRUE(info.isCalibrationSet());
    expectInitialMeasure(info.scaleMeasure(0));
    expectLine(info.scaleMeasure(1).line, measure.line);
    // Reading out of range, below or above, gives measure 0 instead of failing. Callers cannot
    // tell from the result that the index was wrong.
    expectInitialMeasure(info.scaleMeasure(-1));
    expectInitialMeasure(info.scaleMeasure(2));

    // Clears the flag first, to show that replacing a measure raises it again, just as appending
    // does.
    info.setIsCalibrationSet(false);
    info.setScaleMeasure({ QLineF(9, 9, 9, 9), 1 }, 0);
    expectLine(info.scaleMeasure(0).line, QLineF(9, 9, 9, 9));
    expectLine(info.scaleMeasure(1).line, measure.line);
    EXPECT_TRUE(info.isCalibrationSet());

    // A negative index appends too.
    info.setScaleMeasure(measure, -1);
    expectLine(info.scaleMeasure(2).line, measure.line);
}

// An empty list is a valid state, and it is kept. The getter then hands out the initial measure
// for any of these indexes.
TEST(LMCaseCalibrationInfoTest, EmptyMeasureListGivesTheInitialMeasure)
{
    LMCaseCalibrationInfo info;
    info.readJson(parse(R"({"scaleCalibrationMeasures": []})"));
    expectInitialMeasure(info.scaleMeasure(0));
    expectInitialMeasure(info.scaleMeasure(-1));
    EXPECT_FALSE(info.isCalibrationSet());
    // The measure that the getter made up must not enter the list: writing the object again gives
    // an empty array, as it was read.
    EXPECT_TRUE(jsonOf(info).value("scaleCalibrationMeasures").toArray().isEmpty());
}

// Without the key the guides stay as they are. With it the whole set is replaced, so guide 1 is
// gone and reads as an invalid QVariant, although the document says nothing about it. The cloud
// reader clears the guides even without the key.
TEST(LMCaseCalibrationInfoTest, ExtraGuidesAreReplacedOnlyByTheirKey)
{
    LMCaseCalibrationInfo info;
    info.setExtraGuide("1", 10.5);
    info.readJson(parse("{}"));
    EXPECT_EQ(info.extraGuide("1").toDouble(), 10.5);

    info.readJson(parse(R"({"extraGuides": {"2": 4}})"));
    EXPECT_FALSE(info.extraGuide("1").isValid());
    EXPECT_EQ(info.extraGuide("2").toDouble(), 4.0);
}

// QObject cannot be copied by itself, so the copy has to take over the fields one by one and leave
// the parent out.
TEST(LMCaseCalibrationInfoTest, CopyHasEveryFieldAndNoParent)
{
    QObject owner;
    LMCaseCalibrationInfo original(&owner);
    original.setMainPhotoRotation(90);
    original.setScaleMeasure({ QLineF(1, 2, 3, 4), 6 }, 0);
    original.setBaseOrientation(2, "a.jpg");
    original.setMidlineX(4);
    original.setExtraGuide("3", 1.5);
    original.secondaryMatchLine() = QLineF(1, 1, 2, 2);

    const LMCaseCalibrationInfo copy(original);
    EXPECT_EQ(copy.parent(), nullptr);
    // Comparing the JSON covers all written fields at once. A field only counts here if it was
    // moved from its initial value above, because a dropped one would otherwise compare equal; a
    // new field needs its own line there.
    EXPECT_EQ(jsonOf(copy), jsonOf(original));

    // The copy is independent of its source.
    original.setBaseOrientation(1, "a.jpg");
    EXPECT_EQ(copy.baseOrientation("a.jpg"), 2);
}

// An end counts as unset only if both its coordinates are exactly 0, and one such end is enough to
// make the line unset.
TEST(LMCaseCalibrationInfoTest, CalibrationLineIsSetWhenNeitherEndIsTheOrigin)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        QLineF line;
        bool isSet;
    };
    // (0, 1) to (1, 0) is set although each end has one zero coordinate. 1e-300 is also set, so
    // the comparison has no tolerance, and NaN is set because it is not equal to 0.
    const Case cases[] = {
        { "unset line", QLineF(), false },
        { "p1 at the origin", QLineF(0, 0, 5, 5), false },
        { "p2 at the origin", QLineF(5, 5, 0, 0), false },
        { "neither at the origin", QLineF(0, 1, 1, 0), true },
        { "close to but not at the origin", QLineF(1e-300, 0, 5, 5), true },
        { "NaN counts as non-zero", QLineF(nan, 0, 5, 5), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCalibrationLineSet(c.line), c.isSet);
    }
}

namespace {

using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

// Takes ready field values instead of doubles, so that a test can put an integer or a text in
// place of a coordinate.
FieldValue cloudPoint(FieldValue x, FieldValue y)
{
    return FieldValue::Map({ { "x", x }, { "y", y } });
}

// Builds a well-formed line with double coordinates. Lines with a fault are put together from
// single points in the tests that need them.
FieldValue cloudLine(double x1, double y1, double x2, double y2)
{
    return FieldValue::Map({ { "p1", cloudPoint(FieldValue::Double(x1), FieldValue::Double(y1)) },
        { "p2", cloudPoint(FieldValue::Double(x2), FieldValue::Double(y2)) } });
}

// Counts every message that contains the given part. Next to a check for one full message, it
// shows that no other warning of that kind was logged.
int calibrationWarnings(const LogRecorder &log, const QString &part)
{
    return log.countContaining(QStringLiteral("lmx"), part);
}

} // namespace

TEST(LMCaseCalibrationInfoTest, EveryFieldSurvivesTheCloudMap)
{
    LMCaseCalibrationInfo original;
    setEveryField(original);
    // A guide that is no number keeps its key but goes out as 0, so it comes back as 0.0 and not
    // as an invalid value.
    original.setExtraGuide("3", QStringLiteral("not a number"));

    const MapFieldValue map = original.toFirestoreMap();
    EXPECT_EQ(map.size(), 14u);
    // The kind of number is part of the stored form: orientations go out as integers, guides as
    // doubles.
    EXPECT_EQ(map.at("baseOrientations"),
        FieldValue::Map({ { "RequiredFrontal.jpg", FieldValue::Integer(1) },
            { "RequiredRetracted.jpg", FieldValue::Integer(3) } }));
    EXPECT_EQ(map.at("isCalibrationSet"), FieldValue::Boolean(true));
    EXPECT_EQ(
        map.at("extraGuides"), FieldValue::Map({ { "2", FieldValue::Double(0.25) }, { "3", FieldValue::Double(0) } }));

    LMCaseCalibrationInfo read;
    read.readFirestoreMap(map);
    EXPECT_EQ(read.mainPhotoRotation(), -12.25f);
    EXPECT_EQ(read.secondaryRotation(), 3.5f);
    EXPECT_EQ(read.secondaryScale(), 0.75f);
    EXPECT_EQ(read.secondaryPos(), QPointF(0.1, 2));
    EXPECT_EQ(read.secondaryAnchorPos(), QPointF(-4, 0.3));
    // The measure keeps 0.1 in double precision here, whereas the JSON form gives back
    // double(0.1f), about 0.1000000015.
    expectLine(read.scaleMeasure(0).line, QLineF(0.1, 1, 2, 3));
    EXPECT_EQ(read.scaleMeasure(0).distMM, 7.5f);
    expectLine(read.scaleMeasure(1).line, QLineF(5, 6, 7, 8));
    expectLine(read.primaryMatchLine(), QLineF(0.1, 0.2, 0.3, 0.4));
    expectLine(read.secondaryMatchLine(), QLineF(1, 2, 3, 4));
    EXPECT_EQ(read.baseOrientation("RequiredFrontal.jpg"), 1);
    EXPECT_EQ(read.midlineX(), -8.5f);
    EXPECT_TRUE(read.isMidlineSet());
    EXPECT_TRUE(read.isCalibrationSet());
    EXPECT_EQ(read.extraGuide("2"), QVariant(0.25));
    EXPECT_EQ(read.extraGuide("3"), QVariant(0.0));

    // A new object keeps its unset main rotation through the cloud too.
    LMCaseCalibrationInfo unset;
    unset.setMainPhotoRotation(5);
    unset.readFirestoreMap(LMCaseCalibrationInfo().toFirestoreMap());
    EXPECT_FALSE(unset.hasMainPhotoRotation());
    expectInitialMeasure(unset.scaleMeasure(0));
}

// Numbers of either kind are accepted and cut towards zero, so 2.9 gives 2. The map replaces all
// earlier entries, unlike the JSON form, which merges.
TEST(LMCaseCalibrationInfoTest, CloudOrientationsAreTruncatedAndReplaceThoseReadBefore)
{
    LogRecorder log;
    LMCaseCalibrationInfo info;
    info.setBaseOrientation(1, "old.jpg");
    info.readFirestoreMap({ { "baseOrientations",
        FieldValue::Map({ { "a/b.jpg", FieldValue::Double(2.9) }, { "c.jpg", FieldValue::String("3") },
            { "d.jpg", FieldValue::Integer(3) }, { "e.jpg", FieldValue::Double(1e300) },
            { "f.jpg", FieldValue::Double(std::numeric_limits<double>::quiet_NaN()) } }) } });
    EXPECT_EQ(info.baseOrientation("b.jpg"), 2);
    EXPECT_EQ(info.baseOrientation("a/b.jpg"), 2);
    EXPECT_EQ(info.baseOrientation("c.jpg"), 0);
    EXPECT_EQ(info.baseOrientation("d.jpg"), 3);
    // Converting a double beyond the int range is undefined in C++, so the value has to be limited
    // before the conversion. 1e300 ends at the largest int and NaN at 0.
    EXPECT_EQ(info.baseOrientation("e.jpg"), std::numeric_limits<int>::max());
    EXPECT_EQ(info.baseOrientation("f.jpg"), 0);
    EXPECT_EQ(info.baseOrientation("old.jpg"), 0) << "entries read before are gone";
    EXPECT_EQ(log.count("lmx", "Calibration info: baseOrientations entry \"c.jpg\" is not a number, ignoring"), 1);
    // The text entry is the one cause of a warning; the cut, limited and NaN values pass without
    // one.
    EXPECT_EQ(calibrationWarnings(log, "baseOrientations"), 1);
}

TEST(LMCaseCalibrationInfoTest, CloudMeasuresWithoutAValidLineAreSkipped)
{
    LogRecorder log;
    MapFieldValue noLength { { "line", cloudLine(1, 2, 3, 4) } };
    MapFieldValue textLength { { "line", cloudLine(5, 6, 7, 8) }, { "distMM", FieldValue::String("4") } };
    MapFieldValue integerLength { { "line", cloudLine(0, 1, 0, 2) }, { "distMM", FieldValue::Integer(4) } };
    MapFieldValue noLine { { "distMM", FieldValue::Double(3) } };
    LMCaseCalibrationInfo info;
    info.setScaleMeasure({ QLineF(9, 9, 9, 9), 9 }, 0);
    // Of the five elements, the number 7 and the map without a line are dropped. The others close
    // up, so elements 0, 3 and 4 become measures 0, 1 and 2, and the measure set before is gone.
    info.readFirestoreMap({ { "scaleCalibrationMeasures",
        FieldValue::Array({ FieldValue::Map(noLength), FieldValue::Integer(7), FieldValue::Map(noLine),
            FieldValue::Map(textLength), FieldValue::Map(integerLength) }) } });

    expectLine(info.scaleMeasure(0).line, QLineF(1, 2, 3, 4));
    EXPECT_EQ(info.scaleMeasure(0).distMM, 0.f) << "no length reads 0, as in the JSON form";
    expectLine(info.scaleMeasure(1).line, QLineF(5, 6, 7, 8));
    // A length given as text does not cost the measure its line: the line is kept and the length
    // reads 0. An integer length is accepted and gives 4.
    EXPECT_EQ(info.scaleMeasure(1).distMM, 0.f);
    expectLine(info.scaleMeasure(2).line, QLineF(0, 1, 0, 2));
    EXPECT_EQ(info.scaleMeasure(2).distMM, 4.f);
    // Three measures were read: index 3 gives measure 0.
    expectLine(info.scaleMeasure(3).line, QLineF(1, 2, 3, 4));
    EXPECT_EQ(log.count("lmx", "Calibration info: scale measure line has no valid p1/p2, ignoring"), 1);
}

TEST(LMCaseCalibrationInfoTest, CloudLinesChangeOnlyWhenBothPointsAreValid)
{
    // One coordinate is a double and the other an integer, and both count as numbers. A point
    // without y makes its whole line invalid.
    const FieldValue validPoint = cloudPoint(FieldValue::Double(1), FieldValue::Integer(2));
    const FieldValue pointWithoutY = FieldValue::Map({ { "x", FieldValue::Double(3) } });
    const FieldValue halfLine = FieldValue::Map({ { "p1", validPoint }, { "p2", pointWithoutY } });

    LogRecorder log;
    LMCaseCalibrationInfo info;
    info.primaryMatchLine() = QLineF(1, 1, 2, 2);
    info.secondaryMatchLine() = QLineF(3, 3, 4, 4);
    info.readFirestoreMap({ { "primaryMatchLine", halfLine }, { "secondaryMatchLine", FieldValue::String("line") },
        { "rotationCalibrationLines",
            FieldValue::Array({ cloudLine(0, 0, 1, 1), halfLine, FieldValue::Null(), cloudLine(2, 2, 3, 3) }) } });
    // The valid p1 of the half line must not be taken over by itself, or the line would join a new
    // end to an old one.
    expectLine(info.primaryMatchLine(), QLineF(1, 1, 2, 2));
    expectLine(info.secondaryMatchLine(), QLineF(3, 3, 4, 4));
    EXPECT_EQ(log.count("lmx", "Calibration info: primaryMatchLine has no valid p1/p2, ignoring"), 1);
    EXPECT_EQ(log.count("lmx", "Calibration info: secondaryMatchLine has no valid p1/p2, ignoring"), 1);
    // Two of the four lines are at fault, the half line and the null, and each gives its own
    // warning. The valid ones around them give none.
    EXPECT_EQ(log.count("lmx", "Calibration info: rotation calibration line has no valid p1/p2, ignoring"), 2);

    // Both ends are the same point. A line of no length is accepted, because valid means that the
    // coordinates are numbers, not that the ends differ.
    info.readFirestoreMap({ { "primaryMatchLine", FieldValue::Map({ { "p1", validPoint }, { "p2", validPoint } }) } });
    expectLine(info.primaryMatchLine(), QLineF(1, 2, 1, 2));
    // A missing key leaves the line.
    expectLine(info.secondaryMatchLine(), QLineF(3, 3, 4, 4));
}

TEST(LMCaseCalibrationInfoTest, CloudFieldsWithoutTheirKeyKeepTheirValues)
{
    LogRecorder log;
    LMCaseCalibrationInfo info;
    info.setIsCalibrationSet(true);
    info.setMidlineX(4);
    info.setSecondaryScale(0.5f);
    info.setSecondaryPos({ 7, 8 });
    info.setSecondaryAnchorPos({ 9, 10 });
    info.setExtraGuide("1", 2.0);
    // Values of the wrong kind count like missing ones: the text "5" leaves the midline at 4 and
    // the integer 0 leaves its flag true. A point is taken whole or not at all, so the good x of
    // secondaryPos is not used either.
    info.readFirestoreMap({ { "secondaryRotation", FieldValue::Integer(-3) }, { "midlineX", FieldValue::String("5") },
        { "isMidlineSet", FieldValue::Integer(0) },
        { "secondaryPos", cloudPoint(FieldValue::Double(1), FieldValue::String("2")) },
        { "secondaryAnchorPos", cloudPoint(FieldValue::Integer(5), FieldValue::Double(6.5)) } });

    EXPECT_TRUE(info.isCalibrationSet());
    EXPECT_TRUE(info.isMidlineSet());
    EXPECT_EQ(info.midlineX(), 4.f);
    EXPECT_EQ(info.secondaryScale(), 0.5f);
    EXPECT_EQ(info.secondaryRotation(), -3.f);
    EXPECT_EQ(info.secondaryPos(), QPointF(7, 8));
    EXPECT_EQ(info.secondaryAnchorPos(), QPointF(5, 6.5));
    EXPECT_FALSE(info.extraGuide("1").isValid()) << "extra guides are cleared";
    EXPECT_EQ(log.count("lmx", "Calibration info: secondaryPos is not a point, ignoring"), 1);
    // The total is one, so the mistyped midline and its flag are passed over silently; only the
    // bad point is reported.
    EXPECT_EQ(calibrationWarnings(log, "Calibration info:"), 1);
}
