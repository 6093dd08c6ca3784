// Smile templates imported into the shown design, and designs of older versions moved onto the current
// tooth materials when they are bound.
#include "../DesignTestSupport.h"

#include "LogRecorder.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/ToothGuidePlacement.h"
#include "simulation/SVGTemplateParser.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationtexTextureInfo.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// Returns the first stroke with the tag, or null if there is none, so callers assert the result.
// Where a design can hold the same tooth twice, this finds the older one.
std::shared_ptr<Stroke> toothWithTag(const QList<std::shared_ptr<Stroke>> &strokes, const QString &tag)
{
    for (const std::shared_ptr<Stroke> &stroke : strokes) {
        if (stroke->toothTag() == tag)
            return stroke;
    }
    return nullptr;
}

// The template's outlines as drawn, with the drawing's half size.
QList<std::shared_ptr<Stroke>> templateOutlines(const QString &resource, BoundingBox &box)
{
    QFile file(resource);
    // On failure the list is empty and the box is left as it was; the caller notices when it looks
    // up a tooth. The path must have the ":/" form, since QFile does not open qrc: URLs.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return SVGTemplateParser().parse(QString::fromUtf8(file.readAll()), box);
}

} // namespace

class TemplateImportTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        openDesignScreen();
        // The strokes of the first design are announced later, through the event loop, so the spy
        // can still catch the signal after the screen has been opened.
        QSignalSpy shown(design.get(), &LMViewControllerBase::importedStrokesReady);
        // A fatal failure in SetUp keeps the test body from running on a design that is not ready.
        ASSERT_TRUE(shown.wait(5000));
    }

    // Null when the layer has no guide under this key or one of another type, so the tests assert
    // it before use.
    std::shared_ptr<ProportionGuide> guide() const
    {
        return std::dynamic_pointer_cast<ProportionGuide>(
            shownLayer()->guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
    }
    float midlineX() const
    {
        const auto midline
            = std::dynamic_pointer_cast<GuideLine>(shownLayer()->guidesLayer()->guideByKey(GuidesLayer::midlineKey));
        // Falls back to x = 0 when the design has no midline guide.
        return midline ? midline->position() : 0.0f;
    }
};

TEST_F(TemplateImportTest, ATemplateIsImportedAsOneUndoStep)
{
    UndoStack *history = shownScene()->undoStack();
    const int before = shownStrokes().size();
    const int steps = history->count();
    // Starts from a tool other than the select tool, so that the switch made by the import can be
    // seen.
    design->setActiveToolByIndex(ToolManager::ToothToolIndex);
    // Created before the import so that the signal is recorded from the start of the action.
    QSignalSpy shown(design.get(), &LMViewControllerBase::importedStrokesReady);

    design->importTemplateToCurrentScene(QStringLiteral("qrc:///SmileTemplates/Classic/Lower/template.svg"));
    EXPECT_EQ(item->toolManager()->activeToolIndex(), int(ToolManager::SelectToolIndex));
    // Checked before waiting for the signal: the strokes and their single undo step must exist as
    // soon as the call returns.
    EXPECT_EQ(shownStrokes().size(), before + 10);
    EXPECT_EQ(history->count(), steps + 1);
    EXPECT_EQ(QString::fromStdWString(history->undoText()), QStringLiteral("Import Template"));
    for (const std::shared_ptr<Stroke> &stroke : shownStrokes())
        EXPECT_TRUE(stroke->isActive()) << "imported visible";
    ASSERT_TRUE(shown.wait(5000));

    // The lower teeth hang in the guide's sections.
    const std::shared_ptr<ProportionGuide> proportion = guide();
    ASSERT_TRUE(proportion);
    const std::vector<BoundingBox> sections = proportion->sectionBounds();
    for (const char *tag : { "41", "31", "43" }) {
        SCOPED_TRACE(tag);
        const std::shared_ptr<Stroke> tooth = toothWithTag(shownStrokes(), QString::fromLatin1(tag));
        ASSERT_TRUE(tooth);
        const ToothBox box = toothBoxForTag(QString::fromLatin1(tag), sections);
        ASSERT_TRUE(box.found);
        // Only the horizontal centre is compared. The guide's sections fix where a lower tooth
        // stands along the arch, and 41, 31 and 43 cover both sides of the midline.
        EXPECT_NEAR(tooth->m_path.aabb().center.x, box.center.x, 1e-2f);
    }

    history->undo();
    EXPECT_EQ(shownStrokes().size(), before);
    history->redo();
    EXPECT_EQ(shownStrokes().size(), before + 10);
}

