/*
 * Feeds small SVG texts to SvgOutlineReader and checks the outlines that come back: the points,
 * the shape ids, the transforms, the drawing size and the behaviour at the limits. Most tests are
 * tables in which svgDocument wraps a body in an svg element, subpathsOf reads it and flattens the
 * shapes, and expectPoints compares the points. A text that is not read and a drawing without
 * shapes both give an empty list there, so tests that must tell them apart look at the optional
 * document itself.
 */
#include "SvgTestSupport.h"

#include "simulation/SvgOutlineReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace LibVellox;

namespace {

using Subpaths = std::vector<std::vector<Vector2>>;

// Every subpath of every shape, in the order the reader lists them.
Subpaths subpathsOf(const QString &text)
{
    Subpaths all;
    const std::optional<SvgOutlineDocument> document = SvgOutlineReader().read(text);
    if (!document)
        return all;
    // The grouping by shape is lost here: two shapes with one subpath each look the same as one
    // shape with two.
    for (const SvgOutlineShape &shape : document->shapes)
        all.insert(all.end(), shape.subpaths.begin(), shape.subpaths.end());
    return all;
}

// One body and the subpaths it must give, in the order of the reader. An empty expected list means
// that the body gives no outline.
struct OutlineCase
{
    const char *name;
    QString body;
    Subpaths expected;
};

// An ASSERT leaves only the function it stands in. A wrong number of subpaths therefore ends the
// rest of the table, while a wrong number of points, found inside expectPoints, ends just that
// comparison.
void runOutlineCases(const std::vector<OutlineCase> &cases)
{
    for (const OutlineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Subpaths actual = subpathsOf(svgDocument(c.body));
        ASSERT_EQ(actual.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "subpath " << i);
            expectPoints(actual[i], c.expected[i]);
        }
    }
}

// The data goes into a double-quoted attribute as it stands, so it must hold no double quote and
// no XML markup.
QString path(const char *data)
{
    return QStringLiteral(R"(<path d="%1"/>)").arg(QLatin1StringView(data));
}

} // namespace

