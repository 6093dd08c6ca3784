/*
 * Lets the user edit the outline of the lip mask, a sprite that shows the primary photo through a
 * closed path. activate builds the mask when there is none and puts a temporary stroke with point
 * handles on the manipulator layer. Mouse and touch events share pressAt, moveTo and releaseAt,
 * which change that stroke through commands on the scene's undo stack. When the stroke reports a
 * changed path, onLipStrokePathModified copies it to the mask, the photo and the mouth shadow.
 * deactivate takes the stroke and its manipulator out again, so between the two calls m_lipStroke
 * and m_manip are set together.
 */
#include "tools/LipMaskTool.h"

#include "base/PackedColor.h"
#include "commands/AddPathPointCommand.h"
#include "commands/DeleteElementCommand.h"
#include "commands/DeleteVertexCommand.h"
#include "commands/MoveVertexCommand.h"
#include "commands/NewElementCommand.h"
#include "gpu/TextureRegistry.h"
#include "input/MouseInputEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/MouthShadow.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <algorithm>
#include <limits>

namespace LibVellox {

namespace {

constexpr int leftButton = 1;
constexpr int nearestPick = 0;
// Two values stand for "no point": noPoint after a press that hit neither a handle nor a stroke,
// and noSegment after a press on a stroke that inserted nothing. moveTo handles them differently,
// so they can't be merged.
constexpr int noPoint = -1;
constexpr int noSegment = std::numeric_limits<int>::max();
// A tap never takes the outline below this many points.
constexpr std::uint32_t minimumOutlinePoints = 4;
constexpr std::uint32_t outlineSamples = 16;
constexpr int fillSamples = 200;
constexpr PackedColor outlineColor = packColor(252, 192, 144, 255);
constexpr float outlineRadius = 2.0f;
constexpr Sprite::Color transparent { 0, 0, 0, 0 };

// The fill at index 0 is added the first time and replaced from then on, so repeated edits of the
// outline don't pile up fills on the sprite.
void setFirstPathFill(Sprite &sprite, const Path<Vector2> &path)
{
    if (sprite.pathFills().empty())
        sprite.addPathFill(path, nullptr);
    else
        sprite.setPathFillPath(0, path);
}

} // namespace

// Without a tool manager the draw context is an empty weak pointer; locking it gives null, which
// the methods take as their cue to return early.
LipMaskTool::LipMaskTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager ? toolManager->drawContext() : std::weak_ptr<DrawContext>())
    , m_toolManager(toolManager)
{
}

LipMaskTool::~LipMaskTool() = default;

int LipMaskTool::type() const
{
    return lipMaskType;
}

bool LipMaskTool::filterTouchEvent(const PointList &)
{
    return false;
}

bool LipMaskTool::filterMouseEvent(const std::shared_ptr<MouseInputEvent> &)
{
    return true;
}

bool LipMaskTool::contextActionTriggered(unsigned)
{
    return false;
}

std::shared_ptr<ContentLayer> LipMaskTool::activeContentLayer() const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return nullptr;
    const std::shared_ptr<Scene> scene = context->renderPanel()->scene.sharedScene();
    return scene ? scene->activeContentLayer() : nullptr;
}

// Tries the mouth outline provider first; if it is gone or gives no points, five points are
// derived from the closed strokes of the active design layer. The path has to arrive empty, since
// points already in it would count as an outline that was found. False means that the active
// design layer index is out of range, and then buildMask makes no mask.
bool LipMaskTool::defaultOutline(ContentLayer &layer, Path<Vector2> &path) const
{
    if (const std::shared_ptr<MouthOutlineProvider> provider = m_provider.lock()) {
        for (const Vector2 &point : provider->mouthOutline())
            path.addPoint(point);
    }
    if (!path.isEmpty())
        return true;

    const std::vector<std::shared_ptr<DesignLayer>> designLayers = layer.designLayers();
    if (layer.activeDesignLayerIndex() >= designLayers.size())
        return false;
    Path<Vector2> outlines;
    for (const auto &child : designLayers[layer.activeDesignLayerIndex()]->children()) {
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke || !stroke->m_path.isClosed())
            continue;
        // Points are mapped to the scene before they are collected, so that one bounding box can
        // span strokes that each have their own transform.
        for (const Vector2 &point : stroke->m_path)
            outlines.addPoint(stroke->mapToScene(point));
    }
    Vector2 c(0.0f, 0.0f);
    Vector2 h(0.0f, 0.0f);
    if (!outlines.isEmpty()) {
        const BoundingBox box = outlines.aabb();
        c = box.center;
        h = box.offset;
    }
    // The five points form a shape wider than the box around the strokes. With c = (100, 50) and h
    // = (40, 20) they are (40, 40), (100, 30), (160, 40), (130, 70) and (70, 70).
    path.addPoint(c + Vector2(-1.5f * h.x, -0.5f * h.y));
    path.addPoint(c + Vector2(0.0f, -h.y));
    path.addPoint(c + Vector2(1.5f * h.x, -0.5f * h.y));
    path.addPoint(c + Vector2(0.75f * h.x, h.y));
    path.addPoint(c + Vector2(-0.75f * h.x, h.y));
    return true;
}

