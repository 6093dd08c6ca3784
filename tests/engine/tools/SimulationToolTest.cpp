/*
 * Checks how SimulationTool turns a design's tooth outlines into fills and edits those fills,
 * using the tool, scene, panel, layers and stroke helpers of a shared fixture. The first tests
 * cover activation, the context actions with their modes, and how fills are made, textured, sized
 * and connected. The later ones start from an active tool with two outlines and send it mouse and
 * gesture records, following a click to a selection with its transform manipulator, and a gesture
 * to a single undo step. Order matters: a closed outline must exist before activation, and the
 * scene must be updated before a click can pick. Table-driven tests share one fixture across their
 * cases, so state left by one case is there for the next unless the loop resets it.
 */
#include "SimulationToolTestFixture.h"

#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/MaskLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/EditSpriteCommand.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationTransformManip.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"
#include "tools/SimulationTool.h"
#include "tools/SmudgeTool.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace LibVellox;

namespace {

// The debug lines of the engine's log while it lives.
class DebugLog
{
public:
    DebugLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vellox.debug=true"));
        // The list is static and outlives each instance, so it is emptied here; otherwise a later
        // capture would still hold the lines of an earlier one.
        lines().clear();
        // qInstallMessageHandler returns the handler it replaces, which is kept so that the
        // destructor can put it back.
        m_previous = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Qt takes a plain function as message handler, with no instance to pass along, so the
    // collected lines have to be reachable statically.
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    // Keeps debug messages only. Warnings and other types that arrive while an instance lives are
    // dropped and not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg)
            lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Pins the type numbers, names and icon names of the tool and of the smudge tool it holds.
TEST_F(SimulationToolTest, TheManagerMakesTheToolAndItsSmudgeBrush)
{
    EXPECT_EQ(tool->type(), 105);
    EXPECT_EQ(tool->name(), QStringLiteral("Simulate"));
    EXPECT_EQ(tool->iconName(), QStringLiteral("Simulation"));
    ASSERT_TRUE(tool->smudgeTool());
    EXPECT_EQ(tool->smudgeTool()->type(), 101);
    EXPECT_EQ(tool->smudgeTool()->name(), QStringLiteral("Smudge"));
    EXPECT_EQ(tool->smudgeTool()->iconName(), QStringLiteral("Simulate_Smudge"));
    // The tool passes on its smudge tool's opacity signal under the same name; a count of one also
    // shows that the two are connected a single time.
    QSignalSpy opacity(tool.get(), &SimulationTool::activePhotoOpacityChanged);
    emit tool->smudgeTool()->activePhotoOpacityChanged();
    EXPECT_EQ(opacity.count(), 1);
}

// A closed outline is what activation asks for, and its tag plays no part: the accepted case has
// only an open tagged stroke and a closed untagged one.
TEST_F(SimulationToolTest, ActivationNeedsAClosedOutline)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<QString, bool>> strokes; // tag, closed
        bool accepted;
    };
    const Case cases[] = {
        { "no strokes", {}, false },
        { "only open strokes", { { "11", false }, { "21", false } }, false },
        { "one closed untagged stroke", { { "11", false }, { "", true } }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the tool and the strokes gives the case a clean start; strokes left from an
        // earlier case could decide the outcome.
        tools->clearActiveTool();
        clearDesign();
        for (const auto &[tag, closed] : c.strokes)
            addStroke(tag, closed);
        // Created after the reset, so it counts just the attempt below.
        QSignalSpy failed(tools.get(), &ToolManager::toolActivationFailed);
        int reason = 0;
        EXPECT_EQ(tools->setActiveTool(ToolManager::SimulateToolIndex, &reason), c.accepted);
        // The reason starts at 0 and must still be 0 after a success; a refusal sets it to
        // noTeethReason.
        EXPECT_EQ(reason, c.accepted ? 0 : SimulationTool::noTeethReason);
        ASSERT_EQ(failed.count(), c.accepted ? 0 : 1);
        if (!c.accepted) {
            EXPECT_EQ(failed.front().front().toString(),
                QStringLiteral("No teeth found in the current design.  Please create some teeth before "
                               "activating the Simulation tool."));
        }
    }
}

// The closed stroke stays in the fixture's content layer while the panel is given an empty scene.
// The refusal therefore shows that the tool judges by the panel's scene and not by strokes it
// could reach elsewhere.
TEST_F(SimulationToolTest, WithoutAContentLayerTheToolDoesNothing)
{
    addStroke("11", true);
    const auto bare = std::make_shared<Scene>();
    panel->scene = SynchronizingScene(bare);
    int reason = 0;
    EXPECT_FALSE(tool->canActivateTool(&reason));
    EXPECT_EQ(reason, SimulationTool::noTeethReason);
    // Called directly, past the check that has just failed, to show that activate and the fill
    // methods themselves cope with a missing content layer and leave the mode inactive.
    tool->activate();
    tool->addMissingSimulationComponents();
    EXPECT_EQ(tool->toolMode(), SimulationTool::InactiveMode);
    EXPECT_FALSE(tool->isActivated());
    tool->selectFillAt(leftTooth);
    EXPECT_FALSE(tool->hasSelection());
    EXPECT_FALSE(content->simulationLayer());
    // None of the calls may create a content layer as a side effect.
    EXPECT_EQ(bare->contentLayerCount(), 0);
}

TEST_F(SimulationToolTest, ActivationShowsTheFillsAndHidesTheOutlines)
{
    // The order counts: the second round takes over the simulation layer that the first round's
    // activation left on the content layer, and expects activation to keep that same object.
    for (const bool hadLayer : { false, true }) {
        SCOPED_TRACE(hadLayer ? "with a simulation layer" : "without a simulation layer");
        tools->clearActiveTool();
        std::shared_ptr<SmileSimulationLayer> existing;
        if (hadLayer) {
            existing = std::dynamic_pointer_cast<SmileSimulationLayer>(content->simulationLayer());
            ASSERT_TRUE(existing);
        }
        const std::shared_ptr<Stroke> withFill = addStroke("11", true, leftTooth);
        const std::shared_ptr<Stroke> fresh = addStroke("21", true, rightTooth);
        // One stroke enters activation with a fill that is switched off and unselectable, the
        // other with none. Afterwards both must have exactly one fill, active and selectable, so
        // activation both repairs and creates.
        tool->addSimulationComponent(content->tag(), withFill);
        fillOf(withFill)->setActive(false, true);
        fillOf(withFill)->setSelectable(false, true);

        QSignalSpy effects(tool.get(), &SimulationTool::effectValuesChanged);
        QSignalSpy modes(tool.get(), &SimulationTool::toolModeChanged);
        ASSERT_TRUE(activate());
        EXPECT_EQ(tool->toolMode(), SimulationTool::FillsMode);
        EXPECT_TRUE(tool->isActivated());
        // One announcement for the whole activation, however many fills it touched.
        EXPECT_EQ(effects.count(), 1);
        EXPECT_EQ(modes.count(), 1);
        ASSERT_TRUE(std::dynamic_pointer_cast<SmileSimulationLayer>(content->simulationLayer()));
        const SceneElement::ChildList &children = content->children();
        EXPECT_NE(std::find(children.begin(), children.end(), content->simulationLayer()), children.end())
            << "the layer is the content layer's child, stored and drawn with it";
        if (existing) {
            EXPECT_EQ(content->simulationLayer(), existing);
        }
        for (const std::shared_ptr<Stroke> &stroke : { withFill, fresh }) {
            EXPECT_TRUE(stroke->isTransparent());
            EXPECT_FALSE(stroke->isSelectable());
            ASSERT_EQ(fillCount(stroke), 1);
            EXPECT_TRUE(fillOf(stroke)->isActive());
            EXPECT_TRUE(fillOf(stroke)->isSelectable());
        }
        for (const std::shared_ptr<ToolContextAction> &action : tool->contextActions())
            EXPECT_TRUE(action->isEnabled());
    }
}

// The position in this list is the index that contextActionTriggered takes, so reordering the
// actions changes what a trigger does. Whitening and Smudge share exclusive group 1; Select
// Material can't be toggled and has group -1.
TEST_F(SimulationToolTest, TheContextActions)
{
    const SimulationTool::ContextActionList &actions = tool->contextActions();
    struct Expected
    {
        const char *text;
        const char *icon;
        bool toggleable;
        int group;
    };
    const Expected expected[] = {
        { "Select Material", "Simulation_import", false, -1 },
        { "Whitening", "Simulate_whitening", true, 1 },
        { "Smudge", "Simulate_Smudge", true, 1 },
    };
    // Must be fatal: the loop below indexes the expected table by the size of the actual list.
    ASSERT_EQ(actions.size(), std::size(expected));
    for (std::size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(expected[i].text));
        EXPECT_EQ(actions[i]->iconName(), QString::fromLatin1(expected[i].icon));
        EXPECT_TRUE(actions[i]->isEnabled());
        EXPECT_EQ(actions[i]->isToggleable(), expected[i].toggleable);
        EXPECT_FALSE(actions[i]->isToggled());
        EXPECT_EQ(actions[i]->exclusiveGroup(), expected[i].group);
    }
}

