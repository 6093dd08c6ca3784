// The photo switch as an undoable edit, the opacity of the shown photo, and the guides, measurements,
// simulation and design layer switches.
#include "EventLoopWait.h"
#include "ScreenTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "models/GuideListModel.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/DistortionStroke.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace ScreenTest;
using namespace LibVellox;

namespace {

// Compares red, green and blue one by one and leaves alpha out. With a tolerance of 12, a channel
// of 128 matches from 116 to 140.
bool colorNear(const QColor &actual, const QColor &expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Photos and the lip mask are shown and hidden by their colour: full white draws them as they are,
// all zeros makes them vanish while they stay in the layer.
constexpr Sprite::Color white { 255, 255, 255, 255 };
constexpr Sprite::Color transparent { 0, 0, 0, 0 };

// A closed outline 40 wide and 60 high. Its brush starts opaque, so the alpha of 128 that marks a
// locked tooth can be told from it. With an empty tag the stroke is no tooth outline, and locking
// the teeth passes it by.
std::shared_ptr<Stroke> toothOutline(const QString &tag)
{
    auto stroke = std::make_shared<Stroke>(Meshing::CMRSpline);
    for (const Vector2 &point : { Vector2(0, 0), Vector2(40, 0), Vector2(40, 60), Vector2(0, 60) })
        stroke->addPoint(point);
    stroke->m_path.setClosed(true);
    stroke->setBrushColor(packColor(250, 250, 250, 255));
    stroke->setToothTag(tag);
    return stroke;
}

// Gives an empty string when the sprite has no split texture or that has no coordinator, so a
// comparison fails instead of reading through null.
QString photoFileOf(const Sprite &photo)
{
    const Texture2DSplit *split = photo.textureSplit();
    return split && split->coordinator() ? split->coordinator()->photoPath() : QString();
}

// Keeps the two photos that share the frontal layer: the smile as its primary photo and the
// retracted one as its secondary. The tests watch these same objects while the controller switches
// between them.
class PhotoSwitchTest : public ScreenViewTest
{
protected:
    void SetUp() override
    {
        ScreenViewTest::SetUp();
        bindCaseScene();
        frontalLayer = shownLayer();
        smile = frontalLayer->primaryPhoto();
        retracted = frontalLayer->secondaryPhoto();
        // Fatal, because the next lines and the tests read through both pointers.
        ASSERT_TRUE(smile && retracted);
        ASSERT_EQ(smile->photoTag(), RequiredFrontal);
        ASSERT_EQ(retracted->photoTag(), RequiredRetracted);
    }

    // Asked of the shown scene on each call, since a test may bind another scene.
    UndoStack *undoStack() const { return shownScene()->undoStack(); }

    std::shared_ptr<ContentLayer> frontalLayer;
    std::shared_ptr<Sprite> smile;
    std::shared_ptr<Sprite> retracted;
};

// Both photos live in one layer, so this switch changes colours and makes no layer. The lip mask
// belongs to the smile and has to vanish and return with it, also by way of undo and redo.
TEST_F(PhotoSwitchTest, TheRetractedPhotoSharesTheFrontalLayerAndUndoBringsTheSmileBack)
{
    // Has to come before the mask's sprite and shadow are fetched below.
    drawLipMask();
    const std::shared_ptr<MaskLayer> lipMask = frontalLayer->lipMaskLayer();
    const std::shared_ptr<Sprite> mask = lipMask->maskSprite();
    const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow();
    ASSERT_TRUE(mask && shadow);
    // Undoing the first switch must lead back to this state, whatever drawing the mask left on the
    // stack.
    const bool couldUndo = controller->canUndo();

    struct Step
    {
        const char *name;
        std::function<void()> action;
        int tag;
        Sprite::Color smileColor;
        Sprite::Color retractedColor;
        Sprite::Color maskColor;
        bool shadowActive;
        bool canUndo;
    };
    // One sequence, in which each step starts where the one before ended. The tag -1 hides both
    // photos and is an edit like the others: undoing it brings back the retracted photo, not the
    // smile. The mask is hidden by its colour, its shadow by being inactive.
    const std::vector<Step> steps {
        { "switch to the retracted photo", [&] { controller->setActivePhotoTag(RequiredRetracted); }, RequiredRetracted,
            transparent, white, transparent, false, true },
        { "undo", [&] { controller->undo(); }, RequiredFrontal, white, transparent, white, true, couldUndo },
        { "redo", [&] { controller->redo(); }, RequiredRetracted, transparent, white, transparent, false, true },
        { "no photo", [&] { controller->setActivePhotoTag(-1); }, -1, transparent, transparent, transparent, false,
            true },
        { "undo of no photo", [&] { controller->undo(); }, RequiredRetracted, transparent, white, transparent, false,
            true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        SignalLog log(controller.get());
        step.action();
        EXPECT_EQ(controller->activePhotoTag(), step.tag);
        EXPECT_EQ(controller->property("activePhotoTag").toInt(), step.tag);
        EXPECT_EQ(shownLayer(), frontalLayer);
        EXPECT_EQ(shownScene()->contentLayerCount(), 1);
        EXPECT_EQ(smile->color(), step.smileColor);
        EXPECT_EQ(retracted->color(), step.retractedColor);
        EXPECT_EQ(mask->color(), step.maskColor);
        EXPECT_EQ(shadow->isActive(), step.shadowActive);
        EXPECT_EQ(controller->canUndo(), step.canUndo);
        // Exactly one, for undo and redo as well as for a direct switch.
        EXPECT_EQ(log.count("activePhotoTagChanged"), 1);
        EXPECT_EQ(log.count("hasSimulationLayerChanged"), 1);
        // The photos are never picked while they are shown.
        EXPECT_FALSE(smile->isSelectable());
    }
}

// A photo that does not share the frontal layer gets a layer when it is first shown. Placing the
// photo is then started once, provided the screen allows it and the photo is of a kind that is
// placed.
TEST_F(PhotoSwitchTest, TheFirstSwitchToAPhotoOfItsOwnMakesItsLayer)
{
    struct Case
    {
        const char *name;
        int tag;
        bool allowsSetup;
        int setupStarts;
    };
    const std::vector<Case> cases {
        { "the 12 o'clock photo on a screen that places photos", Required12OClock, true, 1 },
        { "the occlusal photo on a screen that places photos", RequiredOcclusal, true, 1 },
        { "the 12 o'clock photo on a screen that does not", Required12OClock, false, 0 },
        { "a profile, which is never placed", OptionalLeftProfile, true, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, because in the old one the layer would already have been
        // made. The frontal layer is therefore read again below; the one kept by the fixture
        // belongs to the first scene.
        scene = caseScene();
        bindCaseScene();
        controller->allowsSetup = c.allowsSetup;
        // The controller is shared by the cases, so the count must start from zero in each.
        controller->setupStarts = 0;
        const std::shared_ptr<ContentLayer> frontal = shownLayer();

        SignalLog log(controller.get());
        controller->setActivePhotoTag(c.tag);
        const std::shared_ptr<ContentLayer> made = shownLayer();
        // Fatal, because the checks below would otherwise look at the frontal layer.
        ASSERT_NE(made, frontal);
        EXPECT_EQ(made->tag(), c.tag);
        EXPECT_EQ(shownScene()->contentLayerCount(), 2);
        EXPECT_EQ(controller->activePhotoTag(), c.tag);
        EXPECT_EQ(controller->setupStarts, c.setupStarts);
        // The layer has its own design and guides, and the case's photo of the tag.
        EXPECT_GE(made->designLayerCount(), 1);
        ASSERT_TRUE(made->guidesLayer());
        EXPECT_TRUE(made->guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
        if (c.tag <= Required12OClock) {
            ASSERT_TRUE(made->primaryPhoto());
            // Compares the file behind the texture, so no frame has to be drawn to know that the
            // right photo was loaded.
            EXPECT_EQ(photoFileOf(*made->primaryPhoto()), openCase->photoPath(c.tag));
        }
        // Only the first three signals and their order are fixed; others may follow them. The
        // layer's own state is announced before the tag.
        ASSERT_GE(log.names.size(), 3);
        EXPECT_EQ(log.names.mid(0, 3),
            (QStringList { "hasSimulationLayerChanged", "hasLipMaskDefinedChanged", "activePhotoTagChanged" }));

        // Back and forth: the layer is found, not made again, and its placement is not offered again.
        controller->setActivePhotoTag(RequiredFrontal);
        // The very same objects must come back. A layer made afresh would lose whatever was drawn
        // on the first one.
        EXPECT_EQ(shownLayer(), frontal);
        controller->setActivePhotoTag(c.tag);
        EXPECT_EQ(shownLayer(), made);
        EXPECT_EQ(shownScene()->contentLayerCount(), 2);
        EXPECT_EQ(controller->setupStarts, c.setupStarts);
    }
}

// What the person sees: the case's frontal photo, the retracted one after the switch, the frontal one again
// after undo.
TEST_F(PhotoSwitchTest, TheViewShowsThePhotoOfTheSwitch)
{
    // Fits the photo first, so that the probe point lies on it.
    controller->zoomFitToView();
    // A point of the photo away from the guides drawn over its middle.
    const QPoint probe(viewWidth / 5, viewHeight / 5);
    // Asks for a frame and grabs the window again and again until the colour fits or the time runs
    // out, since a photo need not be there in the first frame drawn.
    const auto shows = [&](const QColor &expected) {
        return lmtest::waitFor(
            [&] {
                item->requestVelloxFrame();
                return colorNear(grab().pixelColor(probe), expected, 12);
            },
            20000);
    };
    // The case's two photos are told apart by these colours. Dark cyan is (0, 128, 128) and dark
    // red (128, 0, 0), so every channel differs by 128, far beyond the tolerance of 12.
    const QColor frontal(Qt::darkCyan);
    const QColor retracted(Qt::darkRed);
    EXPECT_TRUE(shows(frontal)) << grab().pixelColor(probe).name().toStdString();
    controller->setActivePhotoTag(RequiredRetracted);
    EXPECT_TRUE(shows(retracted)) << grab().pixelColor(probe).name().toStdString();
    EXPECT_TRUE(saveScreenshot(grab(), QStringLiteral("ScreenController_RetractedPhoto")));
    controller->undo();
    EXPECT_TRUE(shows(frontal)) << grab().pixelColor(probe).name().toStdString();
    EXPECT_TRUE(saveScreenshot(grab(), QStringLiteral("ScreenController_FrontalPhoto")));
}

// A switch that cannot be made, or that would change nothing, must leave no step on the undo
// stack; the person would otherwise undo it and see nothing happen.
TEST_F(PhotoSwitchTest, ARefusedSwitchPushesNothing)
{
    struct Case
    {
        const char *name;
        std::function<void()> action;
    };
    const std::vector<Case> cases {
        { "the tag shown", [&] { controller->setActivePhotoTag(RequiredFrontal); } },
        { "a panel that does not exist", [&] { controller->setActivePhotoTag(RequiredRetracted, 3); } },
        { "no application controller",
            [&] {
                controller->setAppController(QVariant());
                controller->setActivePhotoTag(RequiredRetracted);
                // Put back at once, so that the checks below run with a complete controller.
                controller->setAppController(QVariant::fromValue<QObject *>(&host));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignalLog log(controller.get());
        c.action();
        // The stack is shared by the cases and starts empty, so a step pushed by an earlier one
        // would show here too.
        EXPECT_FALSE(undoStack()->canUndo());
        EXPECT_EQ(controller->activePhotoTag(), RequiredFrontal);
        EXPECT_EQ(log.count("activePhotoTagChanged"), 0);
    }
}

// The opacity becomes one byte that fades the photo and the lip mask alike. The mouth shadow and
// the smudge know no halves: the shadow shows at any opacity above zero, the smudge at full
// opacity alone.
TEST_F(PhotoSwitchTest, OpacityIsKeptWithinTheByte)
{
    drawLipMask();
    const std::shared_ptr<Sprite> mask = frontalLayer->lipMaskLayer()->maskSprite();
    const std::shared_ptr<SceneElement> shadow = frontalLayer->lipMaskLayer()->mouthShadow();
    // A smudge on the photo is drawn only while the photo shows fully and the simulation is on.
    auto simulation = std::make_shared<SmileSimulationLayer>();
    simulation->setKey(int(ContentLayer::simulationLayerKey));
    frontalLayer->addChild(simulation);
    auto smudge = std::make_shared<DistortionStroke>();
    smile->addChild(smudge);

    struct Case
    {
        const char *name;
        float opacity;
        std::uint8_t byte;
        bool smudgeShown;
    };
    // The value is held between 0 and 1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5
    // and so 127, 0.999 gives 254.7 and so 254. Just below full is thus not full, and the smudge
    // stays hidden. Not a number counts as zero; turning it into a byte directly has no defined
    // result in C++.
    const std::vector<Case> cases {
        { "half", 0.5f, 127, false },
        { "full", 1.0f, 255, true },
        { "none", 0.0f, 0, false },
        { "almost full", 0.999f, 254, false },
        { "above one", 1.5f, 255, true },
        { "twice", 2.0f, 255, true },
        { "below zero", -0.5f, 0, false },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignalLog log(controller.get());
        controller->setActivePhotoOpacity(c.opacity);
        // The byte goes into all four channels, not into alpha alone.
        const Sprite::Color expected { c.byte, c.byte, c.byte, c.byte };
        EXPECT_EQ(smile->color(), expected);
        EXPECT_EQ(smile->displayedColor(), expected);
        // What is read back is the stored byte, not the value written: 0.5 comes back as 127 /
        // 255, about 0.498.
        EXPECT_FLOAT_EQ(controller->activePhotoOpacity(), float(c.byte) / 255.0f);
        // One signal for each write, even when the byte stays the same, as from 1.5 to 2.0, which
        // both give 255.
        EXPECT_EQ(log.names, QStringList { "activePhotoOpacityChanged" });
        EXPECT_EQ(mask->color(), expected);
        EXPECT_EQ(shadow->isActive(), c.byte > 0);
        EXPECT_EQ(smudge->isActive(), c.smudgeShown);
    }

    // While the retracted photo shows, its opacity changes and the lip mask stays hidden.
    controller->setActivePhotoTag(RequiredRetracted);
    // The opacity goes to the photo shown. The mask belongs to the smile, so it must not come back
    // with this write.
    controller->setActivePhotoOpacity(0.5f);
    EXPECT_EQ(retracted->color(), (Sprite::Color { 127, 127, 127, 127 }));
    EXPECT_EQ(mask->color(), transparent);
    EXPECT_FALSE(shadow->isActive());
}

// With no photo to carry it, an opacity has nowhere to go: nothing is announced, the opacity reads
// as full and the smile keeps its colour.
TEST_F(PhotoSwitchTest, WithoutAPhotoOfTheTagOnlyTheLipMaskFollows)
{
    // Set on the scene directly, because the controller's own switch would make a layer for the
    // tag.
    shownScene()->setActivePhotoTag(OptionalRightProfile);
    SignalLog log(controller.get());
    controller->setActivePhotoOpacity(0.2f);
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_FLOAT_EQ(controller->activePhotoOpacity(), 1.0f);
    EXPECT_EQ(smile->color(), white);
}

// Adds two strokes to the first design layer: one tagged as a tooth, which the lock has to reach,
// and one without a tag, which it must leave alone.
class LayerSwitchTest : public PhotoSwitchTest
{
protected:
    void SetUp() override
    {
        PhotoSwitchTest::SetUp();
        design = frontalLayer->designLayers().front();
        central = toothOutline(QStringLiteral("11"));
        free = toothOutline(QString());
        free->setToothTag(QString());
        design->addChild(central);
        design->addChild(free);
    }

    // A locked tooth shows in two ways at once: it cannot be selected, and its brush is half
    // transparent at 128. Both are required, so a tooth that is only half switched counts as free.
    bool toothLocked(const Stroke &tooth) const { return !tooth.isSelectable() && tooth.brushColor().alpha() == 128; }

    std::shared_ptr<DesignLayer> design;
    std::shared_ptr<Stroke> central;
    std::shared_ptr<Stroke> free;
};

// One switch drives both locks in opposite directions, so that either the guides or the teeth can
// be moved, not both.
TEST_F(LayerSwitchTest, LockingTheGuidesFreesTheTeethAndTheOtherWayRound)
{
    struct Case
    {
        bool guidesLocked;
        bool teethLocked;
    };
    // Ends on the state it began with, so each direction is also tried after the other.
    for (const Case c : { Case { true, false }, Case { false, true }, Case { true, false } }) {
        SCOPED_TRACE(c.guidesLocked);
        SignalLog log(controller.get());
        controller->setGuidesLayerLocked(c.guidesLocked);
        EXPECT_EQ(log.names, QStringList { "guidesLayerLockedChanged" });
        EXPECT_EQ(controller->guidesLayerLocked(), c.guidesLocked);
        EXPECT_EQ(toothLocked(*central), c.teethLocked);
        // A stroke that is no tooth outline keeps its state.
        EXPECT_TRUE(free->isSelectable());
    }

    // Locking the teeth drops the selection.
    shownScene()->setSelection({ central });
    // The loop left the guides locked, so this call is the one that locks the teeth. A tooth that
    // stayed selected could still be edited through the selection.
    controller->setGuidesLayerLocked(false);
    EXPECT_TRUE(shownScene()->selection().empty());
}

TEST_F(LayerSwitchTest, ShowingTheGuidesLocksThemWhereLockingIsNotOffered)
{
    auto *guides = controller->guideListModel().value<GuideListModel *>();
    for (const bool offered : { true, false }) {
        SCOPED_TRACE(offered);
        // Starts unlocked, so a lock found at the end can only come from showing the guides.
        controller->setGuidesLayerLocked(false);
        guides->setLockingAvailable(offered);
        SignalLog log(controller.get());
        controller->setGuidesLayerActive(false);
        EXPECT_FALSE(controller->guidesLayerActive());
        controller->setGuidesLayerActive(true);
        EXPECT_TRUE(controller->guidesLayerActive());
        // Where the person is offered the lock, showing the guides leaves it as it was. Where it
        // is not offered, the guides come back locked.
        EXPECT_EQ(controller->guidesLayerLocked(), !offered);
        // One for hiding and one for showing.
        EXPECT_EQ(log.count("guidesLayerActiveChanged"), 2);
    }
}

// The controller's switch says unlinked while the guide stores linked, so the two always read as
// opposites.
TEST_F(LayerSwitchTest, TheGuideLinkReadsTheProportionGuide)
{
    const std::shared_ptr<ProportionGuide> guide = controller->proportionGuide();
    ASSERT_TRUE(guide);
    for (const bool unlinked : { true, false }) {
        SCOPED_TRACE(unlinked);
        SignalLog log(controller.get());
        controller->setGuideUnlinked(unlinked);
        EXPECT_EQ(log.names, QStringList { "guideUnlinkedChanged" });
        EXPECT_EQ(controller->guideUnlinked(), unlinked);
        EXPECT_EQ(guide->isLinkedToStrokes(), !unlinked);
    }

    // Without a proportion guide the guide reads unlinked and cannot be changed.
    frontalLayer->guidesLayer()->removeChild(guide);
    SignalLog log(controller.get());
    controller->setGuideUnlinked(false);
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_TRUE(controller->guideUnlinked());
}

TEST_F(LayerSwitchTest, MeasurementsStayShownWhileMeasuring)
{
    EXPECT_FALSE(controller->hasMeasurements());
    // A plain stroke will do: what counts is that the measures layer has a child.
    frontalLayer->measuresLayer()->addChild(toothOutline(QString()));
    EXPECT_TRUE(controller->hasMeasurements());

    struct Case
    {
        const char *name;
        int tool;
        bool hide;
        bool shown;
        int announced;
    };
    // The order matters: the second case shows the measurements again, so the third starts from
    // shown and proves that hiding is refused while the measuring tool is active, without a
    // signal.
    const std::vector<Case> cases {
        { "hidden while selecting", ToolManager::SelectToolIndex, true, false, 1 },
        { "shown while selecting", ToolManager::SelectToolIndex, false, true, 1 },
        { "not hidden while measuring", ToolManager::MeasureToolIndex, true, true, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(item->toolManager()->setActiveTool(c.tool));
        // Made after the tool change, so that signals of the change are not counted.
        SignalLog log(controller.get());
        controller->setMeasuresLayerActive(!c.hide);
        EXPECT_EQ(controller->measuresLayerActive(), c.shown);
        EXPECT_EQ(log.count("measuresLayerActiveChanged"), c.announced);
    }
    item->toolManager()->clearActiveTool();
}

// Hiding the design makes its strokes transparent. While teeth or shapes are being drawn the
// request is refused and not announced, since the person would lose sight of the stroke in hand.
TEST_F(LayerSwitchTest, DesignStrokesTurnTransparentExceptWhileDrawingThem)
{
    struct Case
    {
        const char *name;
        int tool;
        bool active;
        bool designShown;
        int announced;
    };
    // The second case brings the design back, so the two drawing tools are tried with it shown.
    const std::vector<Case> cases {
        { "hidden while selecting", ToolManager::SelectToolIndex, false, false, 1 },
        { "shown while selecting", ToolManager::SelectToolIndex, true, true, 1 },
        { "not hidden while drawing teeth", ToolManager::ToothToolIndex, false, true, 0 },
        { "not hidden while drawing shapes", ToolManager::ShapeToolIndex, false, true, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(item->toolManager()->setActiveTool(c.tool));
        SignalLog log(controller.get());
        controller->setDesignLayersActive(c.active);
        EXPECT_EQ(controller->designLayersActive(), c.designShown);
        EXPECT_EQ(central->isTransparent(), !c.designShown);
        EXPECT_EQ(log.count("designLayersActiveChanged"), c.announced);
    }
    item->toolManager()->clearActiveTool();
}

// Showing the design looks at the guides' lock: with the guides locked the teeth stay free, with
// the guides unlocked they are locked.
TEST_F(LayerSwitchTest, ShowingTheDesignWithUnlockedGuidesLocksTheTeeth)
{
    // Switches the layer itself off, which is more than transparent strokes; showing the design
    // has to undo this too.
    design->setActive(false, false);
    controller->setGuidesLayerLocked(true);
    ASSERT_FALSE(toothLocked(*central));
    controller->setDesignLayersActive(true);
    // The guides are locked: the teeth stay free. The inactive layer is active again.
    EXPECT_TRUE(design->isActive());
    EXPECT_FALSE(toothLocked(*central));

    // Off and on again leaves the teeth free. The guides are then unlocked on their layer, past
    // the controller, so both are free at once. That state has to be settled when the design is
    // shown, by locking the teeth.
    controller->setGuidesLayerLocked(false);
    controller->setGuidesLayerLocked(true);
    frontalLayer->guidesLayer()->setGuidesLocked(false);
    controller->setDesignLayersActive(true);
    EXPECT_TRUE(toothLocked(*central));
}

// Without a simulation layer the switch is ignored in silence and reads as off. Once the layer is
// there, each write reaches it and is announced once.
TEST_F(LayerSwitchTest, TheSimulationSwitchesOnlyWhereThereIsASimulation)
{
    SignalLog before(controller.get());
    controller->setSimulationLayerActive(true);
    EXPECT_TRUE(before.names.isEmpty());
    EXPECT_FALSE(controller->hasSimulationLayer());
    EXPECT_FALSE(controller->simulationLayerActive());

    auto simulation = std::make_shared<SmileSimulationLayer>();
    simulation->setKey(int(ContentLayer::simulationLayerKey));
    // The controller has to find the layer as soon as it is a child; nothing else tells it of the
    // change.
    frontalLayer->addChild(simulation);
    EXPECT_TRUE(controller->hasSimulationLayer());
    for (const bool active : { true, false, true }) {
        SCOPED_TRACE(active);
        SignalLog log(controller.get());
        controller->setSimulationLayerActive(active);
        EXPECT_EQ(log.names, QStringList { "simulationLayerActiveChanged" });
        EXPECT_EQ(controller->simulationLayerActive(), active);
        EXPECT_EQ(simulation->isActive(), active);
    }
}

} // namespace
