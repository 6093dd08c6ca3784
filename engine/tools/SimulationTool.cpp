/*
 * Runs the tooth simulation on the active design: closed tooth strokes get a textured fill that
 * can be selected, moved, whitened or smudged. Entry points first call lockActiveDesign(), which
 * finds the scene, content layer and design and holds the scene lock for as long as its result
 * lives. activate() prepares the layer and strokes, switches to FillsMode and creates missing
 * fills. setToolMode() is the switch between modes, cleaning up the old one before it starts the
 * new. Effect changes and fill gestures go through the scene's undo stack, where macros join the
 * pushes of one interaction; open macros are tracked in members and closed in deactivate().
 */
#include "tools/SimulationTool.h"

#include "base/VelloxLogging.h"
#include "commands/EffectTextureMixCommand.h"
#include "commands/WhiteningLightnessCommand.h"
#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/MaskLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/EditSpriteCommand.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationSceneAccess.h"
#include "simulation/SimulationTransformManip.h"
#include "simulation/SmileSimulationLayer.h"
#include "simulation/ToothShadeTextures.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "tools/SmudgeTool.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QMetaMethod>

#include <cmath>

namespace LibVellox {

namespace {

constexpr int leftButton = 1;
// Whitening and Smudge share this group, so turning one on turns the other off. An action whose
// group is -1 belongs to none, as contextActionTriggered() tests.
constexpr int actionGroup = 1;
// The colour of a photo outside its mask while the photo mask is shown.
constexpr Sprite::Color maskedPhotoColor { 100, 100, 100, 128 };
// The scale of a new photo-textured fill, whatever the photo's own scale.
constexpr float photoFillScale = 1.2f;

bool isStroke(const SceneElement &element)
{
    return element.type() == ElementType::Stroke;
}

// Takes a shared pointer so that it can serve directly as the predicate over a child list in
// canActivateTool(). The pointer is dereferenced at once, so it must not be null. An element that
// reports the stroke type but is not a Stroke counts as not closed.
bool isClosedStroke(const std::shared_ptr<SceneElement> &element)
{
    if (!isStroke(*element))
        return false;
    const auto stroke = std::dynamic_pointer_cast<Stroke>(element);
    return stroke && stroke->m_path.isClosed();
}

// The tile-cache path of a sprite's tiled photo; empty without one.
QString tileCachePath(const Sprite &sprite)
{
    const Texture2DSplit *split = sprite.textureSplit();
    return split ? split->coordinator()->photoPath() : QString();
}

bool showsTiledPhoto(const Sprite &sprite)
{
    return sprite.textureSplit() != nullptr;
}

// Whether a sprite shows a built-in material texture: one loaded from a resource path.
bool showsTemplateTexture(const Sprite &sprite)
{
    return sprite.texture() && sprite.texture()->path.contains(QLatin1Char(':'));
}

// The fills of the design layer's tooth strokes that the test keeps, in child order.
std::vector<std::shared_ptr<SimulationComponent>> toothFillsOf(const DesignLayer &design, bool (*keep)(const Sprite &))
{
    // The test is a plain function pointer, so a lambda passed here may not capture anything. It
    // sees only fills that exist, never null. A fill that is loose in the content layer, not
    // attached to a stroke of the design, is not found here.
    std::vector<std::shared_ptr<SimulationComponent>> fills;
    for (const std::shared_ptr<SceneElement> &child : design.children()) {
        if (!isStroke(*child))
            continue;
        if (std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*child); fill && keep(*fill))
            fills.push_back(std::move(fill));
    }
    return fills;
}

std::vector<std::shared_ptr<SimulationComponent>> photoFillsOf(const DesignLayer &design)
{
    return toothFillsOf(design, showsTiledPhoto);
}

// One axis of the growth of an outline since it came from its template; an axis without initial
// extent keeps its size.
float growth(float current, float initial)
{
    // An outline that was 20 wide and is now 30 gives 30 / 20 = 1.5. The test for 0 also keeps the
    // division from producing infinity or NaN, which would otherwise reach the fill's scale.
    return initial == 0.0f ? 1.0f : current / initial;
}

} // namespace

SimulationTool::SimulationTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager->drawContext())
    , m_toolManager(toolManager)
{
    // The tool owns its smudge tool, hands input on to it while in SmudgeMode and relays its
    // opacity signal, so listeners need to connect only to this tool.
    m_smudgeTool = std::make_shared<SmudgeTool>(tr("Smudge"), toolManager);
    m_smudgeTool->setIconName(QStringLiteral("Simulate_Smudge"));
    connect(
        m_smudgeTool.get(), &SmudgeTool::activePhotoOpacityChanged, this, &SimulationTool::activePhotoOpacityChanged);
}

SimulationTool::~SimulationTool() = default;

int SimulationTool::type() const
{
    return simulationType;
}

// The result is filled in step by step and may come back incomplete: without a panel there is no
// scene, and without a valid design the scene is set but content and design are not. Callers that
// need only the scene or its undo stack therefore test active.scene, while those that touch
// content or design test the whole result. These locks nest, for example when activate() calls
// setToolMode(), so SceneLock must allow the same thread to take it again.
SimulationTool::ActiveDesign SimulationTool::lockActiveDesign() const
{
    ActiveDesign result;
    result.context = drawContext().lock();
    const std::shared_ptr<RenderPanel> panel = result.context ? result.context->renderPanel() : nullptr;
    if (!panel)
        return result;
    // The lock is taken before the layer tree is read and moves out with the result, so the layers
    // found below are used under the same lock. Keep the result in a named variable for as long as
    // its layers are in use.
    result.lock = std::make_unique<SceneLock>(panel->scene);
    result.scene = result.lock->scene();
    const std::shared_ptr<ContentLayer> content = activeContentLayerOf(result.scene.get());
    if (!content)
        return result;
    const std::vector<std::shared_ptr<DesignLayer>> designs = content->designLayers();
    // The active index is checked against the list because it can point past the end, for instance
    // at index 0 of a content layer without designs.
    const unsigned index = content->activeDesignLayerIndex();
    if (index >= designs.size() || !designs[index])
        return result;
    result.content = content;
    result.design = designs[index];
    return result;
}

