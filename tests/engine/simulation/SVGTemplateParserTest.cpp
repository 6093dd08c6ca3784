/*
 * Checks how SVGTemplateParser turns the text of an SVG drawing into strokes, using the list that
 * parse() returns and the box it fills in through its second argument. Tables of small drawings
 * cover which points are kept, when a stroke is closed, where its tag comes from and in which
 * order strokes are returned. The box tells two kinds of empty result apart: a readable drawing
 * without outlines still sets it, while refused or unreadable text leaves it as it was.
 */
#include "SvgTestSupport.h"

#include "math/BoundingBox.h"
#include "simulation/SVGTemplateParser.h"
#include "simulation/SvgOutlineReader.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <vector>

using namespace LibVellox;

namespace {

std::vector<Vector2> pointsOf(const Stroke &stroke)
{
    return std::vector<Vector2>(stroke.m_path.begin(), stroke.m_path.end());
}

// Distinct values rather than zeros, so that a box written by the parser can be told from one left
// alone.
BoundingBox untouchedBox()
{
    BoundingBox box;
    box.valid = false;
    box.center = Vector2(1.0f, 2.0f);
    box.offset = Vector2(3.0f, 4.0f);
    return box;
}

} // namespace

TEST(SVGTemplateParserTest, SubpathsBecomeTaggedStrokes)
{
    struct Expected
    {
        QString tag;
        bool closed;
        std::vector<Vector2> points;
    };
    // The strokes are listed in the order parse() has to return them, which for an element with
    // two subpaths is the later subpath first.
    struct Case
    {
        const char *name;
        QString body;
        std::vector<Expected> strokes;
    };
    // Thirty characters, so the cut after 23 takes off the digits and the last three letters.
    const QString id30 = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    // Closeness to the last point scales with the coordinate: 100.0005 counts as equal to 100, but
    // next to 0 even 0.000001 is a new point. The first point is compared too, as if (-999, -999)
    // had come before it. In the range case each x fits a float, but the width of 6.6e38 does not.
    // Closing by nearness drops the end point, so (0.5, 0.5) disappears after (10, 10), yet a path
    // of two points keeps it and stays open.
    const Case cases[] = {
        { "only every third cubic point counts",
            QStringLiteral(R"(<path id="11" d="M0,0 C1,1 2,2 10,0 C11,1 12,2 20,0"/>)"),
            { { "11", false, { { 0, 0 }, { 10, 0 }, { 20, 0 } } } } },
        { "a point almost on the last one is dropped",
            QStringLiteral(R"(<path d="M0,0 L100,50 L100.0005,50 L200,0"/>)"),
            { { "", false, { { 0, 0 }, { 100, 50 }, { 200, 0 } } } } },
        { "zero only matches zero", QStringLiteral(R"(<path d="M10,10 L0,5 L0.000001,5 L20,20"/>)"),
            { { "", false, { { 10, 10 }, { 0, 5 }, { 0.000001f, 5 }, { 20, 20 } } } } },
        { "a first point at (-999, -999) is lost", QStringLiteral(R"(<path d="M-999,-999 L10,0 L20,5"/>)"),
            { { "", false, { { 10, 0 }, { 20, 5 } } } } },
        { "a subpath that keeps no point gives no stroke",
            QStringLiteral(R"(<path id="a" d="M-999,-999 L-999,-999"/><path id="b" d="M1,1 L2,2"/>)"),
            { { "b", false, { { 1, 1 }, { 2, 2 } } } } },
        { "points spanning past the float range give no stroke",
            QStringLiteral(R"(<path id="a" d="M-3.3e38,0 L3.3e38,0 L0,1"/><path id="b" d="M1,1 L2,2"/>)"),
            { { "b", false, { { 1, 1 }, { 2, 2 } } } } },
        { "a repeated start is stored once", QStringLiteral(R"(<path id="21" d="M0,0 L10,0 L10,10 L0,0 Z"/>)"),
            { { "21", true, { { 0, 0 }, { 10, 0 }, { 10, 10 } } } } },
        { "an end near the start closes", QStringLiteral(R"(<polyline points="0,0 10,0 10,10 0.5,0.5"/>)"),
            { { "", true, { { 0, 0 }, { 10, 0 }, { 10, 10 } } } } },
        { "a single segment stays open", QStringLiteral(R"(<path d="M0,0 L0.5,0.5"/>)"),
            { { "", false, { { 0, 0 }, { 0.5f, 0.5f } } } } },
        { "a long id is cut after 23 characters", QStringLiteral(R"(<path id="%1" d="M0,0 L1,1"/>)").arg(id30),
            { { id30.left(23), false, { { 0, 0 }, { 1, 1 } } } } },
        { "ids are Latin-1", QStringLiteral(R"(<path id="é→1" d="M0,0 L1,1"/>)"),
            { { QStringLiteral("é?1"), false, { { 0, 0 }, { 1, 1 } } } } },
        { "two subpaths: the second first", QStringLiteral(R"(<path id="12" d="M0,0 L10,0 L10,10 Z M20,0 L30,0"/>)"),
            { { "12", false, { { 20, 0 }, { 30, 0 } } }, { "12", true, { { 0, 0 }, { 10, 0 }, { 10, 10 } } } } },
        { "the id of the nearest enclosing group",
            QStringLiteral(
                R"svg(<g id="outer"><g id="13" transform="translate(5,0)"><path d="M0,0 L1,0"/></g></g>)svg"),
            { { "13", false, { { 5, 0 }, { 6, 0 } } } } },
        { "a circle closes on its start", QStringLiteral(R"(<circle id="c" cx="50" cy="50" r="10"/>)"),
            { { "c", true, { { 60, 50 }, { 50, 60 }, { 40, 50 }, { 50, 40 } } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoundingBox box;
        const QList<std::shared_ptr<Stroke>> strokes = SVGTemplateParser().parse(svgDocument(c.body), box);
        // Fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(std::size_t(strokes.size()), c.strokes.size());
        for (std::size_t i = 0; i < c.strokes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "stroke " << i);
            const Stroke &stroke = *strokes[qsizetype(i)];
            EXPECT_EQ(stroke.toothTag(), c.strokes[i].tag);
            EXPECT_EQ(stroke.m_path.isClosed(), c.strokes[i].closed);
            expectPoints(pointsOf(stroke), c.strokes[i].points, 0.0f);
        }
    }
}

TEST(SVGTemplateParserTest, RootIdTagsOutlinesWithoutOwnId)
{
    BoundingBox box;
    // The first path has no id and nothing between it and the root, so it gets the root's. The
    // second sits in a group without an id and would reach the root as well, if its own empty id
    // did not end the search.
    const QList<std::shared_ptr<Stroke>> strokes = SVGTemplateParser().parse(
        svgDocument(QStringLiteral(R"(<path d="M0,0 L1,1"/><g><path id="" d="M0,0 L1,1"/></g>)"),
            QStringLiteral(R"(id="root" width="10" height="10")")),
        box);
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0]->toothTag(), QStringLiteral("root"));
    // An empty id is an id.
    EXPECT_EQ(strokes[1]->toothTag(), QString());
}

