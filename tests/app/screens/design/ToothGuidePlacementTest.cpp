// Where template teeth go in the proportion guide, and which template paths the screens read.
#include "screens/base/ToothGuidePlacement.h"
#include "screens/base/SmileTemplateSource.h"

#include "simulation/SimulationComponent.h"
#include "simulation/SimulationtexTextureInfo.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <cmath>

using LibVellox::CurveCoefficients;
using LibVellox::SimulationComponent;
using LibVellox::Stroke;

namespace {

// Section i: centre (10 i, 100 + i), half extents (5 + i, -(3 + i)); the negative half heights show
// where a box's half height is made non-negative.
std::vector<BoundingBox> sectionTable(int count = 16)
{
    std::vector<BoundingBox> sections;
    for (int i = 0; i < count; ++i)
        sections.push_back(BoundingBox { true, Vector2(10.0f * i, 100.0f + i), Vector2(5.0f + i, -(3.0f + i)) });
    return sections;
}

std::shared_ptr<Stroke> outline(const QString &tag, const Vector2 &centre, const Vector2 &half, bool closed = true)
{
    auto stroke = std::make_shared<Stroke>();
    stroke->setToothTag(tag);
    for (const Vector2 &corner : { Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1) })
        stroke->m_path.addPoint(Vector2(centre.x + corner.x * half.x, centre.y + corner.y * half.y));
    stroke->m_path.setClosed(closed);
    stroke->setInitialBoundingBox(BoundingBox { true, centre, half });
    return stroke;
}

void expectNear(const Vector2 &actual, const Vector2 &expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

} // namespace