// One closed stroke in the active design is enough. The reason is written only on refusal and only
// if the caller passed a pointer for it; on success it keeps its old value.
bool SimulationTool::canActivateTool(int *reason)
{
    bool found = false;
    if (const ActiveDesign active = lockActiveDesign()) {
        const SceneElement::ChildList children = active.design->children();
        found = std::any_of(children.begin(), children.end(), isClosedStroke);
    }
    if (!found && reason)
        *reason = noTeethReason;
    return found;
}

bool SimulationTool::filterTouchEvent(const PointList &)
{
    return !isSelectionMode();
}

bool SimulationTool::filterMouseEvent(const std::shared_ptr<MouseInputEvent> &)
{
    return !isSelectionMode();
}

void SimulationTool::setToolMode(int mode)
{
    // Asking for the current mode does nothing: the selection stays and no signal is sent. Callers
    // that want a clean selection in the same mode have to call clearSelection() themselves.
    if (mode == m_toolMode)
        return;
    const int oldMode = m_toolMode;
    // The new mode is stored before the old one is cleaned up, so slots called by the cleanup,
    // such as those of selectionChanged, already read the new mode. Going from whitening to fills
    // clears the selection twice, here and in enableFillSelection(), and so sends selectionChanged
    // twice.
    m_toolMode = mode;
    if (oldMode == WhiteningMode || oldMode == FillsMode)
        clearSelection();
    else if (oldMode == SmudgeMode)
        stopSmudge();

    if (mode == WhiteningMode || mode == FillsMode)
        enableFillSelection();
    else if (mode == SmudgeMode)
        startSmudge();
    // Sent last, when the old mode is cleaned up and the new one is running.
    emit toolModeChanged();
}

void SimulationTool::startSmudge()
{
    setSmudgeRunning(true);
}

void SimulationTool::stopSmudge()
{
    setSmudgeRunning(false);
}

// Keeps the action's toggle and the smudge tool's state in step. Until the context actions are
// built, the index would lie past the list, so nothing happens at all, not even to the smudge
// tool.
void SimulationTool::setSmudgeRunning(bool running)
{
    const ContextActionList &actions = contextActions();
    if (actions.size() <= SmudgeAction)
        return;
    actions[SmudgeAction]->setToggled(running);
    if (running)
        m_smudgeTool->activate();
    else
        m_smudgeTool->deactivate();
}

float SimulationTool::primaryPhotoAngle() const
{
    const ActiveDesign active = lockActiveDesign();
    const std::shared_ptr<Sprite> photo = active ? active.content->primaryPhoto() : nullptr;
    return photo ? photo->angle() : 0.0f;
}

void SimulationTool::setPhotoMaskShown(bool shown)
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    // Both photos are treated alike, and either may be missing. Hiding the mask removes the path
    // fills of a photo and sets its outer colour back to opaque white.
    for (const std::shared_ptr<Sprite> &photo : { active.content->primaryPhoto(), active.content->secondaryPhoto() }) {
        if (!photo)
            continue;
        if (shown) {
            // An empty mask leaves the whole photo outside it.
            photo->addPathFill(Path<Vector2>(), nullptr);
            photo->setOuterMaskColor(maskedPhotoColor);
        } else {
            photo->removePathFills();
            photo->setOuterMaskColor(Sprite::opaqueWhiteColor);
        }
        photo->invalidate();
    }
}

// The order matters: the simulation layer has to exist and the strokes have to be prepared before
// the mode changes, and fills are added last, when the tool counts as activated. Without an active
// design nothing changes, and the context actions stay as they were.
void SimulationTool::activate()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;

    for (const std::shared_ptr<ToolContextAction> &action : contextActions())
        action->setEnabled(true);
    // Brings the transforms up to date before createFill() takes outlines in scene coordinates for
    // the missing fills.
    active.scene->updateTransforms();

    auto layer = std::dynamic_pointer_cast<SmileSimulationLayer>(active.content->simulationLayer());
    if (layer) {
        layer->showSimulation();
    } else {
        // A child of the content layer like every special layer: drawn, stored and shown or hidden with it.
        layer = std::make_shared<SmileSimulationLayer>();
        connect(layer.get(), &SmileSimulationLayer::effectValuesChanged, this, &SimulationTool::effectValuesChanged);
        // The key is set before the layer joins the content layer, and the stacking order is put
        // right only once it is a child.
        layer->setKey(ContentLayer::simulationLayerKey);
        active.content->addChild(layer);
        active.content->ensureStackingOrder();
    }
    // A layer made here is new to whoever listens to the tool: its material picks must refit the fills too.
    connect(layer.get(), &SmileSimulationLayer::autoScaleRequested, this, &SimulationTool::autoScaleRequested,
        Qt::UniqueConnection);

    const SceneElement::ChildList children = active.design->children();
    for (const std::shared_ptr<SceneElement> &child : children) {
        if (const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*child)) {
            fill->setActive(true, true);
            fill->setSelectable(true, true);
        }
        // The stroke itself becomes unselectable and transparent, while its fill above is made
        // selectable. selectFillAt() still asks for strokes when it picks and goes from a stroke
        // to its fill.
        if (isStroke(*child)) {
            child->setSelectable(false, true);
            if (const auto stroke = std::dynamic_pointer_cast<Stroke>(child); stroke && !stroke->isTransparent())
                stroke->setTransparent(true);
        }
    }

    // setToolMode() returns at once when the mode is FillsMode already and then clears nothing, so
    // a manipulator left from before is taken out of the scene here.
    if (m_transformManip) {
        std::shared_ptr<SceneElement> manip = m_transformManip;
        active.scene->discardElement(manip);
        m_transformManip.reset();
    }
    setToolMode(FillsMode);
    m_activated = true;
    addMissingSimulationComponents();
    emit effectValuesChanged();
}

