/*
 * Checks the SVG templates, manifests and images that are built into the application as Qt
 * resources. Most tests read a drawing as text, run it through SVGTemplateParser and compare the
 * resulting strokes and box with expected tags, sizes or default rectangles. The curve test needs
 * an independent reference, so the helpers here also read the same SVG themselves, sample its
 * Bézier paths and measure how far the engine's outline strays from them. The manifest tests
 * follow paths from the top manifest to each group, item and image.
 */
#include "SvgTestSupport.h"

#include "math/BoundingBox.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/Stroke.h"
#include "tools/OutlinePicking.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>

using namespace LibVellox;

namespace {

const QString templateRoot = QStringLiteral(":/SmileTemplates/");

// Gives a null string when the resource cannot be opened, so a wrong path shows up as empty text,
// which parseResource reports along with the path.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The box is an output that receives the drawing's extents. The checks here are EXPECT because
// GoogleTest's ASSERT macros need a function returning void; parsing therefore goes on after a
// failure and the caller must check the list before indexing it.
QList<std::shared_ptr<Stroke>> parseResource(const QString &path, BoundingBox &box)
{
    const QString text = readText(path);
    EXPECT_FALSE(text.isEmpty()) << path.toStdString();
    return SVGTemplateParser().parse(text, box);
}

QStringList tagsOf(const QList<std::shared_ptr<Stroke>> &strokes)
{
    QStringList tags;
    for (const auto &stroke : strokes)
        tags.append(stroke->toothTag());
    return tags;
}

// A file that fails to parse, or whose root is not an array, is reported here and gives an empty
// array. Callers then stop at their own size check instead of indexing entries that are not there.
QJsonArray readManifest(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readText(path).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString();
    EXPECT_TRUE(document.isArray()) << path.toStdString();
    return document.array();
}

// QImage is null when the file is absent or cannot be decoded, so this covers both cases.
void expectImage(const QString &path)
{
    EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

const QStringList upperIncisorsToPremolars = { "14", "13", "12", "11", "21", "22", "23", "24" };

// The curve a template's path draws, sampled closely: the built-in drawings use only move-to,
// cubic Bézier and close-path commands, absolute or relative.
std::vector<Vector2> sampledBezierPath(const QString &data, const Vector2 &offset)
{
    // Separators are whatever the pattern does not match, so numbers may touch each other as SVG
    // allows: "10-3" gives 10 and -3, and "7.5.5" gives 7.5 and .5. An exponent is taken as part
    // of its number.
    static const QRegularExpression token(QStringLiteral(R"([MmCcZz]|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    QStringList tokens;
    for (auto it = token.globalMatch(data); it.hasNext();)
        tokens.append(it.next().captured());
    constexpr int steps = 32;
    std::vector<Vector2> line;
    Vector2 current;
    Vector2 start;
    QChar command;
    qsizetype i = 0;
    // Running out of tokens yields 0 instead of reading past the end, so cut-off data finishes its
    // last segment and the loop ends.
    auto number = [&]() { return i < tokens.size() ? tokens[i++].toFloat() : 0.0f; };
    // x before y: the two reads are sequenced here, not left to a constructor's argument order.
    auto pair = [&]() {
        const float x = number();
        return Vector2(x, number());
    };
    while (i < tokens.size()) {
        // A number in this place means that the previous command goes on, as when one C is
        // followed by several groups of six numbers.
        if (tokens[i].front().isLetter())
            command = tokens[i++].front();
        const bool relative = command.isLower();
        if (command == u'z' || command == u'Z') {
            // Closing adds no point to the line. It only moves the current point back, so that a
            // relative command after it starts from the subpath's first point.
            current = start;
            continue;
        }
        if (command == u'm' || command == u'M') {
            const Vector2 point = pair();
            // The group offset must be added just once. A first move-to counts as absolute even in
            // lower case: with offset (40, 0), "m 5,5" gives (45, 5). A later relative one starts
            // from a current point that already holds the offset, so from (50, 10) the same
            // command gives (55, 15).
            current = relative && !line.empty() ? current + point : point + offset;
            start = current;
            line.push_back(current);
            // Further pairs after a move-to would be lines; the templates have none.
            command = relative ? u'c' : u'C';
            continue;
        }
        // The token pattern passes no letters but M, C and Z, so this catches data that opens with
        // a number, before a command has been set.
        EXPECT_TRUE(command == u'c' || command == u'C') << "command " << command.toLatin1();
        if (command != u'c' && command != u'C')
            return line;
        Vector2 points[3];
        // All three points of a relative curve are measured from the segment's start, not from
        // each other, so current must stay unchanged until the segment is sampled. From (10, 0),
        // "c 0,5 5,10 10,10" gives (10, 5), (15, 10) and (20, 10).
        for (Vector2 &point : points) {
            point = pair() + (relative ? current : offset);
        }
        // Step 0 is left out because the start point is already in the line. The weights are the
        // cubic Bernstein polynomials: at step 16, t is 0.5 and the four points weigh 1/8, 3/8,
        // 3/8 and 1/8. At step 32 the result is the end point itself.
        for (int step = 1; step <= steps; ++step) {
            const float t = float(step) / float(steps);
            const float u = 1.0f - t;
            line.push_back(current * (u * u * u) + points[0] * (3 * u * u * t) + points[1] * (3 * u * t * t)
                + points[2] * (t * t * t));
        }
        current = points[2];
    }
    return line;
}

// Every path of a template drawing as the curve it draws, in document order; a path inside a
// group that translates it is moved along.
std::vector<std::vector<Vector2>> drawnBezierPaths(const QString &text)
{
    // Matches only the form with two numbers, such as "translate(120, 8)". With any other
    // transform, the group keeps its parent's offset.
    static const QRegularExpression translate(QStringLiteral(R"(translate\(\s*([-\d.]+)[\s,]+([-\d.]+)\s*\))"));
    std::vector<std::vector<Vector2>> paths;
    // One entry per open group above a fixed (0, 0) at the bottom, so back() is valid for paths
    // outside any group.
    std::vector<Vector2> offsets { Vector2(0, 0) };
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1StringView("g")) {
            Vector2 offset = offsets.back();
            const QRegularExpressionMatch match = translate.match(xml.attributes().value("transform").toString());
            if (match.hasMatch())
                offset = offset + Vector2(match.captured(1).toFloat(), match.captured(2).toFloat());
            // Pushed even when the group has no transform, because every closing tag pops one
            // entry. Offsets add up when nested: translate(10, 0) inside translate(30, 5) places
            // its paths at (40, 5).
            offsets.push_back(offset);
        } else if (xml.isEndElement() && xml.name() == QLatin1StringView("g")) {
            offsets.pop_back();
        } else if (xml.isStartElement() && xml.name() == QLatin1StringView("path")) {
            paths.push_back(sampledBezierPath(xml.attributes().value("d").toString(), offsets.back()));
        }
    }
    // A syntax error also ends the loop above, so without this check a broken file would just look
    // like one with fewer paths.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return paths;
}

// The farthest either line strays from the other.
float lineDeviation(const std::vector<Vector2> &a, const std::vector<Vector2> &b)
{
    // Both directions are needed. If one line covers only half of the other, each of its points
    // lies on the longer line and that direction gives 0; only the points of the longer line's far
    // half show the gap.
    float farthest = 0.0f;
    for (const Vector2 &point : a)
        farthest = std::max(farthest, OutlinePicking::distanceToLine(b, point));
    for (const Vector2 &point : b)
        farthest = std::max(farthest, OutlinePicking::distanceToLine(a, point));
    return farthest;
}

// The built-in template drawings: each collection's items, then every single-tooth drawing.
QStringList templateDrawings()
{
    QStringList paths;
    for (const char *item : { "Classic/Oval", "Classic/Triangular", "Classic/Rectangular", "Classic/Square",
             "Classic/Lower", "Classic/Occlusal", "Anteriores/F01", "Anteriores/F02", "Anteriores/F07",
             "Anteriores/F15", "Anteriores/M05", "Anteriores/M08" })
        paths.append(templateRoot + QLatin1StringView(item) + QStringLiteral("/template.svg"));
    // The name filter keeps out the PNG icons that share this folder tree.
    QStringList singleTeeth;
    QDirIterator it(templateRoot + QStringLiteral("SingleTooth"), { QStringLiteral("*.svg") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        singleTeeth.append(it.next());
    // QDirIterator promises no order, so sorting makes the sequence the same on every run.
    singleTeeth.sort();
    return paths + singleTeeth;
}

} // namespace

TEST(BuiltInTemplatesTest, TemplatesGiveTheirTeethInFileOrder)
{
    struct Case
    {
        const char *path;
        QStringList tags;
        // Half the width and height of the drawing, as BoundingBox stores them: { 312, 110 } is a
        // drawing of 624 by 220.
        Vector2 halfExtents;
    };
    // The Oval tags are out of anatomical order on purpose of the check: strokes must come in file
    // order, and a parser that sorted them would fail here.
    const Case cases[] = {
        { "Classic/Oval/template.svg", { "14", "21", "23", "13", "12", "22", "11", "24" }, { 312, 110 } },
        { "Classic/Triangular/template.svg", upperIncisorsToPremolars, { 312, 110 } },
        { "Classic/Rectangular/template.svg", upperIncisorsToPremolars, { 312, 110 } },
        { "Classic/Square/template.svg", upperIncisorsToPremolars, { 312, 110 } },
        { "Classic/Lower/template.svg", { "45", "44", "43", "42", "41", "31", "32", "33", "34", "35" }, { 312, 110 } },
        { "Classic/Occlusal/template.svg", { "13", "12", "11", "21", "22", "23" }, { 312, 130 } },
        { "Anteriores/F01/template.svg", { "15", "14", "13", "12", "11", "21", "22", "23", "24", "25" }, { 344, 74 } },
        { "Anteriores/F02/template.svg", upperIncisorsToPremolars, { 312, 90 } },
        { "Anteriores/F07/template.svg", upperIncisorsToPremolars, { 312, 90 } },
        { "Anteriores/F15/template.svg", upperIncisorsToPremolars, { 312, 90 } },
        { "Anteriores/M05/template.svg", upperIncisorsToPremolars, { 312, 90 } },
        { "Anteriores/M08/template.svg", upperIncisorsToPremolars, { 312, 90 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        BoundingBox box;
        const QList<std::shared_ptr<Stroke>> strokes = parseResource(templateRoot + QLatin1StringView(c.path), box);
        EXPECT_EQ(tagsOf(strokes), c.tags);
        EXPECT_EQ(box.center, Vector2(0, 0));
        EXPECT_EQ(box.offset, c.halfExtents);
        for (const auto &stroke : strokes) {
            SCOPED_TRACE(stroke->toothTag().toStdString());
            EXPECT_TRUE(stroke->m_path.isClosed());
            EXPECT_GE(stroke->m_path.size(), 4u);
            // Transforms and the view box applied: every outline lies inside the drawing.
            const BoundingBox outline = stroke->m_initialBoundingBox;
            // The drawing's own box is centred on the origin, but the outlines are measured from
            // its corner. Their valid range is therefore 0 to twice the half extents, for example
            // 0 to 624 in x for a half width of 312.
            EXPECT_GE(outline.center.x - outline.offset.x, 0.0f);
            EXPECT_GE(outline.center.y - outline.offset.y, 0.0f);
            EXPECT_LE(outline.center.x + outline.offset.x, 2.0f * c.halfExtents.x);
            EXPECT_LE(outline.center.y + outline.offset.y, 2.0f * c.halfExtents.y);
        }
    }
}

// The default tooth rectangles are the boxes of the built-in outlines.
TEST(BuiltInTemplatesTest, OutlinesSpanTheDefaultToothRects)
{
    for (const char *path :
        { "Classic/Lower/template.svg", "Classic/Oval/template.svg", "Classic/Square/template.svg" }) {
        SCOPED_TRACE(path);
        BoundingBox box;
        const QList<std::shared_ptr<Stroke>> strokes = parseResource(templateRoot + QLatin1StringView(path), box);
        // With no strokes the loop below would check nothing and the test would pass.
        ASSERT_FALSE(strokes.isEmpty());
        for (const auto &stroke : strokes) {
            SCOPED_TRACE(stroke->toothTag().toStdString());
            const BoundingBox expected = defaultToothRect(stroke->toothTag());
            const BoundingBox actual = stroke->m_initialBoundingBox;
            // Centre and half size are compared one by one, so a failure tells whether an outline
            // was moved or resized, and on which axis.
            EXPECT_NEAR(actual.center.x, expected.center.x, 1e-3f);
            EXPECT_NEAR(actual.center.y, expected.center.y, 1e-3f);
            EXPECT_NEAR(actual.offset.x, expected.offset.x, 1e-3f);
            EXPECT_NEAR(actual.offset.y, expected.offset.y, 1e-3f);
        }
    }
}

// The engine keeps only a template's on-curve points and draws the uniform Catmull-Rom spline
// through them: that spline must follow the drawing's own curve, rounded incisal corners and cusp
// slopes included, not cut across them.
TEST(BuiltInTemplatesTest, DrawnOutlinesFollowTheTemplateCurves)
{
    const QStringList drawings = templateDrawings();
    // Twelve collection items plus six teeth in six variants each. A drawing added to or missing
    // from the SingleTooth folder fails here instead of silently changing what is covered.
    ASSERT_EQ(drawings.size(), 12 + 36);
    for (const QString &path : drawings) {
        SCOPED_TRACE(path.toStdString());
        const QString text = readText(path);
        BoundingBox box;
        const QList<std::shared_ptr<Stroke>> strokes = SVGTemplateParser().parse(text, box);
        const std::vector<std::vector<Vector2>> curves = drawnBezierPaths(text);
        // Strokes and reference curves are paired by index, which works only if both readers find
        // the same paths in document order. Stopping on a mismatch also keeps the indexing below
        // in range.
        ASSERT_EQ(std::size_t(strokes.size()), curves.size());
        for (qsizetype i = 0; i < strokes.size(); ++i) {
            SCOPED_TRACE(strokes[i]->toothTag().toStdString());
            const BoundingBox tooth = strokes[i]->m_initialBoundingBox;
            // The tolerance grows with the tooth. A box of 50 by 100 has half extents (25, 50),
            // which gives a size of 100 and allows a deviation of 2.
            const float toothSize = 2.0f * std::max(tooth.offset.x, tooth.offset.y);
            const std::vector<Vector2> drawn = OutlinePicking::drawnLine(*strokes[i]);
            ASSERT_FALSE(drawn.empty());
            EXPECT_LE(lineDeviation(drawn, curves[std::size_t(i)]), 0.02f * toothSize);
        }
    }
}

// F01 draws each tooth at the origin of a group that moves it into place.
TEST(BuiltInTemplatesTest, PlacedGroupsSetTeethSideBySide)
{
    const QString text = readText(templateRoot + QStringLiteral("Anteriores/F01/template.svg"));
    // These two checks pin the traits of the drawing that the test is about: teeth placed by group
    // transforms, and a width given in percent. If the file were redrawn without them, the rest
    // would pass without testing either.
    ASSERT_TRUE(text.contains(QStringLiteral(R"svg(<g id="11" transform="translate()svg")));
    ASSERT_TRUE(text.contains(QStringLiteral(R"(width="100%")")));
    BoundingBox box;
    const QList<std::shared_ptr<Stroke>> strokes = SVGTemplateParser().parse(text, box);
    // Ten teeth in file order, which for this drawing runs from one side of the arch to the other,
    // so consecutive strokes are neighbours.
    ASSERT_EQ(strokes.size(), 10);
    for (qsizetype i = 1; i < strokes.size(); ++i) {
        const BoundingBox left = strokes[i - 1]->m_initialBoundingBox;
        const BoundingBox right = strokes[i]->m_initialBoundingBox;
        // Neighbours overlap by a sliver at most.
        EXPECT_LT(left.center.x + left.offset.x, right.center.x - right.offset.x + 3.0f) << i;
    }
}

TEST(BuiltInTemplatesTest, ManifestsListGroupsAndItems)
{
    struct Group
    {
        QString name;
        QStringList items;
        // Runs parallel to items: the view at an index belongs to the item at that index.
        QStringList views;
        // Files every item folder holds besides its template.
        QStringList itemImages;
    };
    const Group groups[] = {
        { "Anteriores", { "F01", "F02", "F07", "F15", "M05", "M08" }, QStringList(6, "frontal"),
            { "preview.png", "preview@2x.png", "simulation_preview.png", "simulation_preview@2x.png" } },
        { "Classic", { "Oval", "Triangular", "Rectangular", "Square", "Lower", "Occlusal" },
            { "frontal", "frontal", "frontal", "frontal", "lower", "occlusal" }, { "preview.png" } },
    };
    const QJsonArray top = readManifest(templateRoot + QStringLiteral("templateManifest.json"));
    // Must hold before the loop, which indexes groups by the manifest's own entry count.
    ASSERT_EQ(top.size(), qsizetype(std::size(groups)));
    for (qsizetype g = 0; g < top.size(); ++g) {
        const Group &group = groups[g];
        SCOPED_TRACE(group.name.toStdString());
        const QJsonObject entry = top[g].toObject();
        // QJsonObject returns its keys sorted, so the expected names are listed alphabetically.
        // Comparing the whole list makes an extra key fail as well as a missing one.
        EXPECT_EQ(entry.keys(), QStringList({ "manifest", "name", "preview", "type" }));
        EXPECT_EQ(entry["name"].toString(), group.name);
        EXPECT_EQ(entry["type"].toString(), QStringLiteral("group"));
        EXPECT_EQ(entry["manifest"].toString(), group.name + QStringLiteral("/manifest.json"));
        expectImage(templateRoot + entry["preview"].toString());

        // Paths in the top manifest are relative to the template root, while those in a group's
        // manifest are relative to that group's folder. "Oval/template.svg" in the Classic
        // manifest is thus found under Classic/Oval.
        const QString folder = templateRoot + group.name + u'/';
        const QJsonArray items = readManifest(templateRoot + entry["manifest"].toString());
        ASSERT_EQ(items.size(), group.items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(group.items[i].toStdString());
            const QJsonObject item = items[i].toObject();
            EXPECT_EQ(item.keys(), QStringList({ "name", "path", "preview", "type", "view" }));
            EXPECT_EQ(item["name"].toString(), group.items[i]);
            EXPECT_EQ(item["type"].toString(), QStringLiteral("item"));
            EXPECT_EQ(item["view"].toString(), group.views[i]);
            EXPECT_EQ(item["path"].toString(), group.items[i] + QStringLiteral("/template.svg"));
            EXPECT_EQ(item["preview"].toString(), group.items[i] + QStringLiteral("/preview.png"));
            BoundingBox box;
            // The listed path must lead to a drawing that yields at least one stroke, not merely
            // to an existing file.
            EXPECT_FALSE(parseResource(folder + item["path"].toString(), box).isEmpty());
            for (const QString &image : group.itemImages)
                expectImage(folder + group.items[i] + u'/' + image);
        }
    }
}

TEST(BuiltInTemplatesTest, ResourceFolderHoldsTheCollections)
{
    // Compares the complete listing, so an extra folder or file at the top level fails too.
    EXPECT_EQ(QDir(templateRoot).entryList(),
        QStringList({ "Anteriores", "Classic", "SingleTooth", "templateManifest.json" }));
}

TEST(BuiltInTemplatesTest, SingleToothDrawingsAreTaggedWithTheirVariant)
{
    const QStringList variants = { "F01", "F02", "F07", "F15", "M05", "M08" };
    for (const char *tooth : { "11", "12", "13", "21", "22", "23" }) {
        const QDir folder(templateRoot + QStringLiteral("SingleTooth/") + QLatin1StringView(tooth));
        const QStringList files = folder.entryList(QDir::Files);
        // The equal count, together with finding each variant by name below, shows that the folder
        // holds nothing else.
        ASSERT_EQ(files.size(), variants.size()) << tooth;
        for (const QString &variant : variants) {
            const QString name = QStringLiteral("bds_%1_%2").arg(QLatin1StringView(tooth), variant);
            SCOPED_TRACE(name.toStdString());
            BoundingBox box;
            const QList<std::shared_ptr<Stroke>> strokes = parseResource(folder.filePath(name + ".svg"), box);
            ASSERT_EQ(strokes.size(), 1);
            // A single-tooth stroke carries the full name, such as "bds_11_F01", as its tag, and
            // not the bare tooth number used in the collection templates.
            EXPECT_EQ(strokes[0]->toothTag(), name);
            EXPECT_TRUE(strokes[0]->m_path.isClosed());
        }
    }
    for (const QString &variant : variants) {
        // The icons are shared by all teeth, so they are checked once per variant, at normal and
        // double resolution.
        expectImage(templateRoot + QStringLiteral("SingleTooth/editIcons/%1.png").arg(variant));
        expectImage(templateRoot + QStringLiteral("SingleTooth/editIcons/%1@2x.png").arg(variant));
    }
}

TEST(BuiltInTemplatesTest, SmileCurveGuideIsOneOpenCurve)
{
    BoundingBox box;
    const QList<std::shared_ptr<Stroke>> strokes = parseResource(QStringLiteral(":/SmileCurveGuide.svg"), box);
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(box.offset, Vector2(144, 72));
    EXPECT_FALSE(strokes[0]->m_path.isClosed());
    // The path's points lie around the origin, with x from -72 to 72, so they give the curve's
    // shape and not its place in the drawing. Five points from left to right, with no return to
    // the first, make the open curve.
    const std::vector<Vector2> points(strokes[0]->m_path.begin(), strokes[0]->m_path.end());
    expectPoints(points, { { -72, -8.8f }, { -50.9f, 3.7f }, { 0, 8.9f }, { 50.9f, 3.6f }, { 72, -8.9f } }, 0.0f);
}