TEST(ToothBoxForTagTest, EachToothHasItsSectionOfTheGuide)
{
    const std::vector<BoundingBox> sections = sectionTable();
    struct Case
    {
        const char *tag;
        Vector2 centre;
        Vector2 half;
    };
    const std::vector<Case> cases {
        // Central incisors: their entries, the half height made non-negative.
        { "11", { 70, 107 }, { 12, 10 } },
        { "21", { 80, 108 }, { 13, 11 } },
        // Laterals and canines widened by 7 %, moved toward -x in both quadrants.
        { "12", { 60 - 0.035f * 11, 106 }, { 1.07f * 11, 9 } },
        { "23", { 100 - 0.035f * 15, 110 }, { 1.07f * 15, 13 } },
        { "14", { 40, 104 }, { 9, 7 } },
        { "18", { 0, 100 }, { 5, 3 } },
        { "28", { 150, 115 }, { 20, 18 } },
        // Lower incisors share the central incisor's section of their side; the half height keeps its sign.
        { "41", { 70 + 6, 107 }, { 6, -10 } },
        { "31", { 80 - 6.5f, 108 }, { 6.5f, -11 } },
        { "42", { 70 - 6, 107 }, { 6, -10 } },
        { "32", { 80 + 6.5f, 108 }, { 6.5f, -11 } },
        // Lower canines and premolars use the section one place further in.
        { "43", { 60, 106 }, { 11, -9 } },
        { "33", { 90, 109 }, { 14, -12 } },
        { "48", { 10, 101 }, { 6, -4 } },
        { "38", { 140, 114 }, { 19, -17 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const ToothBox box = toothBoxForTag(QString::fromLatin1(c.tag), sections);
        ASSERT_TRUE(box.found);
        expectNear(box.center, c.centre);
        expectNear(box.halfSize, c.half);
    }
}

TEST(ToothBoxForTagTest, TagsOutsideTheGuideHaveNoBox)
{
    const std::vector<BoundingBox> sections = sectionTable();
    // Tooth digits 0 and 9 would still name entries of the table (10 gives entry 8, 39 entry 15): only
    // teeth 1 to 8 are placed.
    for (const char *tag : { "19", "10", "29", "20", "30", "39", "40", "49", "51", "85", "", "ab", "1x", "0" }) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(toothBoxForTag(QString::fromLatin1(tag), sections).found);
    }
    // A shorter table has no entry for tooth 28.
    EXPECT_FALSE(toothBoxForTag(QStringLiteral("28"), sectionTable(8)).found);
    EXPECT_TRUE(toothBoxForTag(QStringLiteral("18"), sectionTable(8)).found);
}

TEST(FitToothToGuideTest, OutlinesTakeTheirBoxes)
{
    const std::vector<BoundingBox> sections = sectionTable();
    const CurveCoefficients curve { 0.0f, 0.0f, 3.0f };
    const float midlineX = 75.0f;
    const float guideLength = 40.0f;
    const float guideY = 2.0f;
    const float lowerOffset = guideLength * 1.05f + guideY;
    const float molarShrink = 0.85f * 0.85f;
    struct Case
    {
        const char *name;
        const char *tag;
        Vector2 outlineHalf;
        Vector2 centre;
        Vector2 half;
    };
    const std::vector<Case> cases {
        // The central incisor fills its box exactly in both directions, without the smile curve.
        { "central incisor", "11", { 4, 6 }, { 70, 107 }, { 12, 10 } },
        // Every other upper tooth hangs from the smile curve: its edge on its box's lower side (the guide's
        // base), moved by the curve (3 here). Tooth 16: the box's width shrunk by 0.85 squared, its own
        // proportions, moved by its own half width toward the outside.
        { "molar", "16", { 4, 6 }, { 20 - 4, 102 + 5 - 7 * 1.5f * molarShrink + 3 },
            { 7 * molarShrink, 7 * 1.5f * molarShrink } },
        // Tooth 24: moved by half its half width toward +x.
        { "premolar", "24", { 4, 6 }, { 110 + 2, 111 + 14 - 24 + 3 }, { 16, 24 } },
        // Tooth 23: its own proportions; only its box's height changes, which the fit does not use.
        { "canine", "23", { 4, 8 }, { 100 - 0.035f * 15, 110 + 13 - 2 * 1.07f * 15 + 3 }, { 1.07f * 15, 2 * 1.07f * 15 } },
        // Tooth 12 moves by twice the box's half width over the template's half width.
        { "lateral", "12", { 4, 6 }, { 60 - 0.035f * 11 + 2 * 1.07f * 11 / 4, 106 + 9 - 1.5f * 1.07f * 11 + 3 },
            { 1.07f * 11, 1.5f * 1.07f * 11 } },
        // A lower incisor hangs below the guide in its half of the section.
        { "lower incisor", "41", { 4, 6 }, { 76, 107 + lowerOffset }, { 6, 9 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Stroke> stroke = outline(QString::fromLatin1(c.tag), Vector2(-30, 40), c.outlineHalf);
        stroke->setPosition(Vector2(5, 5));
        fitToothToGuide(stroke, sections, curve, midlineX, guideLength, guideY);
        EXPECT_EQ(stroke->position(), Vector2(0, 0));
        const BoundingBox after = stroke->m_path.aabb();
        expectNear(after.center, c.centre);
        expectNear(after.offset, c.half);
    }
}

TEST(FitToothToGuideTest, TheToothFillFollowsItsOutline)
{
    const std::vector<BoundingBox> sections = sectionTable();
    struct Case
    {
        const char *tag;
        Vector2 scale; // of the fill, which starts at scale (1, 1)
    };
    // Outline half extents (4, 5): tooth 11 takes its box (12, 10); tooth 14 the box's width (9) with
    // its own proportions, so the fill scales evenly.
    const std::vector<Case> cases { { "11", { 3.0f, 2.0f } }, { "14", { 9.0f / 4, 9.0f / 4 } } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const std::shared_ptr<Stroke> stroke = outline(QString::fromLatin1(c.tag), Vector2(0, 0), Vector2(4, 5));
        auto fill = std::make_shared<SimulationComponent>(stroke->id(), LibVellox::SimulationtexTextureInfo());
        stroke->addChild(fill);
        fitToothToGuide(stroke, sections, CurveCoefficients {}, 0.0f, 10.0f, 0.0f);
        expectNear(fill->scale(), c.scale);
        expectNear(fill->position(), stroke->m_path.aabb().center);
    }
}

TEST(FitToothToGuideTest, WhatCannotBeFittedIsLeftAsItIs)
{
    std::vector<BoundingBox> flatSections = sectionTable();
    flatSections[7].offset = Vector2(0.0f, 4.0f); // tooth 11's section without width
    flatSections[8].offset = Vector2(6.0f, 0.0f); // tooth 21's section without height
    struct Case
    {
        const char *name;
        std::shared_ptr<Stroke> stroke;
        std::vector<BoundingBox> sections;
    };
    const std::vector<Case> cases {
        { "open outline", outline("11", { 0, 0 }, { 4, 6 }, false), sectionTable() },
        { "tag without a box", outline("19", { 0, 0 }, { 4, 6 }), sectionTable() },
        { "outline without width", outline("14", { 0, 0 }, { 0, 6 }), sectionTable() },
        { "outline without height", outline("14", { 0, 0 }, { 4, 0 }), sectionTable() },
        { "section without width", outline("11", { 0, 0 }, { 4, 6 }), flatSections },
        { "central section without height", outline("21", { 0, 0 }, { 4, 6 }), flatSections },
        { "empty table", outline("11", { 0, 0 }, { 4, 6 }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LibVellox::Path<Vector2> before = c.stroke->m_path;
        c.stroke->setPosition(Vector2(5, 5));
        fitToothToGuide(c.stroke, c.sections, CurveCoefficients {}, 0.0f, 10.0f, 0.0f);
        EXPECT_TRUE(c.stroke->m_path == before);
        EXPECT_EQ(c.stroke->position(), Vector2(5, 5));
    }
}

TEST(FitToothToGuideTest, ATemplateOutlineWithoutWidthDoesNotMoveItsTooth)
{
    // Tooth 12 is moved by 2 w over the template's half width: a template outline without width leaves
    // the box's centre, and no point becomes infinite.
    const std::shared_ptr<Stroke> stroke = outline("12", { 0, 0 }, { 4, 6 });
    stroke->setInitialBoundingBox(BoundingBox { true, Vector2(0, 0), Vector2(0, 6) });
    fitToothToGuide(stroke, sectionTable(), CurveCoefficients {}, 0.0f, 10.0f, 0.0f);
    for (const Vector2 &point : stroke->m_path)
        EXPECT_TRUE(point.isFinite());
    EXPECT_NEAR(stroke->m_path.aabb().center.x, 60 - 0.035f * 11, 1e-3f);
}

TEST(SmileTemplateSourceTest, OnlyTheBuiltInTemplatesAreRead)
{
    struct Case
    {
        const char *path;
        const char *resource;
    };
    const std::vector<Case> cases {
        { "qrc:///SmileTemplates/Classic/Lower/template.svg", ":/SmileTemplates/Classic/Lower/template.svg" },
        { ":/SmileTemplates/Anteriores/F01/template.svg", ":/SmileTemplates/Anteriores/F01/template.svg" },
        { ":/SmileTemplates/SingleTooth/11/./template.svg", ":/SmileTemplates/SingleTooth/11/template.svg" },
        { "/home/someone/template.svg", "" },
        { "file:///SmileTemplates/Classic/Lower/template.svg", "" },
        { "qrc:/SmileTemplates/Classic/Lower/template.svg", "" },
        { ":/SmileTemplates/../shaders/stroke.frag", "" },
        { ":/SmileTemplates/", "" },
        { ":/smiletemplates/Classic/Lower/template.svg", "" },
        { "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(smileTemplateResourcePath(QString::fromLatin1(c.path)), QString::fromLatin1(c.resource));
    }
}

TEST(SmileTemplateSourceTest, TheTemplateNameIsItsFolderAndParent)
{
    EXPECT_EQ(smileTemplateName(QStringLiteral(":/SmileTemplates/Classic/Lower/template.svg")), "Classic/Lower");
    EXPECT_EQ(smileTemplateName(QStringLiteral("qrc:///SmileTemplates/Anteriores/F01/template.svg")), "Anteriores/F01");
    EXPECT_EQ(smileTemplateName(QStringLiteral("Lower/template.svg")), "Lower");
    EXPECT_EQ(smileTemplateName(QStringLiteral("template.svg")), "");
}
