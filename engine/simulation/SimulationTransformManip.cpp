/*
 * Turns drags on a frame around tooth outlines into changes of the fills' scale and anchor. A
 * handle's start signal opens an undo macro, its drag steps arrive in onControlPointMoved, which
 * reshapes the two-point path and passes a factor or a shift to the targets, and its finish or
 * cancel signal stores the result and closes the macro. A single target is edited through commands
 * pushed step by step, while several are changed directly and get their commands at the end.
 * Handles are placed in Update, because their layout needs the view's zoom; m_layoutPending
 * carries that request between the two.
 */
#include "simulation/SimulationTransformManip.h"

#include "base/PackedColor.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/EditSpriteCommand.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationSceneAccess.h"
#include "simulation/SmileSimulationLayer.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <cmath>
#include <utility>

namespace LibVellox {

namespace {

constexpr int rectangleMeshing = 1;
// One past the scale handles' user data 0 to 7, so the switch in onControlPointMoved can tell a
// pan from a scale by this number alone.
constexpr int moveHandleData = 8;
constexpr PackedColor frameColor = packColor(0xFC, 0xC0, 0x90, 0xFF);
constexpr float frameRadius = 2.0f;
// The frame's margin around the tooth outlines.
constexpr float frameEnlargement = 1.2f;
// Steps smaller than these leave the fills alone.
constexpr double minimumScaleChange = 0.001;
// In the manipulator's coordinates, whereas the scale threshold above is a difference from a ratio
// of 1.
constexpr double minimumMove = 0.001;
// A frame whose diagonal is shorter has no direction to project a corner drag onto.
constexpr double minimumDiagonal = 1e-6;
// EXIF orientations of an image turned by a quarter turn: its x and y swap.
constexpr int exifRotated90 = 6;
constexpr int exifRotated270 = 8;
constexpr const wchar_t *dragUndoText = L"Fill Pinch/Pan";

// The material a fill's fit is stored under: the photo of a fill textured from the user's photo, else
// the material last applied to its tooth stroke. Empty when the fill has neither.
QString materialKeyOf(const SimulationComponent &fill)
{
    // The photo wins over the parent stroke's material. Once there is a coordinator its path is
    // returned even if empty, without falling through to the stroke.
    if (const Texture2DSplit *split = fill.textureSplit(); split && split->coordinator())
        return split->coordinator()->photoPath();
    // The cast also covers a fill without a parent or under another kind of element; both end in
    // the empty key.
    if (const auto stroke = std::dynamic_pointer_cast<Stroke>(fill.parentElement()))
        return QString::fromStdString(stroke->templateBasePath());
    return QString();
}

} // namespace

SimulationTransformManip::SimulationTransformManip(std::list<std::shared_ptr<SimulationComponent>> targets)
    : Stroke(rectangleMeshing)
    , m_targets(std::move(targets))
{
    setVisible(false);
    // Placeholder corners: fitFrame replaces points 0 and 1 through setPoint, so both have to
    // exist before the first fit.
    addPoint(Vector2(0.0f, 0.0f));
    addPoint(Vector2(100.0f, 100.0f));
    setBrushColor(frameColor);
    setBrushRadius(frameRadius);
    // The index becomes the handle's user data, so the array order must match the switch in
    // onControlPointMoved and the positions in layoutHandles.
    for (int i = 0; i < int(m_scaleHandles.size()); ++i)
        m_scaleHandles[std::size_t(i)] = makeHandle(i, ":/Manip/mask_scale_cp.png");
    m_moveHandle = makeHandle(moveHandleData, ":/Manip/mask_moveHandle.png");
}

// A null target still gives a list of one entry; the loops and the single-target branches skip it.
SimulationTransformManip::SimulationTransformManip(std::shared_ptr<SimulationComponent> target)
    : SimulationTransformManip(std::list<std::shared_ptr<SimulationComponent>> { std::move(target) })
{
}

SimulationTransformManip::~SimulationTransformManip() = default;

std::shared_ptr<ControlPointVersioned> SimulationTransformManip::makeHandle(int userData, const char *imagePath)
{
    auto handle = std::make_shared<ControlPointVersioned>(userData);
    handle->setColor(Sprite::opaqueWhiteColor, false);
    handle->setTexture(Texture2D::fromResource2x(QString::fromLatin1(imagePath), &filterLinear, &wrapClamp));
    // Finish and cancel share one slot, so either of them closes the macro opened at the start.
    // With this as the receiver, Qt drops the connections when the manipulator is destroyed, even
    // if a handle lives on.
    connect(handle.get(), &ControlPointVersioned::controlPointMoveFinished, this,
        &SimulationTransformManip::onHandleMoveFinished);
    connect(handle.get(), &ControlPointVersioned::controlPointMoveCancelled, this,
        &SimulationTransformManip::onHandleMoveFinished);
    connect(handle.get(), &ControlPointVersioned::controlPointMoveStarted, this,
        &SimulationTransformManip::onHandleMoveStarted);
    return handle;
}

// Fits the frame but leaves the handles where they are: fitFrame marks the layout as pending and
// the next Update places them.
void SimulationTransformManip::initialize()
{
    Stroke::initialize();
    for (const auto &handle : m_scaleHandles)
        handle->setParentElement(this, true);
    m_moveHandle->setParentElement(this, true);
    m_path.markDirty();
    m_path.aabb();
    updateTransform();
    invalidateGeometry();
    fitFrame();
    m_initialized = true;
}

void SimulationTransformManip::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    // Fallback for a manipulator that reaches its first Update before its creator has called
    // initialize.
    if (!m_initialized)
        initialize();
    Stroke::Update(panel, drawContext);
    if (!m_targetStrokesPrepared)
        prepareTargetStrokes();
    if (m_layoutPending) {
        // The fit comes first because the handles are placed from the fitted corners. It also sets
        // m_layoutPending, which layoutHandles then clears; in the other order the flag would stay
        // set and the layout would run on each Update.
        fitFrame();
        layoutHandles(panel ? panel->view.zoom : 1.0f);
    }
}

