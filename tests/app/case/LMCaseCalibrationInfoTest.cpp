#include "case/LMCaseCalibrationInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

QJsonObject jsonOf(const LMCaseCalibrationInfo &info)
{
    QJsonObject object;
    info.toJson(object);
    return object;
}

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

void expectLine(const QLineF &line, QLineF expected)
{
    EXPECT_EQ(line.p1().x(), expected.p1().x());
    EXPECT_EQ(line.p1().y(), expected.p1().y());
    EXPECT_EQ(line.p2().x(), expected.p2().x());
    EXPECT_EQ(line.p2().y(), expected.p2().y());
}

void expectInitialMeasure(const ScaleCalibrationMeasure &measure)
{
    expectLine(measure.line, QLineF(-200, 0, 200, 0));
    EXPECT_EQ(measure.distMM, 10.f);
}

} // namespace

TEST(LMCaseCalibrationInfoTest, MainRotationBeyondAFullTurnCountsAsUnset)
{
    struct Case
    {
        const char *name;
        float stored;
        float reported;
        bool isSet;
    };
    const Case cases[] = {
        { "minus a full turn", -360.f, -360.f, true },
        { "just past a full turn", 360.5f, 0.f, false },
        { "largest float", std::numeric_limits<float>::max(), 0.f, false },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 0.f, false },
    };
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
    const QJsonObject object = jsonOf(LMCaseCalibrationInfo());
    EXPECT_EQ(object.size(), 14);

    LMCaseCalibrationInfo read;
    read.setMainPhotoRotation(12);
    read.readJson(object);
    EXPECT_FALSE(read.hasMainPhotoRotation());
    expectInitialMeasure(read.scaleMeasure(0));
    EXPECT_EQ(read.scaleMeasure(1).line, read.scaleMeasure(0).line) << "only one measure";
    EXPECT_FALSE(read.isCalibrationSet());
    EXPECT_EQ(read.secondaryScale(), 1.f);
    EXPECT_FALSE(read.isMidlineSet());
}

TEST(LMCaseCalibrationInfoTest, EveryFieldSurvivesJsonAtItsOwnPrecision)
{
    LMCaseCalibrationInfo original;
    original.setMainPhotoRotation(-12.25f);
    original.setSecondaryRotation(3.5f);
    original.setSecondaryScale(0.75f);
    original.setSecondaryPos({ 0.1, 2 });
    original.setSecondaryAnchorPos({ -4, 0.3 });
    original.setScaleMeasure({ QLineF(0.1, 1, 2, 3), 7.5f }, 0);
    original.setScaleMeasure({ QLineF(5, 6, 7, 8), 2 }, 1);
    original.primaryMatchLine() = QLineF(0.1, 0.2, 0.3, 0.4);
    original.secondaryMatchLine() = QLineF(1, 2, 3, 4);
    original.setBaseOrientation(1, "/cases/x/RequiredFrontal.jpg");
    original.setBaseOrientation(3, "RequiredRetracted.jpg");
    original.setMidlineX(-8.5f);
    original.setExtraGuide("2", 0.25f);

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
    EXPECT_EQ(read.baseOrientation("RequiredFrontal.jpg"), 1);
    EXPECT_EQ(read.baseOrientation("RequiredRetracted.jpg"), 3);
    EXPECT_EQ(read.midlineX(), -8.5f);
    EXPECT_TRUE(read.isMidlineSet());
    EXPECT_TRUE(read.isCalibrationSet());
    EXPECT_EQ(read.extraGuide("2").toDouble(), 0.25);
}

TEST(LMCaseCalibrationInfoTest, CalibrationFlagWithoutItsKeyFollowsTheFirstMeasure)
{
    struct Case
    {
        const char *name;
        const char *json;
        bool isSet;
    };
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
        info.setIsCalibrationSet(!c.isSet);
        info.readJson(parse(c.json));
        EXPECT_EQ(info.isCalibrationSet(), c.isSet);
    }
}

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
    EXPECT_EQ(info.scaleMeasure(0).distMM, 0.f);
    EXPECT_EQ(info.scaleMeasure(1).distMM, 4.f);
    expectLine(info.primaryMatchLine(), QLineF());
}

TEST(LMCaseCalibrationInfoTest, BaseOrientationsAreKeptByFileName)
{
    LMCaseCalibrationInfo info;
    info.setBaseOrientation(3, "/a/b/photo.jpg");
    EXPECT_EQ(info.baseOrientation("photo.jpg"), 3);
    EXPECT_EQ(info.baseOrientation("/other/photo.jpg"), 3);
    EXPECT_EQ(info.baseOrientation("unknown.jpg"), 0);

    info.setBaseOrientation(1, "kept.jpg");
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
    info.setScaleMeasure(measure, 5);
    EXPECT_TRUE(info.isCalibrationSet());
    expectInitialMeasure(info.scaleMeasure(0));
    expectLine(info.scaleMeasure(1).line, measure.line);
    expectInitialMeasure(info.scaleMeasure(-1));
    expectInitialMeasure(info.scaleMeasure(2));

    info.setIsCalibrationSet(false);
    info.setScaleMeasure({ QLineF(9, 9, 9, 9), 1 }, 0);
    expectLine(info.scaleMeasure(0).line, QLineF(9, 9, 9, 9));
    expectLine(info.scaleMeasure(1).line, measure.line);
    EXPECT_TRUE(info.isCalibrationSet());

    // A negative index appends too.
    info.setScaleMeasure(measure, -1);
    expectLine(info.scaleMeasure(2).line, measure.line);
}

TEST(LMCaseCalibrationInfoTest, EmptyMeasureListGivesTheInitialMeasure)
{
    LMCaseCalibrationInfo info;
    info.readJson(parse(R"({"scaleCalibrationMeasures": []})"));
    expectInitialMeasure(info.scaleMeasure(0));
    expectInitialMeasure(info.scaleMeasure(-1));
    EXPECT_FALSE(info.isCalibrationSet());
    EXPECT_TRUE(jsonOf(info).value("scaleCalibrationMeasures").toArray().isEmpty());
}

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
    EXPECT_EQ(jsonOf(copy), jsonOf(original));

    // The copy is independent of its source.
    original.setBaseOrientation(1, "a.jpg");
    EXPECT_EQ(copy.baseOrientation("a.jpg"), 2);
}

TEST(LMCaseCalibrationInfoTest, CalibrationLineIsSetWhenNeitherEndIsTheOrigin)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        QLineF line;
        bool isSet;
    };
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