TEST(SVGTemplateParserTest, StrokesAreSplinesWithTheirPathAsInitialBox)
{
    BoundingBox box;
    const QList<std::shared_ptr<Stroke>> strokes
        = SVGTemplateParser().parse(svgDocument(QStringLiteral(R"(<path id="22" d="M10,20 L50,20 L50,80 Z"/>)")), box);
    ASSERT_EQ(strokes.size(), 1);
    const Stroke &stroke = *strokes[0];
    EXPECT_EQ(stroke.meshing().type, int(Meshing::CMRSpline));
    EXPECT_TRUE(stroke.m_initialBoundingBox.valid);
    // x runs from 10 to 50 and y from 20 to 80, so the centre is (30, 50) and offset holds the
    // half extents (20, 30).
    EXPECT_EQ(stroke.m_initialBoundingBox.center, Vector2(30, 50));
    EXPECT_EQ(stroke.m_initialBoundingBox.offset, Vector2(20, 30));
    // The points stay in drawing coordinates: the element keeps its default transform.
    EXPECT_EQ(stroke.position(), Vector2(0, 0));
    EXPECT_TRUE(stroke.children().empty());
}

TEST(SVGTemplateParserTest, DocumentBox)
{
    struct Case
    {
        const char *name;
        QString text;
        std::size_t strokes;
        bool boxSet;
        // Half of the root's width and height, as in 624 by 220 giving (312, 110), around a centre
        // of (0, 0) and not the drawing's middle.
        Vector2 halfExtents;
    };
    const Case cases[] = {
        { "drawing with outlines",
            svgDocument(QStringLiteral(R"(<path d="M0,0 L1,1"/>)"),
                QStringLiteral(R"(width="624" height="220" viewBox="0 0 624 220")")),
            1, true, { 312, 110 } },
        { "drawing without outlines", svgDocument(QString(), QStringLiteral(R"(width="30" height="20")")), 0, true,
            { 15, 10 } },
        { "no svg element", QStringLiteral(R"(<g><path d="M0,0 L1,1"/></g>)"), 0, false, {} },
        { "empty text", QString(), 0, false, {} },
        { "text over the length limit",
            svgDocument(QString(SvgOutlineReader::maxTextLength, u' '), QStringLiteral(R"(width="30" height="20")")), 0,
            false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each case, since parse() may leave the box untouched.
        BoundingBox box = untouchedBox();
        EXPECT_EQ(std::size_t(SVGTemplateParser().parse(c.text, box).size()), c.strokes);
        // The valid flag is never the parser's business.
        EXPECT_FALSE(box.valid);
        const BoundingBox expected = c.boxSet ? BoundingBox { false, Vector2(0, 0), c.halfExtents } : untouchedBox();
        EXPECT_EQ(box.center, expected.center);
        EXPECT_EQ(box.offset, expected.offset);
    }
}

// Templates come from users' files too: a drawing with more outlines, or nesting deeper, than any
// template could need is refused as a whole, like text that cannot be read.
TEST(SVGTemplateParserTest, DrawingsPastTheOutlineAndNestingLimitsAreRefused)
{
    const QString line = QStringLiteral(R"(<path d="M0 0 L1 1"/>)");
    // One path element with n subpaths.
    const auto subpaths = [](std::size_t n) {
        // The limit counts outlines, not elements, and a single d attribute can hold more than
        // enough of them.
        return QStringLiteral(R"(<path d="%1"/>)").arg(QStringLiteral("M0 0 L1 1 ").repeated(qsizetype(n)));
    };
    // A line at the given element depth, the svg element being depth 1, inside groups (or other elements).
    const auto nested = [&line](int depth, const QString &element) {
        // The svg element takes depth 1 and the line the last depth, leaving depth - 2 levels in
        // between: for depth 5, groups at 2, 3 and 4 and the line at 5.
        const int levels = depth - 2;
        return QStringLiteral("<%1>").arg(element).repeated(levels) + line
            + QStringLiteral("</%1>").arg(element).repeated(levels);
    };
    const int deepest = SvgOutlineReader::maxNestingDepth;
    struct Case
    {
        const char *name;
        QString text;
        std::size_t strokes;
    };
    // Depth counts for unknown elements, inside defs and outside the svg element too. The defs
    // element adds one level, so content nested to the limit ends one past it, and the valid line
    // in front of it must vanish as well. In the last case the wrappers alone use up the limit, so
    // the svg element is already too deep.
    const Case cases[] = {
        { "outlines up to the limit", svgDocument(line.repeated(qsizetype(SvgOutlineReader::maxOutlines))),
            SvgOutlineReader::maxOutlines },
        { "one outline more", svgDocument(line.repeated(qsizetype(SvgOutlineReader::maxOutlines + 1))), 0 },
        { "one element with too many subpaths", svgDocument(subpaths(SvgOutlineReader::maxOutlines + 1)), 0 },
        { "groups nested to the limit", svgDocument(nested(deepest, QStringLiteral("g"))), 1 },
        { "groups nested one deeper", svgDocument(nested(deepest + 1, QStringLiteral("g"))), 0 },
        { "unknown elements nested one deeper", svgDocument(nested(deepest + 1, QStringLiteral("title"))), 0 },
        { "definitions nested one deeper",
            svgDocument(
                line + QStringLiteral("<defs>") + nested(deepest, QStringLiteral("g")) + QStringLiteral("</defs>")),
            0 },
        { "elements around the drawing nested one deeper",
            QStringLiteral("<a>").repeated(deepest) + svgDocument(line) + QStringLiteral("</a>").repeated(deepest), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoundingBox box = untouchedBox();
        EXPECT_EQ(std::size_t(SVGTemplateParser().parse(c.text, box).size()), c.strokes);
        // A refusal leaves no half result: unlike a drawing that merely has no outlines, it may
        // not touch the box.
        if (c.strokes == 0) {
            EXPECT_EQ(box.center, untouchedBox().center);
            EXPECT_EQ(box.offset, untouchedBox().offset);
        }
    }
}