// Each case starts in the fills mode and triggers actions by index. In the mode column 1 is
// whitening, 2 is smudge and 3 is fills. Triggering the current mode's action again returns to
// fills: { 1, 1 } goes 3, 1, 3 and leaves both toggles off. Index 3 has no entry in the action
// list, yet it is accepted and leads to fills.
TEST_F(SimulationToolTest, TheActionsSwitchTheModes)
{
    addStroke("11", true);
    struct Case
    {
        const char *name;
        std::vector<unsigned> triggered;
        int mode;
        bool whitening;
        bool smudge;
        int materialRequests;
    };
    const Case cases[] = {
        { "whitening from fills", { 1 }, 1, true, false, 0 },
        { "whitening again", { 1, 1 }, 3, false, false, 0 },
        { "smudge from whitening", { 1, 2 }, 2, false, true, 0 },
        { "whitening from smudge", { 2, 1 }, 1, true, false, 0 },
        { "smudge again", { 2, 2 }, 3, false, false, 0 },
        { "select material in smudge", { 2, 0 }, 3, false, false, 1 },
        { "back to fills from whitening", { 1, 3 }, 3, false, false, 0 },
        { "back to fills in fills", { 3 }, 3, false, false, 0 },
    };
    // Held by reference across deactivation and activation, so the toggles read below are those of
    // the tool's own list at that moment.
    const SimulationTool::ContextActionList &actions = tool->contextActions();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reactivating puts the tool back into the fills mode, whatever mode the previous case
        // ended in.
        tools->clearActiveTool();
        ASSERT_TRUE(activate());
        QSignalSpy picker(tool.get(), &SimulationTool::requestMaterialPicker);
        for (unsigned index : c.triggered)
            tool->contextActionTriggered(index);
        EXPECT_EQ(tool->toolMode(), c.mode);
        EXPECT_EQ(actions[1]->isToggled(), c.whitening);
        EXPECT_EQ(actions[2]->isToggled(), c.smudge);
        EXPECT_EQ(picker.count(), c.materialRequests);
    }
    // Deactivation both disables the actions and clears their toggles, so no highlighted button
    // outlasts the tool.
    tools->clearActiveTool();
    EXPECT_EQ(tool->toolMode(), SimulationTool::InactiveMode);
    for (const std::shared_ptr<ToolContextAction> &action : actions) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_FALSE(action->isToggled());
    }
}