// Data in error is not thrown away as a whole: the segments read before the error stay, and
// nothing after it is read. That is why "M0 0 L10 0 L20" still gives a line, whereas data that
// begins with L gives nothing.
TEST(SvgOutlineReaderTest, PathDataGivesStartAndSegmentEnds)
{
    // A quarter arc is split into two steps of 45 degrees, so with radius 10 the inner point is r
    // away from the centre on both axes.
    const float r = 7.0710678f; // 10 / sqrt(2)
    // Arc points lie at even angles. The large arc sweeps 240 degrees, int(240 / 90 + 1) = 3 steps
    // of 80, so its first inner point is (10 cos 80, 10 sin 80) = (1.736, 9.848). Radius 1 cannot
    // span a chord of 10 and grows to 5 around (5, 0); steps of 60 degrees then give (2.5, -4.33).
    // Where one path gives two subpaths, the later one is listed first.
    runOutlineCases({
        { "absolute and relative lines", path("M10 10 L20 10 l0 10 H5 h-5 V0 v5"),
            { { { 10, 10 }, { 20, 10 }, { 20, 20 }, { 5, 20 }, { 0, 20 }, { 0, 0 }, { 0, 5 } } } },
        { "pairs after a move-to are lines", path("M0 0 10 0 10 10"), { { { 0, 0 }, { 10, 0 }, { 10, 10 } } } },
        { "pairs after a relative move-to are relative lines", path("m5 5 10 0 0 10"),
            { { { 5, 5 }, { 15, 5 }, { 15, 15 } } } },
        { "numbers without separators", path("M10-5L.5.5l1e1-1e-1"),
            { { { 10, -5 }, { 0.5f, 0.5f }, { 10.5f, 0.4f } } } },
        { "commas and line breaks", path("M 1,2\n L\t3 , 4"), { { { 1, 2 }, { 3, 4 } } } },
        { "repeated argument groups", path("M0 0 C1 1 2 2 3 0 4 4 5 5 6 0"), { { { 0, 0 }, { 3, 0 }, { 6, 0 } } } },
        { "curves keep only their ends", path("M0 0C1 1 2 2 3 0S5 5 6 0Q7 7 8 0T10 0"),
            { { { 0, 0 }, { 3, 0 }, { 6, 0 }, { 8, 0 }, { 10, 0 } } } },
        { "relative curves", path("m0 0c1 1 2 2 3 0s2 5 3 0q1 7 2 0t2 0"),
            { { { 0, 0 }, { 3, 0 }, { 6, 0 }, { 8, 0 }, { 10, 0 } } } },
        // int(|sweep| / 90 + 1): a quarter arc is two segments, a half arc three.
        { "quarter arc", path("M10 0 A10 10 0 0 1 0 10"), { { { 10, 0 }, { r, r }, { 0, 10 } } } },
        { "half arc", path("M10 0 A10 10 0 0 1 -10 0"),
            { { { 10, 0 }, { 5, 8.660254f }, { -5, 8.660254f }, { -10, 0 } } } },
        { "half arc the other way", path("M10 0 A10 10 0 0 0 -10 0"),
            { { { 10, 0 }, { 5, -8.660254f }, { -5, -8.660254f }, { -10, 0 } } } },
        { "large arc", path("M10 0 A10 10 0 1 1 -5 -8.660254"),
            { { { 10, 0 }, { 1.736482f, 9.848078f }, { -9.396926f, 3.420201f }, { -5, -8.660254f } } } },
        { "compact arc flags", path("M10 0a10 10 0 0110 10"), { { { 10, 0 }, { 10 + r, 10 - r }, { 20, 10 } } } },
        { "rotated elliptic arc", path("M0 20 A20 10 90 0 1 -8.660254 -10"),
            { { { 0, 20 }, { -8.660254f, 10 }, { -8.660254f, -10 } } } },
        { "radii too small grow to reach the end", path("M0 0 A1 1 0 0 1 10 0"),
            { { { 0, 0 }, { 2.5f, -4.330127f }, { 7.5f, -4.330127f }, { 10, 0 } } } },
        { "zero radius arc is a line", path("M0 0 A0 5 0 0 1 10 0"), { { { 0, 0 }, { 10, 0 } } } },
        { "close adds a segment to the start; the next subpath begins there", path("M0 0 L10 0 L10 10 Z L0 10"),
            { { { 0, 0 }, { 0, 10 } }, { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 } } } },
        { "relative move after close starts from the start", path("M5 5 L10 5 z m1 1 l1 0"),
            { { { 6, 6 }, { 7, 6 } }, { { 5, 5 }, { 10, 5 }, { 5, 5 } } } },
        { "subpaths without a segment are dropped", path("M0 0 M5 5 L6 6 M7 7 Z"), { { { 5, 5 }, { 6, 6 } } } },
        { "an unknown command ends the data", path("M0 0 L10 0 X 5 5 L20 0"), { { { 0, 0 }, { 10, 0 } } } },
        { "a missing argument ends the data", path("M0 0 L10 0 L20"), { { { 0, 0 }, { 10, 0 } } } },
        { "data must begin with a move-to", path("L10 10 M0 0 L5 5"), {} },
        { "numbers after close", path("M0 0 L1 0 Z 5 5"), { { { 0, 0 }, { 1, 0 }, { 0, 0 } } } },
    });
}