// Leaving the mode comes before the macro cleanup, since leaving a fill or whitening mode runs
// clearSelection(), which closes an open gesture macro itself. The block after it deals with what
// is still open then.
void SimulationTool::deactivate()
{
    for (const std::shared_ptr<ToolContextAction> &action : contextActions()) {
        action->setEnabled(false);
        action->setToggled(false);
    }
    if (m_toolMode != InactiveMode)
        setToolMode(InactiveMode);
    // A macro left open would take in later, unrelated commands of the scene. The gesture macro is
    // closed first, then one endMacro() follows for each whitening interaction still counted, so
    // two lost releases lead to two calls.
    if (m_gestureMacroOpen || m_openWhiteningMacros > 0) {
        if (const ActiveDesign active = lockActiveDesign(); active.scene) {
            closeGestureMacro(*active.scene);
            // Slider drags whose release never came.
            for (; m_openWhiteningMacros > 0; --m_openWhiteningMacros)
                active.scene->undoStack()->endMacro();
        }
    }
}

// The order of the calls has to agree with the action indices: material, whitening, smudge. Those
// indices are used to look up actions in the list and, for whitening and smudge, also serve as
// mode numbers. The untranslated text is stored with each action next to its translation.
void SimulationTool::buildContextActions()
{
    static const char *const selectMaterialText = QT_TRANSLATE_NOOP("LibVellox::SimulationTool", "Select Material");
    auto selectMaterial
        = std::make_shared<ToolContextAction>(tr(selectMaterialText), true, QStringLiteral("Simulation_import"));
    selectMaterial->setSourceText("LibVellox::SimulationTool", selectMaterialText);
    selectMaterial->setToggleable(false);
    addContextAction(selectMaterial);
    static const std::pair<const char *, const char *> toggles[] = {
        { QT_TRANSLATE_NOOP("LibVellox::SimulationTool", "Whitening"), "Simulate_whitening" },
        { QT_TRANSLATE_NOOP("LibVellox::SimulationTool", "Smudge"), "Simulate_Smudge" },
    };
    for (const auto &[text, icon] : toggles) {
        auto action = std::make_shared<ToolContextAction>(tr(text), true, QString::fromLatin1(icon));
        action->setSourceText("LibVellox::SimulationTool", text);
        action->setToggleable(true);
        action->setToggled(false);
        action->setExclusiveGroup(actionGroup);
        addContextAction(action);
    }
}

// Returns whether the index was handled. Choosing whitening or smudge again while it is on goes
// back to FillsMode, so each acts as an on/off switch.
bool SimulationTool::contextActionTriggered(unsigned index)
{
    const ContextActionList &actions = contextActions();
    const auto untoggleAll = [&actions] {
        for (const std::shared_ptr<ToolContextAction> &action : actions) {
            if (action->isToggleable())
                action->setToggled(false);
        }
    };
    switch (index) {
    case SelectMaterialAction:
        untoggleAll();
        // The request goes out before the mode changes, so a directly connected slot still finds
        // the old mode and selection. If the mode is FillsMode already, the selected fill stays
        // selected afterwards; coming from whitening it is cleared.
        emit requestMaterialPicker();
        setToolMode(FillsMode);
        return true;
    case WhiteningAction:
    case SmudgeAction: {
        if (index >= actions.size())
            return false;
        const std::shared_ptr<ToolContextAction> &action = actions[index];
        const int group = action->exclusiveGroup();
        if (group != -1)
            action->setToggled(!action->isToggled());
        // The action index is compared with the mode and used as one, so WhiteningAction and
        // SmudgeAction must keep the same values as their modes. In smudge mode, pressing
        // Whitening targets WhiteningMode; pressing Smudge targets FillsMode.
        const int target = m_toolMode == int(index) ? int(FillsMode) : int(index);
        if (target != m_toolMode)
            setToolMode(target);
        // Runs after the mode change, so the rest of the group ends up off whatever the change did
        // to the toggles. The pressed action is left out and keeps its new state.
        if (group != -1) {
            for (const std::shared_ptr<ToolContextAction> &other : actions) {
                if (other != action && other->exclusiveGroup() == group)
                    other->setToggled(false);
            }
        }
        return true;
    }
    case ReturnToFillsAction:
        untoggleAll();
        if (m_toolMode != FillsMode)
            setToolMode(FillsMode);
        return true;
    default:
        return false;
    }
}

// Tooth fills ---------------------------------------------------------------------------------------

void SimulationTool::addMissingSimulationComponents()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    // Only closed strokes with a tooth tag and no children at all get a fill here. A stroke with
    // any child is passed over, even if that child is not a fill.
    // processStrokesIntoSimulationTeeth() is wider: it also takes strokes without a tag.
    const SceneElement::ChildList children = active.design->children();
    for (const std::shared_ptr<SceneElement> &child : children) {
        if (!isClosedStroke(child) || !child->children().empty())
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke->toothTag().isEmpty())
            addSimulationComponent(active.content->tag(), stroke);
    }
}