// Makes the mask sprite with the photo's texture and angle and gives the same smoothed path to the
// sprite, the mask layer and the photo. The caller holds the scene lock. It reports no failure:
// activate looks for the mask sprite afterwards to learn whether one was made.
void LipMaskTool::buildMask(ContentLayer &layer, MaskLayer &mask, const std::shared_ptr<Sprite> &photo)
{
    Path<Vector2> path;
    if (!defaultOutline(layer, path))
        return;
    path.SmoothCMR(outlineSamples);
    path.setClosed(true);

    auto sprite = std::make_shared<Sprite>();
    sprite->setSelectable(false, true);
    sprite->setKey(MaskLayer::maskSpriteKey);
    if (photo->texture())
        sprite->setTexture(photo->texture());
    else if (photo->textureSplit())
        sprite->setTextureSplit(new Texture2DSplit(photo->textureSplit()->coordinator()));
    sprite->setAngle(photo->angle());
    sprite->setInnerMaskColor(transparent);
    sprite->addPathFill(path, nullptr);

    mask.setMaskPath(path);
    setFirstPathFill(*photo, path);
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const std::shared_ptr<Scene> scene = context ? context->renderPanel()->scene.sharedScene() : nullptr;
    if (scene) {
        // The sprite enters the scene through the undo stack rather than by a direct addChild, so
        // creating the mask can be undone.
        scene->undoStack()->push(
            std::make_shared<NewElementCommand>(scene.get(), layer.tag(), int(mask.elementId()), sprite));
    }
    if (const std::shared_ptr<GuidesLayer> guides = layer.guidesLayer())
        layer.bringToFront(guides);
    mask.setActive(true, false);
}

// Sets up an editing session under one scene lock. If the context, the photo or the mask sprite is
// missing it returns before m_lipStroke is created, and the other methods take a null m_lipStroke
// to mean that nothing is being edited.
void LipMaskTool::activate()
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<ContentLayer> layer = lock.scene() ? lock.scene()->activeContentLayer() : nullptr;
    // The mask is a copy of the primary photo: without one there is nothing to outline.
    const std::shared_ptr<Sprite> photo = layer ? layer->primaryPhoto() : nullptr;
    if (!photo)
        return;
    const std::shared_ptr<MaskLayer> mask = layer->lipMaskLayer();
    if (!mask->maskSprite())
        buildMask(*layer, *mask, photo);
    // Checked again because buildMask may have returned without a sprite, for example when
    // defaultOutline found no usable design layer.
    if (!mask->maskSprite())
        return;

    if (const std::shared_ptr<SceneElement> shadow = mask->mouthShadow()) {
        shadow->setActive(photo->color() == Sprite::opaqueWhiteColor, true);
    } else {
        auto newShadow = std::make_shared<MouthShadow>();
        newShadow->setKey(MaskLayer::mouthShadowKey);
        mask->addChild(newShadow);
        // The shadow is registered with the content layer as well as added to the mask, because
        // onLipStrokePathModified looks it up there by this key.
        layer->addKeyedChild(newShadow, MaskLayer::mouthShadowKey);
    }

    const std::shared_ptr<Layer> manipLayer = layer->manipLayer();
    m_lipStroke = std::make_shared<Stroke>(Meshing::CMRSpline);
    m_lipStroke->setSizeMode(Stroke::ScreenSize);
    m_lipStroke->setBrushColor(outlineColor);
    m_lipStroke->setBrushRadius(outlineRadius);
    m_lipStroke->setSelectable(false, true);
    m_lipStroke->setVisible(false);
    m_lipStroke->invalidateGeometry();
    manipLayer->addChild(m_lipStroke);
    // The stroke works on its own copy of the mask path. Edits reach the mask only through
    // onLipStrokePathModified, not by sharing the path.
    m_lipStroke->m_path = mask->maskPath();
    m_lipStroke->setActive(true, true);
    manipLayer->setActive(true, false);

    std::shared_ptr<Texture2D> handleTexture = TextureRegistry::getInstance().getTexture(maskHandleImage, 0);
    m_manip = std::make_shared<StrokeEditManip>(m_lipStroke->elementId(), drawContext(), handleTexture);
    manipLayer->addChild(m_manip);
    m_manip->refreshHandles();
    m_manip->setAcceptButtonShown(true);
    m_manip->setMoveHandleEnabled(false);
    m_manip->setOrangeAcceptButton();

    // Connected last, once the stroke has its path and the manipulator exists, so that the setup
    // above doesn't run the handler on a half-built session. That is also why refreshHandles is
    // called by hand above.
    connect(m_lipStroke.get(), &Stroke::strokePathModified, this, &LipMaskTool::onLipStrokePathModified);
    connect(m_manip.get(), &StrokeEditManip::accepted, this, &LipMaskTool::lipMaskEditAccepted);
}