// Attributes left out count as 0, so a circle without r has no outline and a rect without x and y
// starts at the origin.
TEST(SvgOutlineReaderTest, BasicShapes)
{
    // Round shapes end with their start point twice: the last curve already arrives there, and
    // closing adds a segment of no length. In the rx-only case ry takes the 8 as written, and only
    // then is rx cut to half the width, 5; ry stays 8 because half the height is 20. The straight
    // top and bottom edges shrink to nothing, which gives the other doubled points.
    runOutlineCases({
        { "rect: four lines from its corner", QStringLiteral(R"(<rect x="10" y="20" width="30" height="40"/>)"),
            { { { 10, 20 }, { 40, 20 }, { 40, 60 }, { 10, 60 }, { 10, 20 } } } },
        { "rounded rect: lines and corner curves from (x + rx, y)",
            QStringLiteral(R"(<rect x="10" y="20" width="30" height="40" rx="5" ry="4"/>)"),
            { { { 15, 20 }, { 35, 20 }, { 40, 24 }, { 40, 56 }, { 35, 60 }, { 15, 60 }, { 10, 56 }, { 10, 24 },
                { 15, 20 }, { 15, 20 } } } },
        { "rx alone is used for ry, and a radius is at most half the side",
            QStringLiteral(R"(<rect width="10" height="40" rx="8"/>)"),
            { { { 5, 0 }, { 5, 0 }, { 10, 8 }, { 10, 32 }, { 5, 40 }, { 5, 40 }, { 0, 32 }, { 0, 8 }, { 5, 0 },
                { 5, 0 } } } },
        { "rect without area", QStringLiteral(R"(<rect width="0" height="40"/>)"), {} },
        { "circle: four curves from the right", QStringLiteral(R"(<circle cx="50" cy="40" r="10"/>)"),
            { { { 60, 40 }, { 50, 50 }, { 40, 40 }, { 50, 30 }, { 60, 40 }, { 60, 40 } } } },
        { "circle without radius", QStringLiteral(R"(<circle cx="50" cy="40"/>)"), {} },
        { "ellipse", QStringLiteral(R"(<ellipse cx="50" cy="40" rx="20" ry="10"/>)"),
            { { { 70, 40 }, { 50, 50 }, { 30, 40 }, { 50, 30 }, { 70, 40 }, { 70, 40 } } } },
        { "line", QStringLiteral(R"(<line x1="1" y1="2" x2="3" y2="4"/>)"), { { { 1, 2 }, { 3, 4 } } } },
        { "polyline stays open", QStringLiteral(R"(<polyline points="0,0 10,0 10,10"/>)"),
            { { { 0, 0 }, { 10, 0 }, { 10, 10 } } } },
        { "polygon closes", QStringLiteral(R"(<polygon points="0 0 10 0 10 10"/>)"),
            { { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 } } } },
        { "point list up to an odd number", QStringLiteral(R"(<polyline points="0 0 10 0 10"/>)"),
            { { { 0, 0 }, { 10, 0 } } } },
        { "percentages of the view box", QStringLiteral(R"(<line x1="50%" y1="10%" x2="100%" y2="0"/>)"),
            { { { 50, 10 }, { 100, 0 } } } },
    });
}

TEST(SvgOutlineReaderTest, ElementsInDocumentOrderWithInheritedIds)
{
    // The path in defs is a template and gives no shape, while the one with display:none is listed
    // like the others. The view box matches the size, so the points are not scaled.
    const QString text = svgDocument(QStringLiteral(R"(
        <defs><path id="template" d="M0 0 L1 1"/></defs>
        <path id="first" d="M0 0 L1 0" style="display:none"/>
        <g id="group">
            <circle r="1"/>
            <g id="inner"><line x2="1"/><rect id="own" width="1" height="1"/></g>
            <unknown id="ignored"><line x2="2"/></unknown>
        </g>
        <line x2="3"/>)"),
        QStringLiteral(R"(id="root" width="10" height="10" viewBox="0 0 10 10")"));
    const std::optional<SvgOutlineDocument> document = SvgOutlineReader().read(text);
    ASSERT_TRUE(document);
    // One id for each shape, nearest first: the circle has none and takes "group", the line in the
    // inner group takes "inner", the rect keeps "own", and the last line, outside the groups,
    // falls back to the id of the svg element.
    const char *expectedIds[] = { "first", "group", "inner", "own", "group", "root" };
    // The counts must agree before the loop and the check after it index into the shapes.
    ASSERT_EQ(document->shapes.size(), std::size(expectedIds));
    for (std::size_t i = 0; i < std::size(expectedIds); ++i)
        EXPECT_EQ(document->shapes[i].id, QLatin1StringView(expectedIds[i])) << i;
    // The element the reader does not know passes nothing on: the line in it has its group's id.
    expectPoints(document->shapes[4].subpaths.front(), { { 0, 0 }, { 2, 0 } });
}