// Looks the stroke up by id on each call instead of keeping a pointer. Null when there is no
// active content layer, when the id is not found or when the element is no stroke.
std::shared_ptr<Stroke> SimulationTransformManip::toothStrokeOf(const SimulationComponent &target) const
{
    const std::shared_ptr<ContentLayer> content = activeContentLayerOf(_scene);
    return content ? std::dynamic_pointer_cast<Stroke>(content->elementById(target.associatedStrokeId())) : nullptr;
}

void SimulationTransformManip::fitFrame()
{
    BoundingBox box;
    for (const auto &target : m_targets) {
        if (!target)
            continue;
        if (const std::shared_ptr<Stroke> stroke = toothStrokeOf(*target))
            box.unite(stroke->bounds());
    }
    // The offset is the box's half extent, so the margin grows evenly about the centre. An outline
    // from (10, 20) to (30, 60) has centre (20, 40) and offset (10, 20); enlarged to (12, 24), it
    // gives corners (8, 16) and (32, 64).
    box.offset *= frameEnlargement;
    setPoint(0, box.center - box.offset);
    setPoint(1, box.center + box.offset);
    m_path.markDirty();
    updateTransform();
    m_layoutPending = true;
}

void SimulationTransformManip::layoutHandles(float zoom)
{
    const Vector2 c0 = m_path[0];
    const Vector2 c1 = m_path[1];
    const Vector2 mid = (c0 + c1) * 0.5f;
    // In user data order: corners 0 to 3 around the frame, then the middles of the edges at x0,
    // y0, x1 and y1.
    const Vector2 positions[8] = {
        c0,
        Vector2(c1.x, c0.y),
        c1,
        Vector2(c0.x, c1.y),
        Vector2(c0.x, mid.y),
        Vector2(mid.x, c0.y),
        Vector2(c1.x, mid.y),
        Vector2(mid.x, c1.y),
    };
    for (std::size_t i = 0; i < m_scaleHandles.size(); ++i)
        m_scaleHandles[i]->setPositionIfMoved(positions[i]);

    // Below the frame by the handle image's width in view pixels.
    const std::shared_ptr<Texture2D> &image = m_moveHandle->texture();
    // An image 40 wide at zoom 2 puts the move handle 80 units past the frame's y1 edge; without
    // an image it sits on the edge.
    const float imageWidth = image ? float(image->width) : 0.0f;
    m_moveHandle->setPositionIfMoved(Vector2(mid.x, c1.y + imageWidth * zoom));
    // The next pan step is measured from here. Without this, moving the handle by layout would
    // count as part of the user's drag.
    m_lastMoveHandlePosition = m_moveHandle->position();

    m_layoutPending = false;
    m_path.markDirty();
}