void LipMaskTool::deactivate()
{
    // A press whose release never came: the point it inserted stays, as a step of its own.
    closePointMacro();
    // Null when activate returned early or the tool is already inactive, which makes a repeated
    // call harmless.
    if (m_lipStroke) {
        // The signals are cut before the elements are changed and removed, so that taking them
        // apart can't write to the mask or report an accepted edit.
        disconnect(m_lipStroke.get(), nullptr, this, nullptr);
        disconnect(m_manip.get(), nullptr, this, nullptr);
        const SceneLock lock(toolScene());
        m_lipStroke->setActive(false, true);
        if (const std::shared_ptr<SceneElement> parent = m_manip->parentElement())
            parent->removeChild(m_manip);
        if (const std::shared_ptr<SceneElement> parent = m_lipStroke->parentElement())
            parent->removeChild(m_lipStroke);
        m_manip.reset();
        m_lipStroke.reset();
    }
    clearPress();
    m_trackedTouchId = 0;
}

// Brings everything drawn from the outline into line with the edited stroke. With no mask left
// only the handles are refreshed, and the stroke itself can still be edited.
void LipMaskTool::onLipStrokePathModified()
{
    if (!m_lipStroke)
        return;
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<ContentLayer> layer = lock.scene() ? lock.scene()->activeContentLayer() : nullptr;
    // After a reset of the mask while editing there is no mask to follow the outline any more.
    const auto mask
        = layer ? std::dynamic_pointer_cast<MaskLayer>(layer->childByKey(ContentLayer::lipMaskLayerKey)) : nullptr;
    const std::shared_ptr<Sprite> maskSprite = mask ? mask->maskSprite() : nullptr;
    if (maskSprite) {
        mask->setMaskPath(m_lipStroke->m_path);
        // The mask layer keeps the stroke's own points, which the next activate loads for editing;
        // only this copy is smoothed for drawing. Storing the smoothed copy instead would turn its
        // samples into editable points.
        Path<Vector2> fill = m_lipStroke->m_path;
        fill.SmoothCMR(fillSamples);
        setFirstPathFill(*maskSprite, fill);
        if (const std::shared_ptr<Sprite> photo = layer->primaryPhoto())
            setFirstPathFill(*photo, fill);
        if (const auto shadow = std::dynamic_pointer_cast<MouthShadow>(layer->childByKey(MaskLayer::mouthShadowKey)))
            shadow->updateFromLipMask();
    }
    if (m_manip)
        m_manip->refreshHandles();
}

