#include "SvgTestSupport.h"

#include "math/BoundingBox.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/Stroke.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace LibVellox;

namespace {

const QString templateRoot = QStringLiteral(":/SmileTemplates/");

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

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

QJsonArray readManifest(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readText(path).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString();
    EXPECT_TRUE(document.isArray()) << path.toStdString();
    return document.array();
}

void expectImage(const QString &path)
{
    EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

const QStringList upperIncisorsToPremolars = { "14", "13", "12", "11", "21", "22", "23", "24" };

} // namespace

TEST(BuiltInTemplatesTest, TemplatesGiveTheirTeethInFileOrder)
{
    struct Case
    {
        const char *path;
        QStringList tags;
        Vector2 halfExtents;
    };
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
        ASSERT_FALSE(strokes.isEmpty());
        for (const auto &stroke : strokes) {
            SCOPED_TRACE(stroke->toothTag().toStdString());
            const BoundingBox expected = defaultToothRect(stroke->toothTag());
            const BoundingBox actual = stroke->m_initialBoundingBox;
            EXPECT_NEAR(actual.center.x, expected.center.x, 1e-3f);
            EXPECT_NEAR(actual.center.y, expected.center.y, 1e-3f);
            EXPECT_NEAR(actual.offset.x, expected.offset.x, 1e-3f);
            EXPECT_NEAR(actual.offset.y, expected.offset.y, 1e-3f);
        }
    }
}

// F01 draws each tooth at the origin of a group that moves it into place.
TEST(BuiltInTemplatesTest, PlacedGroupsSetTeethSideBySide)
{
    const QString text = readText(templateRoot + QStringLiteral("Anteriores/F01/template.svg"));
    ASSERT_TRUE(text.contains(QStringLiteral(R"svg(<g id="11" transform="translate()svg")));
    ASSERT_TRUE(text.contains(QStringLiteral(R"(width="100%")")));
    BoundingBox box;
    const QList<std::shared_ptr<Stroke>> strokes = SVGTemplateParser().parse(text, box);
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
    ASSERT_EQ(top.size(), qsizetype(std::size(groups)));
    for (qsizetype g = 0; g < top.size(); ++g) {
        const Group &group = groups[g];
        SCOPED_TRACE(group.name.toStdString());
        const QJsonObject entry = top[g].toObject();
        EXPECT_EQ(entry.keys(), QStringList({ "manifest", "name", "preview", "type" }));
        EXPECT_EQ(entry["name"].toString(), group.name);
        EXPECT_EQ(entry["type"].toString(), QStringLiteral("group"));
        EXPECT_EQ(entry["manifest"].toString(), group.name + QStringLiteral("/manifest.json"));
        expectImage(templateRoot + entry["preview"].toString());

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
            EXPECT_FALSE(parseResource(folder + item["path"].toString(), box).isEmpty());
            for (const QString &image : group.itemImages)
                expectImage(folder + group.items[i] + u'/' + image);
        }
    }
}

TEST(BuiltInTemplatesTest, ResourceFolderHoldsTheCollections)
{
    EXPECT_EQ(QDir(templateRoot).entryList(),
        QStringList({ "Anteriores", "Classic", "SingleTooth", "templateManifest.json" }));
}

TEST(BuiltInTemplatesTest, SingleToothDrawingsAreTaggedWithTheirVariant)
{
    const QStringList variants = { "F01", "F02", "F07", "F15", "M05", "M08" };
    for (const char *tooth : { "11", "12", "13", "21", "22", "23" }) {
        const QDir folder(templateRoot + QStringLiteral("SingleTooth/") + QLatin1StringView(tooth));
        const QStringList files = folder.entryList(QDir::Files);
        ASSERT_EQ(files.size(), variants.size()) << tooth;
        for (const QString &variant : variants) {
            const QString name = QStringLiteral("bds_%1_%2").arg(QLatin1StringView(tooth), variant);
            SCOPED_TRACE(name.toStdString());
            BoundingBox box;
            const QList<std::shared_ptr<Stroke>> strokes = parseResource(folder.filePath(name + ".svg"), box);
            ASSERT_EQ(strokes.size(), 1);
            EXPECT_EQ(strokes[0]->toothTag(), name);
            EXPECT_TRUE(strokes[0]->m_path.isClosed());
        }
    }
    for (const QString &variant : variants) {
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
    const std::vector<Vector2> points(strokes[0]->m_path.begin(), strokes[0]->m_path.end());
    expectPoints(points, { { -72, -8.8f }, { -50.9f, 3.7f }, { 0, 8.9f }, { 50.9f, 3.6f }, { 72, -8.9f } }, 0.0f);
}