void SimulationTransformManip::prepareTargetStrokes()
{
    DrawContext *drawContext = _scene ? _scene->drawContext() : nullptr;
    // The prepared flag stays false here, so the next Update tries again.
    if (!drawContext)
        return;
    const std::shared_ptr<RenderPanel> panel = drawContext->renderPanel();
    for (const auto &target : m_targets) {
        if (!target)
            continue;
        if (const std::shared_ptr<Stroke> stroke = toothStrokeOf(*target))
            stroke->Prepare(panel);
    }
    m_targetStrokesPrepared = true;
}

void SimulationTransformManip::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (!controlPoint || m_path.size() < 2)
        return;
    const int handle = controlPoint->userData;
    // All cases work from these copies, and the scale cases move both corners by opposite amounts,
    // so the centre stays in place.
    const Vector2 old0 = m_path[0];
    const Vector2 old1 = m_path[1];
    const Vector2 centre = (old0 + old1) * 0.5f;
    const double d0 = double(Vector2::distance(old0, old1));
    // The move handle may pass with a tiny or zero diagonal because it projects nothing; a ratio
    // that is not finite is filtered out below.
    if (handle != moveHandleData && !(d0 > minimumDiagonal))
        return;

    Vector2 c0 = old0;
    Vector2 c1 = old1;
    Vector2 move(0.0f, 0.0f);
    bool lockX = false;
    bool lockY = false;
    switch (handle) {
    case 0: {
        // Only the part of the drag along the diagonal counts. In a frame from (0, 0) to (100,
        // 100), dragging corner 0 to (-20, 0) projects to (-10, -10), so the frame becomes (-10,
        // -10) to (110, 110) and the ratio is 1.2.
        const Vector2 d = ::projectOntoLine(position, centre, old0) - old0;
        c0 = old0 + d;
        c1 = old1 - d;
        break;
    }
    case 1: {
        const Vector2 corner(old1.x, old0.y);
        const Vector2 d = ::projectOntoLine(position, centre, corner) - corner;
        // This corner takes x from point 1 and y from point 0, so d is split between the two. For
        // a frame from (0, 0) to (100, 50) and d = (20, -10), the result runs from (-20, -10) to
        // (120, 60).
        c0 = Vector2(old0.x - d.x, old0.y + d.y);
        c1 = Vector2(old1.x + d.x, old1.y - d.y);
        break;
    }
    case 2: {
        const Vector2 d = ::projectOntoLine(position, centre, old1) - old1;
        c0 = old0 - d;
        c1 = old1 + d;
        break;
    }
    case 3: {
        const Vector2 corner(old0.x, old1.y);
        const Vector2 d = ::projectOntoLine(position, centre, corner) - corner;
        c0 = Vector2(old0.x + d.x, old0.y - d.y);
        c1 = Vector2(old1.x - d.x, old1.y + d.y);
        break;
    }
    case 4:
    case 5: {
        const Vector2 d = handle == 4 ? Vector2(position.x - old0.x, 0.0f) : Vector2(0.0f, position.y - old0.y);
        c0 = old0 + d;
        c1 = old1 - d;
        // An edge handle leaves the other axis of the fill at factor 1: the x edges lock y, the y
        // edges lock x.
        lockY = handle == 4;
        lockX = handle == 5;
        break;
    }
    case 6:
    case 7: {
        const Vector2 d = handle == 6 ? Vector2(position.x - old1.x, 0.0f) : Vector2(0.0f, position.y - old1.y);
        c0 = old0 - d;
        c1 = old1 + d;
        lockY = handle == 6;
        lockX = handle == 7;
        break;
    }
    case moveHandleData:
        // A step is the difference from the previous handle position, which is then replaced, so
        // successive steps add up to the whole drag.
        move = position - m_lastMoveHandlePosition;
        m_lastMoveHandlePosition = position;
        c0 = old0 + move;
        c1 = old1 + move;
        break;
    // Unknown user data leaves the corners and the move unchanged, so neither targets call below
    // runs.
    default:
        break;
    }

    beginPathEdit();
    setPoint(0, c0);
    setPoint(1, c1);
    endPathEdit();
    m_layoutPending = true;

    // The diagonals' ratio, for the edge handles too.
    const double r = double(Vector2::distance(c0, c1)) / d0;
    // Moving handle 6 from x = 100 to 120 in a frame from (0, 0) to (100, 100) gives 140 by 100, a
    // diagonal of about 172 against 141, so the fill's x factor is about 1.22.
    if (std::isfinite(r) && r > 0.0 && std::fabs(r - 1.0) > minimumScaleChange)
        scaleTargets(Vector2(lockX ? 1.0f : float(r), lockY ? 1.0f : float(r)));
    if (double(move.length()) > minimumMove)
        moveTargets(move);
}