QString SimulationTool::fillRecordPath(int contentLayerTag, const Stroke &stroke, const char *suffix) const
{
    // Only a tooth number goes into the path; the folding reads any other tag as tooth 0.
    const QString tag = stroke.toothTag();
    // Compares with the characters 0 to 9 instead of asking for any Unicode digit. An empty tag
    // needs its own test because all_of is true for an empty range.
    const bool digits = !tag.isEmpty()
        && std::all_of(tag.begin(), tag.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    // With the folder "teeth", layer tag 2 and suffix ".png", tooth "11" gives "teeth/2/11.png",
    // and a tag "1a" gives "teeth/2/0.png". The strings are filled in by one arg() call, so a
    // percent sign followed by a digit in the folder name is not taken for a place marker.
    return QStringLiteral("%1/%2/%3%4")
        .arg(m_teethTexturePath, QString::number(contentLayerTag), digits ? tag : QStringLiteral("0"),
            QLatin1String(suffix));
}

void SimulationTool::addSimulationComponent(int contentLayerTag, const std::shared_ptr<Stroke> &stroke)
{
    if (!stroke)
        return;
    const QString path = fillRecordPath(contentLayerTag, *stroke, ".png");
    qCDebug(velloxLoggingCategory).noquote().nospace() << "Add sim component with texture: " << path;
    const std::shared_ptr<SimulationComponent> fill
        = ensureFillForStroke(stroke, SimulationtexTextureInfo(path.toStdString()));
    if (fill)
        fill->setActive(true, true);
}

// Looks for a fill in three steps: the stroke's own, then a loose one in the content layer that
// names this stroke's id, then a new one. The texture info is used only for a new fill. The
// returned fill is active in every case, so a caller that wants it hidden must switch it off
// afterwards, as processStrokesIntoSimulationTeeth() does.
std::shared_ptr<SimulationComponent> SimulationTool::ensureFillForStroke(
    const std::shared_ptr<Stroke> &stroke, const SimulationtexTextureInfo &info)
{
    if (!stroke)
        return nullptr;
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return nullptr;
    stroke->invalidateGeometry();

    std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke);
    if (!fill) {
        for (const std::shared_ptr<SceneElement> &loose :
            active.content->childrenOfType(ElementType::SimulationComponent)) {
            const auto candidate = std::dynamic_pointer_cast<SimulationComponent>(loose);
            // Matching by id keeps a stroke from getting a second fill when its first is stored
            // beside it. Such a fill is returned where it is; it is not moved under the stroke.
            if (candidate && candidate->associatedStrokeId() == stroke->id()) {
                fill = candidate;
                break;
            }
        }
    }
    if (!fill) {
        // createFill() only builds and connects the fill; it becomes part of the scene when it is
        // added to the stroke.
        fill = createFill(stroke.get(), info);
        stroke->addChild(fill);
    }
    fill->setActive(true, true);
    return fill;
}

// The stroke must not be null. The new fill takes one of two looks: if the design already has
// photo fills it shows the photo too, otherwise it gets a built-in material texture. It is not in
// the tree yet, so it does not count itself when that is decided.
std::shared_ptr<SimulationComponent> SimulationTool::createFill(Stroke *stroke, SimulationtexTextureInfo info)
{
    auto fill = std::make_shared<SimulationComponent>(stroke->id(), std::move(info));
    fill->setOuterMaskColor({ 0, 0, 0, 0 });
    // The outline is a copy in scene coordinates, so closing and smoothing it leave the stroke's
    // own path alone. It belongs together with switching off the parent transform below: with that
    // transform on, the stroke's placement would be applied a second time.
    Path<Vector2> outline = outlineInScene(*stroke);
    outline.setClosed(true);
    outline.SmoothCMR(200);
    fill->addPathFill(outline, nullptr);
    fill->useTextureMixEffect();
    fill->setInheritParentTransform(false);
    fill->setNeedsUpdate(true);

    connect(fill.get(), &SimulationComponent::effectValuesChanged, this, &SimulationTool::effectValuesChanged);
    // The fill is new, so its connection above cannot exist yet, but the stroke may have been
    // connected before, by connectToothStrokes() for example. Without the unique flag, each change
    // of its bounds would then call the slot twice.
    connect(stroke, &Stroke::strokeBoundsChanged, this, &SimulationTool::strokeWasModified, Qt::UniqueConnection);

    if (hasTexturedTeeth()) {
        // The fill shows the patient's own tooth: the photo under it, mapped as the photo sprite maps it.
        const PhotoPlacement photo = photoPlacementForFills();
        fill->setWhitenedTexture(nullptr);
        fill->setHighlightsTexture(nullptr);
        fill->setWhitenedHighlightsTexture(nullptr);
        fill->useWhiteningEffect();
        // fillPhotoPath() finds a photo fill here because hasTexturedTeeth() has just confirmed
        // that there is one.
        fill->setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(fillPhotoPath())));
        fill->setScale(Vector2(photoFillScale, photoFillScale));
        fill->setAnchor(photo.anchor);
        fill->setPosition(photo.position);
        fill->setAngle(photo.angle);
        const Vector2 centre = outline.aabb().center.rotated(-photo.angle);
        const Vector2 position = photo.position.rotated(-photo.angle);
        // Replaces the anchor set above. Outline centre and photo position are both turned by
        // minus the photo's angle first, so their difference is added to the anchor in the photo's
        // own axes. With angle 0, anchor (10, 0), position (100, 50) and centre (130, 70), the
        // result is (40, 20).
        fill->setAnchor(photo.anchor - position + centre);
        return fill;
    }

    fill->setPosition(outline.aabb().center);
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    // A quarter of the content scale factor: a factor of 2 gives 0.5, and 0.25 is used when the
    // draw context is gone. The growth of the outline is applied on top at the end.
    fill->setUniformScale((context ? context->contentScaleFactor : 1.0f) * 0.25f);
    // This changes the stroke, not just the fill: a folder that is not a built-in one is replaced
    // by the default on the stroke. It has to come before the texture lookup, which reads the
    // folder back from the stroke.
    if (!ToothShadeTextures::isBuiltInMaterialFolder(QString::fromStdString(stroke->templateBasePath())))
        stroke->setTemplateBasePath(ToothShadeTextures::defaultMaterialFolder);
    ToothShadeTextures::forToothOrDefault(QString::fromStdString(stroke->templateBasePath()), stroke->toothTag())
        .applyTo(*fill);

    // The two axes are handled apart, so a tooth that was only made wider stretches its texture
    // only in width: 20 by 40 grown to 30 by 40 gives the factors 1.5 and 1.
    const BoundingBox current = stroke->bounds();
    const BoundingBox initial = stroke->initialBoundingBox();
    fill->scaleBy(Vector2(growth(current.offset.x, initial.offset.x), growth(current.offset.y, initial.offset.y)));
    return fill;
}

// Works in two passes: the first closes every open stroke of the design, so the second, which
// takes closed strokes only, reaches them as well. A stroke that has a fill keeps it, since
// ensureFillForStroke() returns the existing one.
void SimulationTool::processStrokesIntoSimulationTeeth()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    const SceneElement::ChildList children = active.design->children();
    for (const std::shared_ptr<SceneElement> &child : children) {
        if (!isStroke(*child))
            continue;
        if (const auto stroke = std::dynamic_pointer_cast<Stroke>(child); stroke && !stroke->m_path.isClosed())
            stroke->m_path.ensurePathIsClosed();
    }
    for (const std::shared_ptr<SceneElement> &child : children) {
        if (!isClosedStroke(child))
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        const QString path = fillRecordPath(active.content->tag(), *stroke, ".jpg");
        // Made ready, but shown only once the tool or the simulation layer shows the fills.
        if (const std::shared_ptr<SimulationComponent> fill
            = ensureFillForStroke(stroke, SimulationtexTextureInfo(path.toStdString())))
            fill->setActive(false, true);
    }
    // Done after the fills are in place, so that the guides end up in front of the content layer's
    // other children.
    bringGuidesToFront();
    m_activated = true;
}