// Returns the first pick among point handles, manipulator buttons and strokes. The stroke found
// can be one other than the lip outline, so insertLipPoint checks its identity. Call it without
// holding the scene lock, because picks are made before that lock is taken.
std::shared_ptr<SceneElement> LipMaskTool::pickLipElement(const Vector2 &scenePosition) const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return nullptr;
    DrawContext::ElementList picked;
    context->pickElements(scenePosition, nearestPick, picked,
        { ElementType::ControlPointVersioned, ElementType::ManipButton, ElementType::Stroke });
    return picked.empty() ? nullptr : picked.front();
}

// Inserts a point into the outline segment closest to the press and returns its index, which
// pressAt keeps so that the same press can drag the new point. If the press isn't on the lip
// stroke it returns noSegment and leaves the undo stack alone; moveTo then rejects that index as
// past the end.
int LipMaskTool::insertLipPoint(const Vector2 &scenePosition)
{
    int result = noSegment;
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context || !m_lipStroke)
        return result;
    DrawContext::ElementList picked;
    context->pickElements(scenePosition, nearestPick, picked, { ElementType::Stroke });
    const Path<Vector2> &path = m_lipStroke->m_path;
    if (!picked.empty() && picked.front() == m_lipStroke) {
        float best = 999999.0f;
        for (std::uint32_t i = 0; i < path.size(); ++i) {
            const Vector2 from = m_lipStroke->mapToScene(path[i]);
            // The modulo adds the closing segment. With five points, i = 4 measures from point 4
            // back to point 0 and gives index 5, which puts the new point at the end; a press
            // nearest to the segment from 1 to 2 gives index 2, between them. On a tie the earlier
            // segment wins.
            const Vector2 to = m_lipStroke->mapToScene(path[(i + 1) % path.size()]);
            const float distance = distanceToSegment(from, to, scenePosition);
            if (distance < best) {
                best = distance;
                result = int(i + 1);
            }
        }
    }
    if (result != noSegment) {
        const SceneLock lock(context->renderPanel()->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene()) {
            // The macro stays open after this method so that the moves of the following drag join
            // the insertion in one undo step. closePointMacro ends it, or touchCancelEvent cancels
            // it.
            scene->undoStack()->beginMacro(L"Insert point");
            m_pointMacroOpen = true;
            scene->undoStack()->push(std::make_shared<AddPathPointCommand>(
                scene, m_lipStroke->elementId(), std::uint32_t(result), m_lipStroke->mapFromScene(scenePosition)));
        }
    }
    if (m_manip)
        m_manip->refreshHandles();
    return result;
}

// Sorts a press by what lies under it: a handle gives the index of its point, a stroke gets a new
// point, and a button is passed to the callback. The callback hides whether the input was mouse or
// touch and runs before this method returns, so the callers' lambdas may capture their arguments
// by reference.
void LipMaskTool::pressAt(const Vector2 &viewPosition, const ButtonInput &press)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    m_moved = false;
    m_pressHeld = true;
    m_pressScenePosition = context->renderPanel()->view.viewToScene(viewPosition);
    const std::shared_ptr<SceneElement> element = pickLipElement(m_pressScenePosition);
    m_editedPointIndex = noPoint;
    m_pressedOnHandle = false;
    if (const auto handle = std::dynamic_pointer_cast<ControlPointVersioned>(element)) {
        // A handle carries the index of its path point in userData; the release uses the same
        // index to remove the point after a tap.
        m_editedPointIndex = handle->userData;
        m_pressedOnHandle = true;
    } else if (element && element->type() == ElementType::Stroke) {
        m_editedPointIndex = insertLipPoint(m_pressScenePosition);
    } else if (const auto button = std::dynamic_pointer_cast<ManipButton>(element)) {
        press(*button);
    }
}