void SimulationTransformManip::scaleTargets(const Vector2 &factor)
{
    // One fill goes through the undo stack at each step, inside the macro opened at the drag's
    // start. Several are changed in place, as m_groupEdits already holds their earlier state.
    if (m_targets.size() == 1) {
        const std::shared_ptr<SimulationComponent> &fill = m_targets.front();
        if (!fill || !_scene)
            return;
        const bool quarterTurned = fill->exifTag() == exifRotated90 || fill->exifTag() == exifRotated270;
        auto command = std::make_shared<EditSpriteCommand>(fill.get());
        // The factor is in frame axes, but a quarter-turned image has its own x along the frame's
        // y: a stretch of (1.2, 1) becomes (1, 1.2).
        command->newState().scaleBy(quarterTurned ? Vector2(factor.y, factor.x) : factor);
        _scene->undoStack()->push(command);
        return;
    }
    for (const auto &fill : m_targets) {
        if (fill)
            fill->scaleBy(factor);
    }
}

void SimulationTransformManip::moveTargets(const Vector2 &delta)
{
    if (m_targets.size() == 1) {
        const std::shared_ptr<SimulationComponent> &fill = m_targets.front();
        if (!fill || !_scene)
            return;
        auto command = std::make_shared<EditSpriteCommand>(fill.get());
        // Moving the anchor against the delta, in the fill's own units, moves the texture along it.
        const Vector2 anchorShift = Vector2(0.0f, 0.0f) - delta / fill->scale();
        // Turning by the negative angle takes the shift from the frame's axes to the fill's. With
        // scale (2, 2) and angle 0, a delta of (10, 0) moves the anchor by (-5, 0).
        command->newState().moveAnchorBy(anchorShift.rotated(-fill->angle()));
        _scene->undoStack()->push(command);
        return;
    }
    for (const auto &fill : m_targets) {
        if (!fill)
            continue;
        fill->moveBy(delta);
        fill->setAnchor(fill->anchor() - delta * fill->scale());
    }
}

void SimulationTransformManip::onHandleMoveStarted()
{
    // A second start during a drag is ignored; it would open a nested macro and overwrite the
    // recorded placements.
    if (m_interacting)
        return;
    m_interacting = true;
    if (_scene)
        _scene->undoStack()->beginMacro(dragUndoText);
    m_groupEdits.clear();
    if (m_targets.size() > 1) {
        for (const auto &fill : m_targets) {
            // The command has to be made before the first drag step, since it takes the fill's
            // state now as the one undo returns to.
            if (fill)
                m_groupEdits.emplace_back(fill, std::make_shared<EditSpriteCommand>(fill.get()));
        }
    }
    setActive(false, true);
    emit transformManipInteractionStarted();
}

void SimulationTransformManip::onHandleMoveFinished()
{
    if (!m_interacting)
        return;
    // Cleared first, so a later finish or cancel signal for the same drag returns early and cannot
    // end the macro twice.
    m_interacting = false;
    fitFrame();

    const std::shared_ptr<SmileSimulationLayer> simulation = activeSimulationLayerOf(_scene);
    for (const auto &fill : m_targets) {
        if (!fill)
            continue;
        // Comes before the layer check, so the fill keeps its fit even when no simulation layer is
        // active.
        fill->storeTransform();
        if (!simulation)
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(fill->parentElement());
        // The parent stroke's own id takes precedence; the associated id serves only a fill whose
        // parent is no stroke.
        const ElementId strokeId = stroke ? stroke->id() : fill->associatedStrokeId();
        simulation->storeComponentTransform(
            materialKeyOf(*fill), int(strokeId), fill->anchor(), fill->scale(), fill->position(), fill->angle());
    }

    // Each fill's step goes from its placement at the start to the one the drag left; pushing it applies
    // what is already there.
    for (const auto &[target, command] : std::exchange(m_groupEdits, {})) {
        // The weak pointer lets a fill that was destroyed during the drag drop out instead of
        // being kept alive by the record.
        const std::shared_ptr<SimulationComponent> fill = target.lock();
        if (!fill || !_scene)
            continue;
        command->newState() = EditSpriteCommand::SpriteState(fill.get());
        _scene->undoStack()->push(command);
    }
    // Follows the pushes above, so that the group's commands land in the same undo step.
    if (_scene)
        _scene->undoStack()->endMacro();
    setActive(true, true);
    emit transformManipInteractionFinished();
}

} // namespace LibVellox