bool SimulationTool::hasTexturedTeeth() const
{
    const ActiveDesign active = lockActiveDesign();
    return active && !photoFillsOf(*active.design).empty();
}

bool SimulationTool::hasTemplateTexturedTeeth() const
{
    const ActiveDesign active = lockActiveDesign();
    return active && !toothFillsOf(*active.design, showsTemplateTexture).empty();
}

// Effect controls ---------------------------------------------------------------------------------

struct SimulationTool::EffectTargets
{
    // This pointer keeps the scene alive after effectTargets() has let go of its lock, but it does
    // not keep it locked. Code that uses the undo stack through it takes a new SceneLock first.
    std::shared_ptr<Scene> scene;
    std::shared_ptr<SmileSimulationLayer> layer;
    // Both flags can be true at once, when some teeth show the photo and others a material.
    bool photoFills = false;
    bool templateFills = false;
};

SimulationTool::EffectTargets SimulationTool::effectTargets() const
{
    EffectTargets targets;
    const ActiveDesign active = lockActiveDesign();
    targets.scene = active.scene;
    if (!active.scene)
        return targets;
    // The content layer is looked up again, not taken from the active design, because that one is
    // set only if a design is active. This way the simulation layer is found without a design too,
    // with both flags false.
    if (const std::shared_ptr<ContentLayer> content = activeContentLayerOf(active.scene.get()))
        targets.layer = std::dynamic_pointer_cast<SmileSimulationLayer>(content->simulationLayer());
    targets.photoFills = hasTexturedTeeth();
    targets.templateFills = hasTemplateTexturedTeeth();
    return targets;
}

// Takes its own lock, so callers need not hold one. Without a panel or scene the command is
// dropped silently.
void SimulationTool::pushCommand(const std::shared_ptr<UndoCommand> &command) const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    if (!panel)
        return;
    const SceneLock lock(panel->scene);
    if (const std::shared_ptr<Scene> scene = lock.scene())
        scene->undoStack()->push(command);
}

// Everything pushed until the matching end becomes one undo step, so a slider drag that sends many
// values is undone at once. The count goes up only after a macro has really been opened, which
// keeps it equal to the number of endMacro() calls owed.
void SimulationTool::beginWhiteningInteraction()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active.scene)
        return;
    active.scene->undoStack()->beginMacro(L"Whitening/Lightness");
    ++m_openWhiteningMacros;
}

void SimulationTool::endWhiteningInteraction()
{
    // Only a macro of this tool's own begin is closed: after a lost press the innermost open macro
    // belongs to someone else.
    if (m_openWhiteningMacros == 0)
        return;
    const ActiveDesign active = lockActiveDesign();
    if (!active.scene)
        return;
    active.scene->undoStack()->endMacro();
    --m_openWhiteningMacros;
}

// A selected fill takes the change alone; otherwise it goes to the simulation layer for each kind
// of fill the design has. Photo fills use the whitening command and material fills the texture mix
// command, so the same slider value ends up in different command types. NaN and infinity are
// rejected at the start, before they can get into the undo history.
void SimulationTool::pushWhiteningOrBrightness(float value, bool brightness)
{
    if (!std::isfinite(value))
        return;
    const auto setWhitening = [value, brightness](WhiteningLightnessCommand &command) {
        brightness ? command.setLightness(value) : command.setWhitening(value);
    };
    const auto setTextureMix = [value, brightness](EffectTextureMixCommand &command) {
        brightness ? command.setBrightness(value) : command.setWhitening(value);
    };

    if (const std::shared_ptr<SimulationComponent> fill = m_selectedComponent) {
        if (fill->texture()) {
            // A selected fill with a plain texture that is not a built-in material gets no
            // command. The return below applies to it as well, so the change does not fall through
            // to the layer.
            if (showsTemplateTexture(*fill)) {
                auto command = std::make_shared<EffectTextureMixCommand>(fill);
                setTextureMix(*command);
                pushCommand(command);
            }
        } else if (fill->textureSplit()) {
            auto command = std::make_shared<WhiteningLightnessCommand>(fill);
            setWhitening(*command);
            pushCommand(command);
        }
        return;
    }

    const EffectTargets targets = effectTargets();
    if (!targets.layer)
        return;
    // With both kinds present two commands are pushed, and the macro makes them one undo step. A
    // single command needs no macro. Beginning and ending use the same flag, so they always pair
    // up.
    const bool both = targets.photoFills && targets.templateFills;
    if (both) {
        const SceneLock lock { std::weak_ptr<Scene>(targets.scene) };
        targets.scene->undoStack()->beginMacro(L"Whitening/Lightness && TextureMix");
    }
    if (targets.photoFills) {
        auto command = std::make_shared<WhiteningLightnessCommand>(targets.layer);
        setWhitening(*command);
        pushCommand(command);
    }
    if (targets.templateFills) {
        auto command = std::make_shared<EffectTextureMixCommand>(targets.layer);
        setTextureMix(*command);
        pushCommand(command);
    }
    if (both) {
        const SceneLock lock { std::weak_ptr<Scene>(targets.scene) };
        targets.scene->undoStack()->endMacro();
    }
}

void SimulationTool::setWhiteningValue(float value)
{
    pushWhiteningOrBrightness(value, false);
}

void SimulationTool::setBrightnessValue(float value)
{
    pushWhiteningOrBrightness(value, true);
}