// Moves the point chosen by pressAt. The range test comes first because the path may have become
// shorter since the press, and the index is used on m_path below.
void LipMaskTool::moveTo(const Vector2 &viewPosition, bool unsignedIndexTest)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context || !m_lipStroke)
        return;
    const std::uint32_t count = m_lipStroke->m_path.size();
    // The two tests differ only for noPoint (-1). Unsigned, it becomes 4294967295, so a touch move
    // returns here and m_moved stays false. Signed, -1 is below the count, so a mouse move goes
    // on, sets m_moved and hides the magnifier. noSegment is past the end in both.
    const bool pastEnd = unsignedIndexTest ? std::uint32_t(m_editedPointIndex) >= count
                                           : std::int64_t(m_editedPointIndex) >= std::int64_t(count);
    if (pastEnd)
        return;
    m_moved = true;
    if (m_editedPointIndex < 0) {
        if (m_toolManager)
            m_toolManager->hideMagnifier();
        return;
    }
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    const Vector2 scenePosition = panel->view.viewToScene(viewPosition);
    // Measured from the press, not from the previous move, so rounding doesn't add up over a long
    // drag.
    Vector2 offset = scenePosition - m_pressScenePosition;
    // While the magnifier is open the drag is scaled by half the zoom, with the zoom taken as at
    // least 0.5. At zoom 1 a drag of 10 scene units moves the point 5; at zoom 0.25 the factor is
    // 0.25 and the point moves 2.5.
    if (magnifierOpen)
        offset = offset * (std::max(0.5f, panel->view.zoom) * 0.5f);
    const Vector2 target = m_lipStroke->mapFromScene(m_pressScenePosition + offset);
    const auto index = std::uint32_t(m_editedPointIndex);
    {
        const SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene()) {
            // The command takes a difference, so the target is compared with where the point is
            // now. If a point at x = 20 is dragged to 23 and then to 25, the commands carry 3 and
            // 2.
            scene->undoStack()->push(std::make_shared<MoveVertexCommand>(
                scene, m_lipStroke->elementId(), index, target - m_lipStroke->m_path[index]));
        }
    }
    if (magnifierOpen && m_toolManager)
        m_toolManager->moveMagnifier(scenePosition);
}

// Ends a press in a fixed order: remove a tapped point, close the insertion macro, let a button
// have the release, then clear the press state.
void LipMaskTool::releaseAt(const Vector2 &viewPosition, const ButtonInput &release)
{
    if (m_toolManager)
        m_toolManager->hideMagnifier();
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    {
        const SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        // Only a tap on an existing handle removes a point. A point just inserted has
        // m_pressedOnHandle false and stays even if it wasn't dragged. With five points a tap
        // leaves four; with four it does nothing.
        if (scene && m_lipStroke && !m_moved && m_pressedOnHandle && m_editedPointIndex >= 0
            && m_lipStroke->m_path.size() > minimumOutlinePoints) {
            scene->undoStack()->push(std::make_shared<DeleteVertexCommand>(
                scene, m_lipStroke->elementId(), std::uint32_t(m_editedPointIndex)));
        }
    }
    closePointMacro();
    // This pick comes after the block above has released the scene lock. The local pointer keeps
    // the button alive during the callback, even if its handler removes the manipulator from the
    // scene.
    if (const auto button
        = std::dynamic_pointer_cast<ManipButton>(pickLipElement(panel->view.viewToScene(viewPosition))))
        release(*button);
    clearPress();
}

// The flag is cleared before the macro is ended, so one beginMacro is matched by one endMacro even
// when both a release and deactivate come through here.
void LipMaskTool::closePointMacro()
{
    if (!m_pointMacroOpen)
        return;
    m_pointMacroOpen = false;
    const SceneLock lock(toolScene());
    if (const std::shared_ptr<Scene> scene = lock.scene())
        scene->undoStack()->endMacro();
}

// Only forgets that a macro was open. Callers have to end or cancel it on the undo stack first, or
// later commands would go on collecting in it.
void LipMaskTool::clearPress()
{
    m_pressedOnHandle = false;
    m_pressHeld = false;
    m_pointMacroOpen = false;
    m_moved = false;
}

void LipMaskTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (!event || event->data().button != leftButton)
        return;
    pressAt(
        event->data().position, [this, &event](ManipButton &button) { button.mousePressEvent(event, m_toolManager); });
}

void LipMaskTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (event)
        moveTo(event->data().position, false);
}

void LipMaskTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (!event || event->data().button != leftButton)
        return;
    releaseAt(event->data().position,
        [this, &event](ManipButton &button) { button.mouseReleaseEvent(event, m_toolManager); });
}

// Follows one finger at a time: further presses are ignored until the first is released or
// cancelled. Zero means that no touch is followed, so a touch needs a positive id to be tracked
// through its moves and release.
void LipMaskTool::touchPressEvent(const PointList &points)
{
    if (m_trackedTouchId > 0 || points.empty())
        return;
    const TouchPoint &point = points.front();
    m_trackedTouchId = point.id;
    pressAt(point.position, [this, &point](ManipButton &button) { button.touchPressEvent(point, m_toolManager); });
}