TEST_F(SimulationToolTest, SettingTheSameModeAnnouncesNothing)
{
    addStroke("11", true);
    ASSERT_TRUE(activate());
    QSignalSpy modes(tool.get(), &SimulationTool::toolModeChanged);
    QSignalSpy selection(tool.get(), &SimulationTool::selectionChanged);
    tool->setToolMode(SimulationTool::FillsMode);
    EXPECT_EQ(modes.count(), 0);
    tool->setToolMode(SimulationTool::WhiteningMode);
    EXPECT_EQ(modes.count(), 1);
    // At least one, not exactly one: how often a mode change announces the selection is left open
    // here.
    EXPECT_GE(selection.count(), 1);
    tool->deactivate();
    modes.clear();
    // A second deactivation finds the tool inactive already and must stay silent.
    tool->deactivate();
    EXPECT_EQ(modes.count(), 0);
}

// Each of the three rejected strokes breaks one condition: 12 has a child, one has no tag, and 13
// is open. A stroke with a child is passed over even though it is tagged and closed.
TEST_F(SimulationToolTest, OnlyTaggedClosedOutlinesWithoutChildrenGetAFill)
{
    const std::shared_ptr<Stroke> wanted = addStroke("11", true, leftTooth);
    const std::shared_ptr<Stroke> withChild = addStroke("12", true, rightTooth);
    auto child = std::make_shared<Stroke>(2);
    withChild->addChild(child);
    const std::shared_ptr<Stroke> untagged = addStroke("", true);
    const std::shared_ptr<Stroke> open = addStroke("13", false);

    tool->addMissingSimulationComponents();
    EXPECT_EQ(fillCount(wanted), 1);
    EXPECT_EQ(fillCount(withChild), 0);
    EXPECT_EQ(fillCount(untagged), 0);
    EXPECT_EQ(fillCount(open), 0);
    const std::shared_ptr<SimulationComponent> fill = fillOf(wanted);
    ASSERT_TRUE(fill);
    // The fill refers to its stroke by id, which is also how a fill that isn't the stroke's child
    // can be found again.
    EXPECT_EQ(fill->associatedStrokeId(), wanted->id());
    EXPECT_TRUE(fill->isActive());
}