// Highlights go through the texture mix command whatever the fill shows. As with whitening, a
// selected fill comes before the layer, and with neither of them nothing is pushed.
void SimulationTool::setHighlightsValue(float value)
{
    if (!std::isfinite(value))
        return;
    std::shared_ptr<EffectTextureMixCommand> command;
    if (m_selectedComponent)
        command = std::make_shared<EffectTextureMixCommand>(m_selectedComponent);
    else if (const std::shared_ptr<SmileSimulationLayer> layer = effectTargets().layer)
        command = std::make_shared<EffectTextureMixCommand>(layer);
    else
        return;
    command->setHighlights(value);
    pushCommand(command);
}

float SimulationTool::getWhiteningValue() const
{
    // The global value comes from the photo effect as soon as one tooth shows the photo, and from
    // the texture mix otherwise. A selected fill with a whitening effect replaces it with its own
    // value; a failed cast, also on a missing effect, leaves the global one.
    float value = hasTexturedTeeth() ? EffectWhitening::globalWhitening() : EffectTextureMix::globalColorMix();
    if (m_selectedComponent) {
        if (const auto effect = std::dynamic_pointer_cast<EffectWhitening>(m_selectedComponent->effect()))
            value = effect->param2();
    }
    return value;
}

float SimulationTool::getHighlightsValue() const
{
    return EffectTextureMix::globalHighlightMix();
}

float SimulationTool::getBrightnessValue() const
{
    float value = hasTexturedTeeth() ? EffectWhitening::globalBrightness() : EffectTextureMix::globalBrightness();
    if (m_selectedComponent) {
        const std::shared_ptr<Effect> effect = m_selectedComponent->effect();
        // The parameter numbers differ between the effects: brightness is param2 of the texture
        // mix but param3 of the whitening effect, whose param2 is the whitening amount.
        if (std::dynamic_pointer_cast<EffectTextureMix>(effect))
            value = effect->param2();
        else if (std::dynamic_pointer_cast<EffectWhitening>(effect))
            value = effect->param3();
    }
    return value;
}

// Sets brightness, lightness and highlights to 0.5 and whitening to 0, first on the layer and then
// on each fill by the kind of its effect. The fill commands are gathered before the first push,
// and all pushes lie between one begin and one end of a macro, so a single undo takes back the
// whole reset.
void SimulationTool::resetWhitening()
{
    const EffectTargets targets = effectTargets();
    if (!targets.layer)
        return;
    auto layerCommand = std::make_shared<EffectTextureMixCommand>(targets.layer);
    layerCommand->setBrightness(0.5f);

    std::vector<std::shared_ptr<UndoCommand>> fillCommands;
    {
        const ActiveDesign active = lockActiveDesign();
        // Every child whose first child is a fill, whatever the child's own kind.
        const SceneElement::ChildList children = active.design ? active.design->children() : SceneElement::ChildList();
        for (const std::shared_ptr<SceneElement> &child : children) {
            const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*child);
            const std::shared_ptr<Effect> effect = fill ? fill->effect() : nullptr;
            // The effect decides the command type, not the texture. A child without a fill, or a
            // fill without an effect, fails both casts and is skipped.
            if (std::dynamic_pointer_cast<EffectTextureMix>(effect)) {
                auto command = std::make_shared<EffectTextureMixCommand>(fill);
                command->setBrightness(0.5f).setHighlights(0.5f).setWhitening(0.0f);
                fillCommands.push_back(command);
            } else if (std::dynamic_pointer_cast<EffectWhitening>(effect)) {
                auto command = std::make_shared<WhiteningLightnessCommand>(fill);
                command->setLightness(0.5f).setWhitening(0.0f);
                fillCommands.push_back(command);
            }
        }
        active.scene->undoStack()->beginMacro(L"Insert point");
    }
    pushCommand(layerCommand);
    for (const std::shared_ptr<UndoCommand> &command : fillCommands)
        pushCommand(command);
    const SceneLock lock { std::weak_ptr<Scene>(targets.scene) };
    targets.scene->undoStack()->endMacro();
}

void SimulationTool::setSmudgeSize(int size)
{
    m_smudgeTool->setBrushSize(size);
}

// Finds the photo that the existing photo fills show by comparing tile-cache paths. If no photo
// matches, the default placement is returned.
SimulationTool::PhotoPlacement SimulationTool::photoPlacementForFills() const
{
    PhotoPlacement placement;
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return placement;
    const std::shared_ptr<Sprite> photos[] = { active.content->primaryPhoto(), active.content->secondaryPhoto() };
    for (const std::shared_ptr<SimulationComponent> &fill : photoFillsOf(*active.design)) {
        const QString path = tileCachePath(*fill);
        for (const std::shared_ptr<Sprite> &photo : photos) {
            if (photo && tileCachePath(*photo) == path) {
                placement = { photo->anchor(), photo->position(), photo->angle() };
                // Leaves only the loop over the photos, so a match of a later fill replaces that
                // of an earlier one. The primary photo is tried first and wins if both have the
                // same path.
                break;
            }
        }
    }
    return placement;
}

QString SimulationTool::fillPhotoPath() const
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return QString();
    const std::vector<std::shared_ptr<SimulationComponent>> fills = photoFillsOf(*active.design);
    return fills.empty() ? QString() : tileCachePath(*fills.front());
}

void SimulationTool::bringGuidesToFront()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    if (const std::shared_ptr<SceneElement> guides = active.content->childByKey(ContentLayer::guidesLayerKey))
        active.content->bringToFront(guides);
}

// Can be called repeatedly: the unique flag keeps an existing connection from being made a second
// time, including the one createFill() made for the effect values.
void SimulationTool::connectSimulationComponents()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    for (const std::shared_ptr<SceneElement> &child : active.design->children()) {
        if (const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*child)) {
            connect(fill.get(), &SimulationComponent::effectValuesChanged, this, &SimulationTool::effectValuesChanged,
                Qt::UniqueConnection);
            connect(fill.get(), &SimulationComponent::simulationComponentCloned, this,
                &SimulationTool::simulationComponentCloned, Qt::UniqueConnection);
        }
    }
}