void LipMaskTool::touchMoveEvent(const PointList &points)
{
    if (!points.empty() && m_trackedTouchId > 0 && points.front().id == m_trackedTouchId)
        moveTo(points.front().position, true);
}

void LipMaskTool::touchReleaseEvent(const PointList &points)
{
    // The release of another finger leaves the tracked press and its macro open; it only hides the
    // magnifier.
    if (points.empty() || m_trackedTouchId <= 0 || points.front().id != m_trackedTouchId) {
        if (m_toolManager)
            m_toolManager->hideMagnifier();
        return;
    }
    const TouchPoint &point = points.front();
    releaseAt(point.position, [this, &point](ManipButton &button) { button.touchReleaseEvent(point, m_toolManager); });
    m_trackedTouchId = 0;
}

// Unlike a release, a cancel takes an insertion back together with the moves made in its macro.
void LipMaskTool::touchCancelEvent(const PointList &)
{
    if (m_pointMacroOpen) {
        const SceneLock lock(toolScene());
        // The point just placed goes, for good; what was saved stays marked as saved.
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->undoStack()->cancelMacro();
    }
    clearPress();
    m_trackedTouchId = 0;
    if (m_toolManager)
        m_toolManager->hideMagnifier();
}

// Gives the scene as a weak pointer, empty without a draw context, for SceneLock to hold; callers
// still test lock.scene() before using it.
std::weak_ptr<Scene> LipMaskTool::toolScene() const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return {};
    return context->renderPanel()->scene.sharedScene();
}

std::shared_ptr<MaskLayer> LipMaskTool::maskLayer() const
{
    std::shared_ptr<ContentLayer> layer;
    {
        const SceneLock lock(toolScene());
        layer = activeContentLayer();
    }
    return layer ? layer->lipMaskLayer() : nullptr;
}

// Null when there is no content layer, mask or shadow, or when the element found isn't a
// MouthShadow. The setters below then do nothing and the getters return 0, which can't be told
// apart from a real value of 0.
std::shared_ptr<MouthShadow> LipMaskTool::mouthShadow() const
{
    const std::shared_ptr<MaskLayer> mask = maskLayer();
    return mask ? std::dynamic_pointer_cast<MouthShadow>(mask->mouthShadow()) : nullptr;
}

void LipMaskTool::setLipShadowOpacity(float opacity)
{
    if (const std::shared_ptr<MouthShadow> shadow = mouthShadow())
        shadow->setOpacity(opacity);
}

void LipMaskTool::setLipShadowSize(float size)
{
    if (const std::shared_ptr<MouthShadow> shadow = mouthShadow())
        shadow->setSize(size);
}

float LipMaskTool::lipShadowOpacity()
{
    const std::shared_ptr<MouthShadow> shadow = mouthShadow();
    return shadow ? shadow->opacity() : 0.0f;
}

float LipMaskTool::lipShadowSize()
{
    const std::shared_ptr<MouthShadow> shadow = mouthShadow();
    return shadow ? shadow->size() : 0.0f;
}

// Deletes the whole mask layer as one named undo step. The editing stroke isn't touched, so a
// session under way has to cope with a missing mask, as onLipStrokePathModified does.
void LipMaskTool::resetLipMask()
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    // maskLayer takes the scene lock again while it is already held here, so this relies on the
    // lock allowing nested use on one thread.
    const std::shared_ptr<MaskLayer> mask = maskLayer();
    if (!scene || !mask)
        return;
    UndoStack &stack = *scene->undoStack();
    stack.beginMacro(tr("Reset Lip Mask").toStdWString());
    stack.push(std::make_shared<DeleteElementCommand>(mask));
    stack.endMacro();
}

// Returns the path by value, copied while the lock is held, so the caller can keep it while the
// mask changes. It is empty when there is no mask.
Path<Vector2> LipMaskTool::currentMaskPath()
{
    const SceneLock lock(toolScene());
    const std::shared_ptr<MaskLayer> mask = maskLayer();
    return mask ? mask->maskPath() : Path<Vector2>();
}

} // namespace LibVellox