// Asking twice must not make two fills. The first half covers a fill the stroke already owns, even
// after its tag changed from 11 to 12; the second covers a fill that is tied to the stroke only by
// id.
TEST_F(SimulationToolTest, AFillReusesTheStrokesOwnOrItsLooseFill)
{
    const std::shared_ptr<Stroke> stroke = addStroke("11", true);
    tool->addSimulationComponent(content->tag(), stroke);
    const std::shared_ptr<SimulationComponent> first = fillOf(stroke);
    stroke->setToothTag(QStringLiteral("12"));
    tool->addSimulationComponent(content->tag(), stroke);
    EXPECT_EQ(fillCount(stroke), 1);
    EXPECT_EQ(fillOf(stroke), first);

    const std::shared_ptr<Stroke> other = addStroke("21", true, rightTooth);
    // This fill is a child of the content layer instead of the stroke, and is made inactive, so
    // the call has to find it by the stroke's id and switch it on again.
    auto loose = std::make_shared<SimulationComponent>(other->id(), SimulationtexTextureInfo("loose"));
    content->addChild(loose);
    loose->setActive(false, true);
    EXPECT_EQ(tool->ensureFillForStroke(other, SimulationtexTextureInfo("new")), loose);
    EXPECT_TRUE(loose->isActive());
    // The loose fill is returned without becoming one of the stroke's own, and no new fill is made
    // from the texture info that was passed.
    EXPECT_EQ(fillCount(other), 0);
}