TEST_F(TemplateImportTest, OnTheFrontalPhotoTeethGoIntoTheGuideElsewhereTheDrawingTakesTheGuidesWidth)
{
    // The template is parsed separately here to get its raw outlines, from which the placement on
    // another photo is worked out below.
    BoundingBox drawing;
    const QList<std::shared_ptr<Stroke>> outlines
        = templateOutlines(QStringLiteral(":/SmileTemplates/Classic/Oval/template.svg"), drawing);
    const std::shared_ptr<Stroke> drawn = toothWithTag(outlines, QStringLiteral("11"));
    ASSERT_TRUE(drawn);
    struct Case
    {
        const char *name;
        int layerTag;
        bool unlinked;
    };
    const Case cases[] = {
        { "frontal photo, guide linked", 0, false },
        { "frontal photo, guide unlinked", 0, true },
        { "another photo", 2, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so that an earlier import cannot affect the placement.
        design->createFirstScene();
        // The tag must be set before the import, because it decides between the two ways of
        // placing: 0 is the frontal photo, and 2 stands for another one.
        shownLayer()->setTag(c.layerTag);
        design->setGuideUnlinked(c.unlinked);
        design->importTemplateToCurrentScene(QStringLiteral(":/SmileTemplates/Classic/Oval/template.svg"));
        const std::shared_ptr<ProportionGuide> proportion = guide();
        ASSERT_TRUE(proportion);
        // The last tooth 11 is the one just imported.
        std::shared_ptr<Stroke> tooth;
        // Runs to the end without stopping at a match, so a tooth 11 that was there earlier is
        // passed over.
        for (const std::shared_ptr<Stroke> &stroke : shownStrokes()) {
            if (stroke->toothTag() == QStringLiteral("11"))
                tooth = stroke;
        }
        ASSERT_TRUE(tooth);
        const BoundingBox placed = tooth->m_path.aabb();
        if (c.layerTag == 0) {
            // The same expectation holds with the guide linked and unlinked: on the frontal photo
            // the tooth takes the centre and the width of its section either way.
            const ToothBox box = toothBoxForTag(QStringLiteral("11"), proportion->sectionBounds());
            EXPECT_NEAR(placed.center.x, box.center.x, 1e-2f);
            EXPECT_NEAR(placed.offset.x, box.halfSize.x, 1e-2f);
        } else {
            // The drawing centred on the midline with its middle on the guide's midline base, as wide as
            // the guide.
            const float scale = proportion->width() / (2.0f * drawing.offset.x);
            // The box is in the stroke's own coordinates, so the stroke's position is added before
            // comparing with the layer.
            const Vector2 moved(placed.center.x + tooth->position().x, placed.center.y + tooth->position().y);
            // Drawing coordinates start at 0, so subtracting the half size measures from the
            // drawing's middle. With a half width of 200 and a guide 100 wide, the scale is 100 /
            // 400 = 0.25, and a tooth centred at 150 lands (150 - 200) * 0.25 = -12.5 from the
            // midline.
            const Vector2 expected((drawn->m_path.aabb().center.x - drawing.offset.x) * scale + midlineX(),
                (drawn->m_path.aabb().center.y - drawing.offset.y) * scale + proportion->midlineBasePos());
            EXPECT_NEAR(moved.x, expected.x, 1e-2f);
            EXPECT_NEAR(moved.y, expected.y, 1e-2f);
            EXPECT_NEAR(placed.offset.x, drawn->m_path.aabb().offset.x * scale, 1e-3f);
        }
    }
}

TEST_F(TemplateImportTest, OnlyBuiltInTemplatesThatExistAreImported)
{
    UndoStack *history = shownScene()->undoStack();
    const int before = shownStrokes().size();
    const int steps = history->count();
    struct Case
    {
        const char *path;
        const char *logged;
    };
    const std::vector<Case> cases {
        { "qrc:///SmileTemplates/Missing/template.svg",
            "Error reading SVG template: :/SmileTemplates/Missing/template.svg" },
        { "/tmp/template.svg", "Refusing a smile template outside the built-in templates" },
        { ":/SmileTemplates/../shaders/template.svg", "Refusing a smile template outside the built-in templates" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // One recorder for each case, so the expected count is 1 and not a running total.
        const LogRecorder log;
        design->importTemplateToCurrentScene(QString::fromLatin1(c.path));
        EXPECT_EQ(log.countContaining(lmx, QString::fromLatin1(c.logged)), 1);
        EXPECT_EQ(shownStrokes().size(), before);
        EXPECT_EQ(history->count(), steps);
    }
}

TEST_F(TemplateImportTest, LowerToothTagsAreTheWholeTagsOfQuadrantsThreeAndFour)
{
    struct Case
    {
        const char *tag;
        bool lower;
    };
    // A lower tag is exactly two characters, 3 or 4 followed by 1 to 8. So 49 is out of range, 4
    // is too short, and 410 and " 41" merely contain a valid tag.
    const std::vector<Case> cases { { "41", true }, { "48", true }, { "31", true }, { "38", true }, { "11", false },
        { "28", false }, { "49", false }, { "4", false }, { "410", false }, { " 41", false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Starts as the opposite of the expected answer, so a call that left the result unwritten
        // would fail the comparison.
        bool lower = !c.lower;
        ASSERT_TRUE(QMetaObject::invokeMethod(
            design.get(), "isLowerToothTag", Q_RETURN_ARG(bool, lower), Q_ARG(QString, QString::fromLatin1(c.tag))));
        EXPECT_EQ(lower, c.lower);
    }
}

TEST_F(TemplateImportTest, DesignsOfOlderMaterialFoldersMoveOntoTheCurrentMaterials)
{
    const QString current = QStringLiteral(":/SimulationMaterials/LMX-Anteriores");
    struct Case
    {
        const char *name;
        QString path;
        bool withSimulation;
        bool withFills;
        // True when three things come together: a built-in folder other than the current one, a
        // simulation layer, and teeth with fills. The last two cases each take away one of these
        // from a path that is otherwise converted.
        bool converted;
    };
    const std::vector<Case> cases {
        { "current materials", current, true, true, false },
        { "an older built-in folder", QStringLiteral(":/SmileTemplates/Anteriores/F01"), true, true, true },
        // The tests are case-sensitive: this folder is not the current one.
        { "the materials folder in lower case", QStringLiteral(":/simulationMaterials/Old"), true, true, true },
        { "a folder on disk", QStringLiteral("/home/someone/materials"), true, true, false },
        { "no simulation layer", QStringLiteral(":/SmileTemplates/Anteriores/F01"), false, true, false },
        { "teeth without fills", QStringLiteral(":/SmileTemplates/Anteriores/F01"), true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        design->createFirstScene();
        SynchronizingScene scene = item->viewDrawContext()->renderPanel()->scene;
        // Stays null in the case without a simulation layer, which is why the brightness check
        // further down is conditional.
        std::shared_ptr<SmileSimulationLayer> simulation;
        int teeth = 0;
        {
            const SceneLock lock(scene);
            const std::shared_ptr<ContentLayer> layer = shownLayer();
            if (c.withSimulation) {
                simulation = std::make_shared<SmileSimulationLayer>();
                simulation->setKey(int(ContentLayer::simulationLayerKey));
                layer->addChild(simulation);
                // Differs from the 0.5 that a conversion sets, so the brightness tells whether a
                // conversion took place.
                simulation->setGlobalBrightness(0.8f);
            }
            for (const std::shared_ptr<Stroke> &tooth : shownStrokes()) {
                // The fill is a SimulationComponent child of the tooth, and leaving it out makes
                // the case of teeth without fills.
                if (c.withFills)
                    tooth->addChild(std::make_shared<SimulationComponent>(tooth->id(), SimulationtexTextureInfo()));
                tooth->setTemplateBasePath(c.path.toStdString());
                ++teeth;
            }
        }
        // Without teeth the loops over the strokes below would pass without checking anything.
        ASSERT_GT(teeth, 0);
        // Spy and recorder are set up after the scene has been prepared and before it is bound, so
        // they see what the binding causes.
        QSignalSpy tasks(item, &VelloxItem::renderTaskDone);
        const LogRecorder log;
        design->initViewWithScene(scene);
        // The message is expected once for the design, however many teeth are moved.
        EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Detected legacy texture path, converting to F1")),
            c.converted ? 1 : 0);
        grab();
        if (c.converted) {
            // The tasks finish through the event loop, so the count is polled; it must reach one
            // refit for each tooth.
            QTRY_COMPARE_WITH_TIMEOUT(tasks.count(), teeth, 5000);
            for (const QList<QVariant> &done : tasks)
                EXPECT_EQ(done.first().value<RenderTask>().type(), int(RenderTask::RefitStrokeTexture));
            EXPECT_FLOAT_EQ(simulation->globalBrightness(), 0.5f);
            for (const std::shared_ptr<Stroke> &tooth : shownStrokes())
                EXPECT_EQ(QString::fromStdString(tooth->templateBasePath()), current);
            // A converted design is not converted again at its next binding.
            const LogRecorder again;
            // The teeth now carry the current path, so binding the same scene again finds nothing
            // to convert.
            design->initViewWithScene(scene);
            EXPECT_EQ(again.countContaining(lmx, QStringLiteral("Detected legacy texture path")), 0);
        } else {
            EXPECT_EQ(tasks.count(), 0);
            if (simulation) {
                EXPECT_FLOAT_EQ(simulation->globalBrightness(), 0.8f);
            }
            // A design that is not converted keeps its folder exactly as stored, even if that
            // folder is not the current one.
            for (const std::shared_ptr<Stroke> &tooth : shownStrokes())
                EXPECT_EQ(QString::fromStdString(tooth->templateBasePath()), c.path);
        }
    }
}