void SimulationTool::connectToothStrokes()
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    for (const std::shared_ptr<SceneElement> &child : active.design->children()) {
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke)
            continue;
        connect(
            stroke.get(), &Stroke::strokeBoundsChanged, this, &SimulationTool::strokeWasModified, Qt::UniqueConnection);
        // Passes a texture change on from signal to signal: from the fill to its stroke below, and
        // from the stroke to the design layer here. The design layer is the receiver, so the tool
        // takes no part once the connection stands.
        connect(stroke.get(), &Stroke::simulationComponentTextureUpdated, active.design.get(),
            &DesignLayer::simulationComponentTextureUpdated, Qt::UniqueConnection);
        if (const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke)) {
            // In the form the stroke itself uses when it takes the fill, so that the two are one.
            connect(fill.get(), QMetaMethod::fromSignal(&SimulationComponent::simulationComponentTextureUpdated),
                stroke.get(), QMetaMethod::fromSignal(&Stroke::simulationComponentTextureUpdated),
                Qt::UniqueConnection);
        }
    }
}

// A clone does not inherit the connections of the fill it was copied from, so it is looked up by
// id and connected here. It is connected to this slot as well, so clones of a clone are picked up
// in the same way.
void SimulationTool::simulationComponentCloned(unsigned int clonedSimComponentId)
{
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    for (const std::shared_ptr<SceneElement> &child : active.design->children()) {
        const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*child);
        if (!fill || fill->id() != clonedSimComponentId)
            continue;
        connect(fill.get(), &SimulationComponent::effectValuesChanged, this, &SimulationTool::effectValuesChanged,
            Qt::UniqueConnection);
        connect(fill.get(), &SimulationComponent::simulationComponentCloned, this,
            &SimulationTool::simulationComponentCloned, Qt::UniqueConnection);
        connect(fill.get(), &SimulationComponent::simulationComponentTextureUpdated, this,
            &SimulationTool::simulationComponentTextureWasUpdated, Qt::UniqueConnection);
    }
}

// Selection -----------------------------------------------------------------------------------------

void SimulationTool::selectFillAt(const Vector2 &scenePoint)
{
    // The old selection goes first, so a click beside all teeth deselects.
    clearSelection();
    const ActiveDesign active = lockActiveDesign();
    if (!active)
        return;
    const std::shared_ptr<MaskLayer> lipMask = active.content->lipMaskLayer();
    // The lip mask is made inactive during the pick and switched back on afterwards only if it was
    // on before. selectFill() sends selectionChanged while the mask is still off, so a slot of
    // that signal must not rely on its state. An early return between here and the end would leave
    // the mask off.
    const bool lipMaskWasActive = lipMask && lipMask->isActive();
    if (lipMask)
        lipMask->setActive(false, false);

    DrawContext::ElementList picked;
    active.context->pickElements(scenePoint, 1, picked, { ElementType::Stroke, ElementType::SimulationComponent });
    // Takes the first picked element that leads to a fill, either a fill itself or a stroke that
    // has one. Strokes without a fill are passed over and do not end the search.
    for (const std::shared_ptr<SceneElement> &element : picked) {
        std::shared_ptr<SimulationComponent> fill;
        if (element->type() == ElementType::SimulationComponent)
            fill = std::dynamic_pointer_cast<SimulationComponent>(element);
        else
            fill = SimulationComponent::ofToothStroke(*element);
        if (fill) {
            selectFill(fill);
            break;
        }
    }
    if (lipMaskWasActive)
        lipMask->setActive(true, false);
}

void SimulationTool::selectFill(const std::shared_ptr<SimulationComponent> &fill)
{
    if (!fill)
        return;
    const ActiveDesign active = lockActiveDesign();
    const std::shared_ptr<Scene> &scene = active.scene;
    if (!scene)
        return;
    // One manipulator at a time, also when a fill is selected over another.
    if (m_transformManip) {
        std::shared_ptr<SceneElement> previous = m_transformManip;
        scene->discardElement(previous);
        m_transformManip.reset();
    }
    scene->setSelection({ fill });
    // The member is set before the manipulator is built from it, and the manipulator is
    // initialized only once it is in the scene.
    m_selectedComponent = fill;
    m_transformManip = std::make_shared<SimulationTransformManip>(m_selectedComponent);
    scene->addElement(m_transformManip);
    m_transformManip->initialize();

    // The scene holds the manipulator, and the manipulator's connections hold these lambdas. A
    // strong pointer in them would let the scene keep itself alive. During an interaction only the
    // scene's selection is empty; m_selectedComponent stays set, so the fill can be added back at
    // the end, unless the tool has dropped it meanwhile.
    const std::weak_ptr<Scene> weakScene = scene;
    connect(m_transformManip.get(), &SimulationTransformManip::transformManipInteractionStarted, this, [weakScene] {
        if (const std::shared_ptr<Scene> target = weakScene.lock())
            target->clearSelection();
    });
    connect(
        m_transformManip.get(), &SimulationTransformManip::transformManipInteractionFinished, this, [this, weakScene] {
            const std::shared_ptr<Scene> target = weakScene.lock();
            if (target && m_selectedComponent)
                target->addToSelection({ m_selectedComponent });
        });
    emit selectionChanged();
}

// An open gesture macro is closed first, while the scene is at hand, because the gesture loses its
// fill here. The signal is sent even if nothing was selected. Without a scene the members keep
// their values.
void SimulationTool::clearSelection()
{
    if (const ActiveDesign active = lockActiveDesign(); active.scene) {
        closeGestureMacro(*active.scene);
        if (m_selectedComponent) {
            m_selectedComponent.reset();
            active.scene->clearSelection();
        }
        if (m_transformManip) {
            std::shared_ptr<SceneElement> manip = m_transformManip;
            active.scene->discardElement(manip);
            m_transformManip.reset();
        }
    }
    emit selectionChanged();
}

void SimulationTool::enableFillSelection()
{
    if (const ActiveDesign active = lockActiveDesign()) {
        for (const std::shared_ptr<SceneElement> &child : active.design->children()) {
            if (const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*child))
                fill->setSelectable(true, true);
        }
    }
    clearSelection();
}

// Input ---------------------------------------------------------------------------------------------

void SimulationTool::touchPressEvent(const PointList &points)
{
    if (m_toolMode == SmudgeMode)
        m_smudgeTool->touchPressEvent(points);
}