TEST_F(SimulationToolTest, AFillShowsTheShadesOfItsMaterial)
{
    struct Case
    {
        const char *name;
        const char *tag;
        std::string templatePath;
        std::string expectedFolder;
        const char *file;
    };
    const std::string fallback = ":/SimulationMaterials/LMX-Anteriores";
    const Case cases[] = {
        { "no template path", "47", "", fallback, "45@2x.png" },
        { "a built-in material", "12", ":/SimulationMaterials/KOVA-SS1", ":/SimulationMaterials/KOVA-SS1",
            "12@2x.png" },
        { "a folder on disk", "11", "/tmp", fallback, "11@2x.png" },
        { "a path leaving the materials", "11", ":/SimulationMaterials/../Manip", fallback, "11@2x.png" },
        { "no number", "UL1", "", fallback, "0@2x.png" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Stroke> stroke = addStroke(QString::fromLatin1(c.tag), true);
        stroke->setTemplateBasePath(c.templatePath);
        tool->addSimulationComponent(content->tag(), stroke);
        // The folder actually used is written back to the stroke, replacing a rejected template
        // path.
        EXPECT_EQ(stroke->templateBasePath(), c.expectedFolder);
        const std::shared_ptr<SimulationComponent> fill = fillOf(stroke);
        ASSERT_TRUE(fill);
        const QString folder = QString::fromStdString(c.expectedFolder);
        const std::pair<std::shared_ptr<Texture2D>, const char *> shades[] = {
            { fill->texture(), "NormalShade/NoHighlights" },
            { fill->whitenedTexture(), "Whitened/NoHighlights" },
            { fill->highlightsTexture(), "NormalShade/Highlights" },
            { fill->whitenedHighlightsTexture(), "Whitened/Highlights" },
        };
        for (const auto &[texture, sub] : shades) {
            ASSERT_TRUE(texture);
            EXPECT_EQ(texture->path, folder + '/' + QLatin1String(sub) + '/' + QLatin1String(c.file));
        }
    }
}

// Per axis the fill's scale is 0.5 times the outline's present half size over its initial one. An
// initial width of half the present one gives 0.5 * 2 = 1.0, and a doubled initial height gives
// 0.5 / 2 = 0.25. An initial width of zero can't be divided by, so that axis keeps the plain 0.5.
TEST_F(SimulationToolTest, AFillGrowsWithItsOutline)
{
    struct Case
    {
        const char *name;
        Vector2 initialHalf;
        Vector2 scale;
    };
    // The host's content scale factor 2 gives the uniform scale 0.5.
    const Case cases[] = {
        { "as made", toothHalf, Vector2(0.5f, 0.5f) },
        { "twice as wide", Vector2(toothHalf.x / 2.0f, toothHalf.y), Vector2(1.0f, 0.5f) },
        { "no initial width", Vector2(0.0f, toothHalf.y * 2.0f), Vector2(0.5f, 0.25f) },
    };
    // The expected scales below hold only for this factor, so a changed fixture stops the test
    // here.
    ASSERT_EQ(context->contentScaleFactor, 2.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Stroke> stroke = addStroke("11", true);
        // Only the half size of the box is replaced and its centre stays, so the fill's position
        // must still be the tooth's. The box has to be set before the fill is made.
        BoundingBox initial = stroke->bounds();
        initial.offset = c.initialHalf;
        stroke->setInitialBoundingBox(initial);
        tool->addSimulationComponent(content->tag(), stroke);
        const std::shared_ptr<SimulationComponent> fill = fillOf(stroke);
        ASSERT_TRUE(fill);
        EXPECT_NEAR(fill->scale().x, c.scale.x, 1e-5f);
        EXPECT_NEAR(fill->scale().y, c.scale.y, 1e-5f);
        EXPECT_NEAR(fill->position().x, leftTooth.x, 0.05f);
        EXPECT_NEAR(fill->position().y, leftTooth.y, 0.05f);
    }
}

// The recorded path is the teeth folder, then "0/", then a file named after the tag. Tag 21 gives
// 0/21.png, while "2/../1" gives 0/0.png, so a tag with path parts in it never reaches the file
// name.
TEST_F(SimulationToolTest, AFillRecordsItsTexturePath)
{
    struct Case
    {
        const char *tag;
        const char *file;
    };
    const Case cases[] = { { "21", "0/21.png" }, { "2/../1", "0/0.png" } };
    tool->setTeethTexturePath(QStringLiteral("/cases/teeth"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Made inside the loop and before the fill, so that it holds the lines of this case alone.
        DebugLog debug;
        const std::shared_ptr<Stroke> stroke = addStroke(QString::fromLatin1(c.tag), true);
        tool->addSimulationComponent(content->tag(), stroke);
        const QString expected = QStringLiteral("/cases/teeth/") + QLatin1String(c.file);
        // QStringList::contains compares whole entries, so the message must match exactly, prefix
        // and path.
        EXPECT_TRUE(DebugLog::lines().contains(QStringLiteral("Add sim component with texture: ") + expected))
            << DebugLog::lines().join('\n').toStdString();
        ASSERT_TRUE(fillOf(stroke));
        EXPECT_EQ(QString::fromStdString(fillOf(stroke)->textureInfo().TexturePath), expected);
    }
}

// Both connect methods may run repeatedly over the same strokes and fills. Each is called twice
// here, and a doubled connection would show as a count of two for one emitted signal.
TEST_F(SimulationToolTest, StrokesAndFillsAreConnectedOnce)
{
    const std::shared_ptr<Stroke> stroke = addStroke("11", true);
    tool->addSimulationComponent(content->tag(), stroke);
    tool->connectToothStrokes();
    tool->connectToothStrokes();
    tool->connectSimulationComponents();
    tool->connectSimulationComponents();
    QSignalSpy modified(tool.get(), &SimulationTool::strokeWasModified);
    QSignalSpy effects(tool.get(), &SimulationTool::effectValuesChanged);
    QSignalSpy designTexture(design.get(), &DesignLayer::simulationComponentTextureUpdated);
    emit stroke->strokeBoundsChanged();
    emit fillOf(stroke)->effectValuesChanged();
    // The stroke id travels with the signal, and the design layer passes the update on once.
    emit fillOf(stroke)->simulationComponentTextureUpdated(stroke->id());
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(effects.count(), 1);
    EXPECT_EQ(designTexture.count(), 1);

    QSignalSpy toolTexture(tool.get(), &SimulationTool::simulationComponentTextureWasUpdated);
    // Registering a cloned fill, by its id, must be repeatable as well: two calls, then one signal
    // from the tool.
    tool->simulationComponentCloned(fillOf(stroke)->id());
    tool->simulationComponentCloned(fillOf(stroke)->id());
    emit fillOf(stroke)->simulationComponentTextureUpdated(stroke->id());
    EXPECT_EQ(toolTexture.count(), 1);
}

// Starts each test with two closed outlines, left and right, and an active tool. The strokes are
// added first because activation refuses a design without a closed outline and gives these two
// their fills.
class SimulationToolInputTest : public SimulationToolTest
{
protected:
    void SetUp() override
    {
        SimulationToolTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before the fixture's objects are used.
        if (HasFatalFailure() || IsSkipped())
            return;
        left = addStroke("11", true, leftTooth);
        right = addStroke("21", true, rightTooth);
        ASSERT_TRUE(activate());
    }

    // A full click at one point, button 1 being the left and 2 the right. The update comes first,
    // so fills added or moved since the last frame can be picked.
    void click(const Vector2 &at, int button = 1)
    {
        // Picking draws what the last frame prepared.
        scene->Update(context.get(), panel);
        send(mouse(InputKind::Press, at, button));
        send(mouse(InputKind::Release, at, button));
    }

    std::shared_ptr<Stroke> left;
    std::shared_ptr<Stroke> right;
};

TEST_F(SimulationToolInputTest, AClickSelectsTheFillUnderIt)
{
    QSignalSpy selection(tool.get(), &SimulationTool::selectionChanged);
    click(leftTooth);
    EXPECT_EQ(tool->selectedComponent(), fillOf(left));
    EXPECT_EQ(manipCount(), 1);
    // Selecting with nothing selected before announces twice, whereas the deselection further down
    // announces once.
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(scene->selection(), Scene::ElementList { fillOf(left) });

    click(rightTooth);
    EXPECT_EQ(tool->selectedComponent(), fillOf(right));
    // Selecting another fill replaces the manipulator instead of adding a second one, and the new
    // one targets the new fill.
    ASSERT_EQ(manipCount(), 1);
    ASSERT_TRUE(tool->transformManip());
    EXPECT_EQ(tool->transformManip()->targets().front(), fillOf(right));

    selection.clear();
    click(emptySpace);
    EXPECT_FALSE(tool->hasSelection());
    EXPECT_EQ(manipCount(), 0);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_TRUE(scene->selection().empty());
}

// Whitening selects on a left click just as fills mode does; smudge mode doesn't, and neither does
// the right button.
TEST_F(SimulationToolInputTest, OnlyALeftReleaseInASelectionModeSelects)
{
    struct Case
    {
        const char *name;
        int mode;
        int button;
        bool selects;
    };
    const Case cases[] = {
        { "right button in fills", SimulationTool::FillsMode, 2, false },
        { "left button in whitening", SimulationTool::WhiteningMode, 1, true },
        { "left button in smudge", SimulationTool::SmudgeMode, 1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Going through the fills mode gives each case the same way in. The whitening case leaves
        // a selection behind, and the smudge case expects none at its end, so the selection must
        // not survive into it.
        tool->setToolMode(SimulationTool::FillsMode);
        tool->setToolMode(c.mode);
        click(leftTooth, c.button);
        EXPECT_EQ(tool->hasSelection(), c.selects);
    }
}

// With the lip mask active, the click must still reach the fill, and the mask must be active again
// or still afterwards.
TEST_F(SimulationToolInputTest, TheLipMaskDoesNotHideTheFills)
{
    const std::shared_ptr<MaskLayer> lipMask = content->lipMaskLayer();
    lipMask->setActive(true, false);
    click(leftTooth);
    EXPECT_EQ(tool->selectedComponent(), fillOf(left));
    EXPECT_TRUE(lipMask->isActive());
}

// The first update opens an undo macro and the finish closes it, so two updates leave one entry on
// the stack, and one undo restores the starting anchor.
TEST_F(SimulationToolInputTest, APanIsOneUndoStep)
{
    click(leftTooth);
    ASSERT_TRUE(tool->hasSelection());
    UndoStack *undo = scene->undoStack();
    const int before = undo->count();
    const Vector2 anchor = fillOf(left)->anchor();
    EXPECT_TRUE(send(pan(GestureEvent::Started, Vector2(0.0f, 0.0f))));
    EXPECT_TRUE(send(pan(GestureEvent::Updated, Vector2(2.0f, 0.0f))));
    EXPECT_TRUE(tool->isGestureMacroOpen());
    // Pan offsets count from the start of the gesture and not from the last update: after (2, 0)
    // and (4, 1) the fill has moved by (4, 1), not (6, 1).
    EXPECT_TRUE(send(pan(GestureEvent::Updated, Vector2(4.0f, 1.0f))));
    EXPECT_TRUE(send(pan(GestureEvent::Finished, Vector2(4.0f, 1.0f))));
    EXPECT_FALSE(tool->isGestureMacroOpen());
    ASSERT_EQ(undo->count(), before + 1);
    EXPECT_EQ(undo->text(undo->count() - 1), L"Fill Pinch/Pan");
    const Vector2 scale = fillOf(left)->scale();
    // The anchor moves against the pan and in the fill's own units, so the offset is negated and
    // divided by the scale. At a scale of 0.5, a pan of 4 would give -8. The starting anchor isn't
    // added, so this holds only while it is zero.
    EXPECT_NEAR(fillOf(left)->anchor().x, -4.0f / scale.x, 1e-4f);
    EXPECT_NEAR(fillOf(left)->anchor().y, -1.0f / scale.y, 1e-4f);
    EXPECT_FALSE(fillOf(left)->storedTransforms().empty());
    undo->undo();
    EXPECT_NEAR(fillOf(left)->anchor().x, anchor.x, 1e-5f);
    EXPECT_NEAR(fillOf(left)->anchor().y, anchor.y, 1e-5f);
}

// Until pinching is enabled, the tool turns pinch events down and opens no macro. Once enabled, it
// rejects a zero, negative, NaN or infinite factor without ending the gesture, so the 1.5 that
// follows is still taken.
TEST_F(SimulationToolInputTest, PinchesAreTakenOnlyWhenEnabledAndSane)
{
    click(leftTooth);
    ASSERT_TRUE(tool->hasSelection());
    UndoStack *undo = scene->undoStack();
    // Calls the tool's handler directly, so the result is the tool's own answer to the event.
    const auto pinchBy = [this](int state, float factor) {
        auto event = pinch(state, leftTooth);
        event->setScale(factor);
        return tool->handleGestureEvent(event);
    };
    EXPECT_FALSE(pinchBy(GestureEvent::Started, 1.0f));
    EXPECT_FALSE(pinchBy(GestureEvent::Updated, 2.0f));
    EXPECT_FALSE(tool->isGestureMacroOpen());

    tool->setFillPinchEnabled(true);
    const int before = undo->count();
    EXPECT_TRUE(pinchBy(GestureEvent::Started, 1.0f));
    for (const float bad :
        { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_FALSE(pinchBy(GestureEvent::Updated, bad)) << bad;
    EXPECT_TRUE(pinchBy(GestureEvent::Updated, 1.5f));
    EXPECT_TRUE(pinchBy(GestureEvent::Finished, 1.5f));
    EXPECT_EQ(undo->count(), before + 1);
    // The factor counts from the start of the pinch. The finish repeats 1.5, and multiplying it in
    // again would give 2.25.
    EXPECT_NEAR(fillOf(left)->scale().x, 1.5f, 1e-5f);
    EXPECT_NEAR(fillOf(left)->scale().y, 1.5f, 1e-5f);
}

// A pan is divided by the fill's scale, which is impossible with a width scale of zero. The update
// is refused, while start and finish are still taken, and no empty entry may reach the undo stack.
TEST_F(SimulationToolInputTest, APanOverACollapsedFillPushesNothing)
{
    click(leftTooth);
    ASSERT_TRUE(tool->hasSelection());
    fillOf(left)->setScale(Vector2(0.0f, 1.0f));
    UndoStack *undo = scene->undoStack();
    const int before = undo->count();
    EXPECT_TRUE(send(pan(GestureEvent::Started, Vector2(0.0f, 0.0f))));
    EXPECT_FALSE(send(pan(GestureEvent::Updated, Vector2(2.0f, 0.0f))));
    EXPECT_TRUE(send(pan(GestureEvent::Finished, Vector2(2.0f, 0.0f))));
    EXPECT_EQ(undo->count(), before);
}

// A selection can end in the middle of a pan, by clearing it, by deactivating the tool or by a
// cancel. In each case the open macro must be closed, or later commands would be drawn into it.
TEST_F(SimulationToolInputTest, EndingTheSelectionClosesAnOpenGesture)
{
    struct Case
    {
        const char *name;
        std::function<void()> end;
    };
    const Case cases[] = {
        { "clearing the selection", [this] { tool->clearSelection(); } },
        { "deactivation", [this] { tools->clearActiveTool(); } },
        { "a cancel", [this] { send(pan(GestureEvent::Canceled, Vector2(1.0f, 0.0f))); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tools->clearActiveTool();
        ASSERT_TRUE(activate());
        click(leftTooth);
        ASSERT_TRUE(tool->hasSelection());
        // Read anew in each case, because the entries of earlier cases stay on the stack.
        UndoStack *undo = scene->undoStack();
        const int before = undo->count();
        ASSERT_TRUE(send(pan(GestureEvent::Started, Vector2(0.0f, 0.0f))));
        ASSERT_TRUE(send(pan(GestureEvent::Updated, Vector2(1.0f, 0.0f))));
        ASSERT_TRUE(tool->isGestureMacroOpen());
        c.end();
        EXPECT_FALSE(tool->isGestureMacroOpen());
        // A closed macro lets the next command stand on its own.
        fillOf(left)->setActive(true, true);
        // The command works on a raw pointer to the fill, which its owner keeps alive here; the
        // new state is filled in before the push.
        auto command = std::make_shared<EditSpriteCommand>(fillOf(left).get());
        command->newState().setScale(Vector2(3.0f, 3.0f));
        undo->push(command);
        // One entry for the interrupted pan, which counts even when cancelled, and one for the
        // command.
        EXPECT_EQ(undo->count(), before + 2);
    }
}

TEST_F(SimulationToolInputTest, DraggingAHandleOfTheSelectedFillRefitsItAsOneUndoStep)
{
    struct Case
    {
        const char *name;
        // Index into the manipulator's scale handles, except that 8 stands for the move handle.
        int handle;
        // The drag: this offset plus this part of the way from the frame's centre to the handle.
        Vector2 offset;
        float outwards;
        float expectedScale;
    };
    // A corner dragged outwards along its diagonal by a quarter of its distance from the centre scales the
    // fill by 1.25; the move handle pans it by the drag.
    const Case cases[] = {
        { "move handle", 8, Vector2(12.0f, -8.0f), 0.0f, 1.0f },
        { "corner", 2, Vector2(0.0f, 0.0f), 0.25f, 1.25f },
    };
    // Zoomed in so far that the handles (a fixed size on screen) lie apart on the frame.
    panel->view.zoom = panel->view.targetZoom = 0.25f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a selection the next click creates a new manipulator, so the cases don't share
        // one.
        tool->clearSelection();
        click(leftTooth);
        ASSERT_TRUE(tool->transformManip());
        const std::shared_ptr<SimulationComponent> fill = fillOf(left);
        // The frame lays its handles out in the next frame.
        scene->Update(context.get(), panel);
        const std::shared_ptr<SimulationTransformManip> manip = tool->transformManip();
        const std::shared_ptr<SceneElement> handle = c.handle == 8
            ? std::static_pointer_cast<SceneElement>(manip->moveHandle())
            : manip->scaleHandles()[std::size_t(c.handle)];
        const Vector2 grip = handle->mapToScene(Vector2(0.0f, 0.0f));
        const Vector2 centre = (manip->m_path[0] + manip->m_path[1]) * 0.5f;
        // Example for the corner: with the grip 40 right of and 20 below the centre, the drag is
        // (10, 5). The pointer ends at (50, 25), which is 1.25 times as far out, hence the
        // expected scale.
        const Vector2 drag = c.offset + (grip - centre) * c.outwards;
        // Brings the transform up to date before the origin is measured; the same is done after
        // the drag, so that the two positions can be compared.
        fill->updateTransform();
        const Vector2 origin = fill->mapToScene(Vector2(0.0f, 0.0f));
        const Vector2 scale = fill->scale();
        const Vector2 anchor = fill->anchor();
        UndoStack *undo = scene->undoStack();
        // The index is compared, not the count. Each case ends with an undo, and an undone entry
        // can stay on the stack until the next push replaces it, in which case the count wouldn't
        // grow.
        const int before = undo->index();

        // Each record in a frame of its own, as the view delivers them.
        for (const auto &event : { mouse(InputKind::Press, grip), mouse(InputKind::Move, grip + drag * 0.5f),
                 mouse(InputKind::Move, grip + drag), mouse(InputKind::Release, grip + drag) }) {
            send(event);
            scene->Update(context.get(), panel);
        }

        fill->updateTransform();
        // Only the move handle promises where the fill's origin ends up, so the shift is checked
        // for that case alone. The exact comparison is fine, as the value comes straight from the
        // table.
        if (c.expectedScale == 1.0f) {
            const Vector2 shift = fill->mapToScene(Vector2(0.0f, 0.0f)) - origin;
            EXPECT_NEAR(shift.x, drag.x, 1e-3f);
            EXPECT_NEAR(shift.y, drag.y, 1e-3f);
        }
        EXPECT_NEAR(fill->scale().x, scale.x * c.expectedScale, 1e-3f);
        EXPECT_NEAR(fill->scale().y, scale.y * c.expectedScale, 1e-3f);
        // The drag neither ends the selection nor selects anew.
        EXPECT_EQ(tool->selectedComponent(), fill);
        EXPECT_EQ(tool->transformManip(), manip);
        EXPECT_EQ(scene->selection(), Scene::ElementList { fill });
        ASSERT_EQ(undo->index(), before + 1);
        EXPECT_EQ(undo->undoText(), L"Fill Pinch/Pan");
        undo->undo();
        // Undo must bring back the stored scale exactly, while the anchor is allowed a small
        // rounding error.
        EXPECT_EQ(fill->scale(), scale);
        EXPECT_NEAR(fill->anchor().x, anchor.x, 1e-5f);
        EXPECT_NEAR(fill->anchor().y, anchor.y, 1e-5f);
    }
}