// In a list the rightmost transform applies first. With "translate(10,0) scale(2)" the point (1,
// 2) becomes (2, 4) and then (12, 4); with the order swapped it becomes (11, 2) and then (22, 4).
TEST(SvgOutlineReaderTest, TransformsApplyOwnFirstThenEnclosing)
{
    struct Case
    {
        const char *transform;
        Vector2 expected;
    };
    // The point (1, 2) under each transform list.
    const Case cases[] = {
        { "translate(10)", { 11, 2 } },
        { "translate(10,20)", { 11, 22 } },
        { "scale(2)", { 2, 4 } },
        { "scale(2 3)", { 2, 6 } },
        { "rotate(90)", { -2, 1 } },
        { "rotate(90 1 1)", { 0, 1 } },
        { "skewX(45)", { 3, 2 } },
        { "skewY(45)", { 1, 3 } },
        { "matrix(1 2 3 4 5 6)", { 12, 16 } },
        { "translate(10,0) scale(2)", { 12, 4 } },
        { "scale(2),translate(10,0)", { 22, 4 } },
        { "  rotate( 180 ) ", { -1, -2 } },
        { "", { 1, 2 } },
        // A list in error is no transform at all.
        { "translate(10", { 1, 2 } },
        { "rotate(90 1)", { 1, 2 } },
        { "scale(1 2 3)", { 1, 2 } },
        { "shear(2)", { 1, 2 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transform);
        // The second point is there only to make a segment, since a subpath without one is
        // dropped. The checks look at the first point alone.
        const Subpaths actual = subpathsOf(svgDocument(
            QStringLiteral(R"(<path transform="%1" d="M1 2 L1 2.5"/>)").arg(QLatin1StringView(c.transform))));
        ASSERT_EQ(actual.size(), 1u);
        // Rotations and skews go through trigonometric functions, so the results are compared with
        // a tolerance.
        EXPECT_NEAR(actual[0][0].x, c.expected.x, 1e-5f);
        EXPECT_NEAR(actual[0][0].y, c.expected.y, 1e-5f);
    }

    // From the inside out, (1, 2) moves to (11, 2), doubles to (22, 4) and is shifted by the svg
    // element's own transform to (22, 104). The raw strings need the svg delimiter because their
    // text contains a bracket followed by a quote, which would end a plain raw string.
    const Subpaths nested = subpathsOf(svgDocument(
        QStringLiteral(R"svg(<g transform="scale(2)"><g><path transform="translate(10,0)" d="M1 2 L0 0"/></g></g>)svg"),
        QStringLiteral(R"svg(transform="translate(0,100)" width="100" height="200" viewBox="0 0 100 200")svg")));
    ASSERT_EQ(nested.size(), 1u);
    expectPoints(nested[0], { { 22, 104 }, { 20, 100 } });
}

// The drawing's size comes from width and height, then from the view box, then from the bounds of
// the outlines. Points are moved by the view box origin and scaled on each axis by size / view
// box.
TEST(SvgOutlineReaderTest, SizeAndViewBox)
{
    struct Case
    {
        const char *name;
        const char *svgAttributes;
        const char *body;
        // Expected size in pixels, after units are converted at 96 to the inch.
        float width;
        float height;
        // Where the body's first point ends up.
        Vector2 firstPoint;
    };
    // With 1in by 0.5in over a 10 x 10 box the size is 96 x 48 and the scales are 9.6 and 4.8, so
    // (10, 10) lands on (96, 48). Without a view box the outline from (10, 20) to (40, 60) is
    // shifted so that its corner is (0, 0). A width of 1e39 does not fit a float and a height of
    // -5 is negative, so both give way to the view box.
    const Case cases[] = {
        { "size and matching view box", R"(width="624" height="220" viewBox="0 0 624 220")",
            R"(<path d="M10 20 L30 40"/>)", 624, 220, { 10, 20 } },
        { "percent size takes the view box", R"(width="100%" height="100%" viewBox="0 0 688 148")",
            R"(<path d="M10 20 L30 40"/>)", 688, 148, { 10, 20 } },
        { "x and y scale separately", R"(width="200" height="100" viewBox="0 0 100 100")",
            R"(<path d="M10 20 L30 40"/>)", 200, 100, { 20, 20 } },
        { "view box origin", R"(width="100" height="100" viewBox="10 20 100 100")", R"(<path d="M10 20 L30 40"/>)", 100,
            100, { 0, 0 } },
        { "view box with commas", R"(width="50" height="50" viewBox="0,0,100,100")", R"(<path d="M10 20 L30 40"/>)", 50,
            50, { 5, 10 } },
        { "no size: the view box's", R"(viewBox="0 0 50 40")", R"(<path d="M10 20 L30 40"/>)", 50, 40, { 10, 20 } },
        { "no size, no view box: the outlines' bounds", "", R"(<path d="M10 20 L40 60"/>)", 30, 40, { 0, 0 } },
        { "size without view box: the outlines' corner is the origin", R"(width="100" height="80")",
            R"(<path d="M10 20 L40 60"/>)", 100, 80, { 0, 0 } },
        { "an unusable view box counts as none", R"(width="100" height="80" viewBox="0 0 -10 0")",
            R"(<path d="M10 20 L40 60"/>)", 100, 80, { 0, 0 } },
        { "inches", R"(width="1in" height="0.5in" viewBox="0 0 10 10")", R"(<path d="M10 10 L0 0"/>)", 96, 48,
            { 96, 48 } },
        { "centimetres and millimetres", R"(width="2.54cm" height="25.4mm" viewBox="0 0 96 96")",
            R"(<path d="M10 10 L0 0"/>)", 96, 96, { 10, 10 } },
        { "points and picas", R"(width="72pt" height="6pc" viewBox="0 0 96 96")", R"(<path d="M10 10 L0 0"/>)", 96, 96,
            { 10, 10 } },
        { "pixels", R"(width="96px" height=" 96 " viewBox="0 0 96 96")", R"(<path d="M10 10 L0 0"/>)", 96, 96,
            { 10, 10 } },
        { "sizes past the float range count as none", R"(width="1e39" height="-5" viewBox="0 0 96 48")",
            R"(<path d="M10 10 L0 0"/>)", 96, 48, { 10, 10 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SvgOutlineDocument> document
            = SvgOutlineReader().read(svgDocument(QLatin1StringView(c.body), QLatin1StringView(c.svgAttributes)));
        ASSERT_TRUE(document);
        EXPECT_NEAR(document->width, c.width, 1e-3f);
        EXPECT_NEAR(document->height, c.height, 1e-3f);
        // The lines below index the first shape, so there must be exactly one.
        ASSERT_EQ(document->shapes.size(), 1u);
        EXPECT_NEAR(document->shapes[0].subpaths[0][0].x, c.firstPoint.x, 1e-4f);
        EXPECT_NEAR(document->shapes[0].subpaths[0][0].y, c.firstPoint.y, 1e-4f);
    }
}

// Separates texts that give no document from documents that are merely empty.
TEST(SvgOutlineReaderTest, DocumentsWithoutDrawing)
{
    struct Case
    {
        const char *name;
        QString text;
        bool hasDocument;
        // Compared only when there is a document; the zeros in the other cases are placeholders.
        float width;
    };
    // The svg element need not be the root and may have no namespace at all, as the one inside
    // html shows; one in a foreign namespace is not accepted.
    const Case cases[] = {
        { "empty text", QString(), false, 0 },
        { "not XML", QStringLiteral("M0 0 L10 10"), false, 0 },
        { "XML without an svg element", QStringLiteral(R"(<g><path d="M0 0 L1 1"/></g>)"), false, 0 },
        { "svg in another namespace", QStringLiteral(R"(<svg xmlns="urn:other" width="5"><path d="M0 0 L1 1"/></svg>)"),
            false, 0 },
        { "svg without shapes", svgDocument(QStringLiteral("<g/>"), QStringLiteral(R"(width="30" height="20")")), true,
            30 },
        { "svg inside another element", QStringLiteral(R"(<html><svg width="7" height="7"/></html>)"), true, 7 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SvgOutlineDocument> document = SvgOutlineReader().read(c.text);
        ASSERT_EQ(document.has_value(), c.hasDocument);
        if (document) {
            EXPECT_TRUE(document->shapes.empty());
            EXPECT_EQ(document->width, c.width);
        }
    }
}

// Text from users' files: limits, broken XML and numbers out of range.
TEST(SvgOutlineReaderTest, UntrustedTextStaysWithinLimits)
{
    // Uses two points and gives one subpath; the limit cases below count on both.
    const QString okShape = QStringLiteral(R"(<path d="M0 0 L1 1"/>)");
    // A path of n points in 2 characters each.
    const auto pathOfPoints = [](std::size_t n) {
        // "M0 0" is the first point and each "h1" adds one more, hence n - 1 repeats.
        return QStringLiteral(R"(<path d="M0 0%1"/>)").arg(QStringLiteral("h1").repeated(qsizetype(n - 1)));
    };
    // The svg element is left open. Cases that do not append the closing tag therefore end in an
    // XML error, and count on the shapes read before it being kept.
    const QString header = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)");
    // Pads the text so that header, okShape and this comment come to exactly maxTextLength
    // characters. The comment's own delimiters are subtracted as well, so a single added space is
    // one too many.
    const QString longComment = QStringLiteral("<!--%1-->")
                                    .arg(QString(SvgOutlineReader::maxTextLength - header.size() - okShape.size()
                                            - QStringLiteral("<!---->").size(),
                                        u'x'));
    struct Case
    {
        const char *name;
        QString text;
        std::size_t expectedSubpaths;
    };
    // okShape takes two points, so a path of maxPoints - 2 just fits; with one more point that
    // path is dropped and the okShape after it is not read either. In the scaling case 1e38 / 1e-3
    // = 1e41 is beyond the float range. In the broken XML the mismatched end tag stops reading
    // after three shapes. Both entity cases use the entity in the id of the only path, and that
    // path must not come out.
    const Case cases[] = {
        { "broken XML keeps the shapes before the error",
            header + okShape + okShape + QStringLiteral(R"(<g><path d="M0 0 L5 5"/></rect>)") + okShape, 3 },
        { "text at the length limit is read", header + okShape + longComment, 1 },
        { "text over the length limit is not", header + okShape + longComment + QStringLiteral(" "), 0 },
        { "points up to the limit are read",
            header + okShape + pathOfPoints(SvgOutlineReader::maxPoints - 2) + QStringLiteral("</svg>"), 2 },
        { "reading stops at the point limit",
            header + okShape + pathOfPoints(SvgOutlineReader::maxPoints - 1) + okShape + QStringLiteral("</svg>"), 1 },
        { "a subpath with an infinite point is dropped",
            svgDocument(QStringLiteral(R"(<path d="M0 0 L1e39 0 M0 0 L1 1"/><line x2="-1e39"/>)")), 1 },
        { "scaling past the float range drops the subpath",
            svgDocument(okShape, QStringLiteral(R"(width="1e38" height="1" viewBox="0 0 1e-3 1")")), 0 },
        { "entity expansion is refused",
            QStringLiteral(R"(<!DOCTYPE svg [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">)"
                           R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
                           R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
                           R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)"
                           R"(<svg xmlns="http://www.w3.org/2000/svg"><path id="&d;" d="M0 0 L1 1"/></svg>)"),
            0 },
        { "external entities are not read",
            QStringLiteral(R"(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/hostname">]>)"
                           R"(<svg xmlns="http://www.w3.org/2000/svg"><path id="&x;" d="M0 0 L1 1"/></svg>)"),
            0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 0 covers both a text that was not read and a document without outlines.
        EXPECT_EQ(subpathsOf(c.text).size(), c.expectedSubpaths);
    }
}