void SimulationTool::touchMoveEvent(const PointList &points)
{
    if (m_toolMode == SmudgeMode)
        m_smudgeTool->touchMoveEvent(points);
}

void SimulationTool::touchReleaseEvent(const PointList &points)
{
    if (m_toolMode == SmudgeMode)
        m_smudgeTool->touchReleaseEvent(points);
}

void SimulationTool::touchCancelEvent(const PointList &points)
{
    if (m_toolMode == SmudgeMode)
        m_smudgeTool->touchCancelEvent(points);
}

void SimulationTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (event->data().button == leftButton && m_toolMode == SmudgeMode)
        m_smudgeTool->mousePressEvent(event);
}

void SimulationTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (event->data().button == leftButton && m_toolMode == SmudgeMode)
        m_smudgeTool->mouseMoveEvent(event);
}

// Smudging gets the release of any button, unlike press and move, which pass on the left one only.
// Outside SmudgeMode a fill is selected on release, not on press.
void SimulationTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (m_toolMode == SmudgeMode) {
        m_smudgeTool->mouseReleaseEvent(event);
        return;
    }
    Vector2 scenePoint;
    if (event->data().button == leftButton && isSelectionMode() && viewToScenePoint(event->data().position, scenePoint))
        selectFillAt(scenePoint);
}

// On failure the output point is left unchanged, so callers test the result before they use it.
bool SimulationTool::viewToScenePoint(const Vector2 &viewPoint, Vector2 &scenePoint) const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context || !context->renderPanel())
        return false;
    scenePoint = context->renderPanel()->view.viewToScene(viewPoint);
    return true;
}

// Panning always counts, pinching only while m_fillPinchEnabled is set. The gesture handlers share
// this test, so a disabled pinch is refused by all of them alike.
bool SimulationTool::isFillGesture(const GestureEvent &event) const
{
    return event.gestureType() == GestureEvent::Pan
        || (event.gestureType() == GestureEvent::Pinch && m_fillPinchEnabled);
}

// May be called at any time, since it does nothing without an open macro. Finishing, cancelling,
// deselecting and deactivating all come through here, and the flag makes sure that only one of
// them ends the macro.
void SimulationTool::closeGestureMacro(Scene &scene)
{
    if (!m_gestureMacroOpen)
        return;
    m_gestureMacroOpen = false;
    scene.undoStack()->endMacro();
}

bool SimulationTool::handleGestureEvent(const std::shared_ptr<GestureEvent> &event)
{
    if (m_toolMode == SmudgeMode)
        return m_smudgeTool->handleGestureEvent(event);
    return AbstractTool::handleGestureEvent(event);
}

bool SimulationTool::gestureStartedEvent(const std::shared_ptr<GestureEvent> &event)
{
    // The gesture's undo macro opens with its first change, so that a gesture that changes nothing
    // leaves no empty step behind.
    return isFillGesture(*event) && m_selectedComponent;
}

// Pushes one command per update into the gesture's macro. The checks that refuse an update come
// before the macro is opened, so a gesture made of refused updates leaves no undo step.
bool SimulationTool::gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event)
{
    if (!isFillGesture(*event) || m_toolMode != FillsMode || !m_selectedComponent)
        return false;
    const ActiveDesign active = lockActiveDesign();
    const std::shared_ptr<Scene> &scene = active.scene;
    if (!scene)
        return false;

    auto command = std::make_shared<EditSpriteCommand>(m_selectedComponent.get());
    if (event->gestureType() == GestureEvent::Pinch) {
        // Pinch records are PinchGestureEvents. A factor that is no scale would collapse or poison
        // the fill.
        const auto pinch = std::static_pointer_cast<PinchGestureEvent>(event);
        if (!std::isfinite(pinch->scale()) || pinch->scale() <= 0.0f)
            return false;
        // The pinch factor is used for both axes, so 1.5 gives the scale (1.5, 1.5).
        command->newState().setScale(Vector2(pinch->scale(), pinch->scale()));
    } else {
        const Vector2 scale = m_selectedComponent->scale();
        // Over a collapsed fill the offset has no texture distance.
        if (scale.x == 0.0f || scale.y == 0.0f)
            return false;
        Vector2 delta = event->offset() / scale;
        // Dividing by the scale turns the offset into texture distance, and turning it back by the
        // fill's angle puts it in the texture's axes. The anchor then moves the opposite way: at
        // scale 0.5 and angle 0, an offset of (10, 4) becomes (20, 8) and the anchor (-20, -8).
        delta.rotate(-m_selectedComponent->angle());
        command->newState().setAnchor(Vector2(0.0f, 0.0f) - delta);
    }
    if (!m_gestureMacroOpen) {
        scene->undoStack()->beginMacro(L"Fill Pinch/Pan");
        m_gestureMacroOpen = true;
    }
    scene->undoStack()->push(command);
    return true;
}

bool SimulationTool::gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event)
{
    // A tap counts as handled in every mode that reaches this point, but it selects only in
    // FillsMode. It returns before the macro code, since a tap changes no fill.
    if (event->gestureType() == GestureEvent::Tap) {
        Vector2 scenePoint;
        if (m_toolMode == FillsMode && viewToScenePoint(event->position(), scenePoint))
            selectFillAt(scenePoint);
        return true;
    }
    if (!isFillGesture(*event))
        return false;
    const ActiveDesign active = lockActiveDesign();
    const std::shared_ptr<Scene> &scene = active.scene;
    if (!scene)
        return false;
    // The fill may have been deselected during the gesture, so it is tested again here. The macro
    // is closed either way, and the result tells whether there was still a fill to finish.
    if (m_selectedComponent)
        m_selectedComponent->storeTransform();
    closeGestureMacro(*scene);
    return bool(m_selectedComponent);
}

// Ends the macro but takes nothing back: updates pushed so far stay in the undo stack as one step.
// Unlike a finished gesture, it does not store the fill's transform.
bool SimulationTool::gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event)
{
    if (!isFillGesture(*event))
        return false;
    if (const ActiveDesign active = lockActiveDesign(); active.scene)
        closeGestureMacro(*active.scene);
    return false;
}

} // namespace LibVellox
