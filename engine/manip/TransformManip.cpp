/*
 * Shows a frame around a group of elements and turns drags of its handles into one shared affine
 * transform. A handle move reshapes the path; frameChange then compares three corners with those
 * stored at layout, and applyFrameDelta gives the targets just the part that m_liveTransform has
 * not counted yet. When the drag ends, commitTransform does the same against m_committedTransform
 * and records that part as an undoable command. Both matrices and both angles count from the last
 * layout, so a new layout has to reset them together.
 */
#include "manip/TransformManip.h"

#include "base/PackedColor.h"
#include "commands/TransformManipCommand.h"
#include "gpu/TextureRegistry.h"
#include "input/InputHost.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoStack.h"

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

constexpr int polylineMeshing = 0;
constexpr PackedColor frameColor = packColor(0x67, 0xFD, 0xF7, 0x80);
constexpr float frameRadius = 2.0f;
constexpr int scaleHandleImage = 112;
constexpr int rotateHandleImage = 109;
constexpr int moveHandleImage = 108;
constexpr int handleCount = 10;
// Logical pixels between the frame and the rotate and move handles, and below it to the button.
constexpr float handleDistance = 40.0f;
constexpr float buttonDistance = 36.0f;

Vector2 midpoint(const Vector2 &a, const Vector2 &b)
{
    return (a + b) * 0.5f;
}

} // namespace

TransformManip::TransformManip(const std::vector<std::shared_ptr<SceneElement>> &targets, InputHost *host)
    : Stroke(polylineMeshing)
    , m_targets(targets)
    , m_host(host)
{
    setSizeMode(ScreenSize);
    setBrushColor(frameColor);
    setBrushRadius(frameRadius);
    setSelectable(false, true);
    setVisible(false);
}

TransformManip::~TransformManip() = default;

int TransformManip::type() const
{
    return ElementType::TransformManip;
}

bool TransformManip::isPersistent() const
{
    return false;
}

std::shared_ptr<DrawContext> TransformManip::drawContext() const
{
    return m_host ? m_host->drawContext().lock() : nullptr;
}

// Has to run once before any drag; Update calls it if nothing else has. A second run would append
// ten more handles, and layoutHandles places none unless there are exactly handleCount.
void TransformManip::initialize()
{
    Stroke::initialize();
    BoundingBox box;
    for (const auto &target : m_targets) {
        if (!target)
            continue;
        target->initialize();
        box.unite(target->bounds());
    }
    beginPathEdit();
    // Placeholder corners: layoutFrame only overwrites points through setPoint, so five must exist
    // by then.
    for (const Vector2 &point : { Vector2(0, 0), Vector2(40, 0), Vector2(40, 40), Vector2(0, 40), Vector2(0, 0) })
        addPoint(point);
    endPathEdit();
    m_path.setClosed(true);
    layoutFrame(box);
    updateTransform();

    for (int i = 0; i < handleCount; ++i) {
        auto handle = std::make_shared<ControlPointVersioned>(i);
        handle->setColor(Sprite::opaqueWhiteColor, false);
        const int image = i == rotateHandle ? rotateHandleImage : i == moveHandle ? moveHandleImage : scaleHandleImage;
        handle->setTexture(TextureRegistry::getInstance().getTexture(image, 0));
        handle->setInheritParentTransform(false);
        handle->setParentElement(this, true);
        handle->setVisible(false);
        handle->setDrawSpace(1);
        // The flag is read just here, so setScaleHandlesAllowMagnifier has to be called before
        // initialize.
        handle->allowMagnifier = i < rotateHandle && m_scaleHandlesAllowMagnifier;
        connect(handle.get(), &ControlPointVersioned::controlPointMoveFinished, this,
            &TransformManip::onHandleMoveFinished);
        // A cancelled drag keeps what it showed: it is recorded like a finished one.
        connect(handle.get(), &ControlPointVersioned::controlPointMoveCancelled, this,
            &TransformManip::onHandleMoveFinished);
        m_handles.push_back(std::move(handle));
    }

    m_acceptButton = std::make_shared<ManipButton>(0);
    m_acceptButton->setToggleButton(false);
    m_acceptButton->setInheritParentTransform(false);
    m_acceptButton->setActive(false, true);
    addChild(m_acceptButton);
    m_acceptButton->setStateTexture(0, QStringLiteral(":/Manip/acceptButtonNormal.png"));
    m_acceptButton->setStateTexture(1, QStringLiteral(":/Manip/acceptButtonPressed.png"));
    connect(m_acceptButton.get(), &ManipButton::pressed, this, &TransformManip::accepted);

    setSelectable(false, true);
    updateHandles();
    updateTransform();
    invalidateGeometry();
    m_initialised = true;
}

void TransformManip::setAcceptButtonShown(bool shown)
{
    m_acceptButtonShown = shown;
    bumpTransformRevision();
}

bool TransformManip::containsElement(const std::shared_ptr<SceneElement> &element) const
{
    return std::find(m_targets.begin(), m_targets.end(), element) != m_targets.end();
}

BoundingBox TransformManip::targetBounds() const
{
    BoundingBox box;
    for (const auto &target : m_targets) {
        if (target)
            box.unite(target->bounds());
    }
    return box;
}

// For centre (50, 30) and half extents (20, 10) the corners are (30, 20), (70, 20), (70, 40) and
// (30, 40). Three of them serve as reference because three corners fix an affine transform.
void TransformManip::layoutFrame(const BoundingBox &box)
{
    const Vector2 c = box.center;
    const Vector2 o = box.offset;
    beginPathEdit();
    setPoint(0, c - o);
    setPoint(1, c + Vector2(o.x, -o.y));
    setPoint(2, c + o);
    setPoint(3, c + Vector2(-o.x, o.y));
    setPoint(4, c - o);
    endPathEdit();
    m_referenceCorners = { m_path[0], m_path[1], m_path[2] };
    m_path.markDirty();
    bumpTransformRevision();
}

void TransformManip::refreshFromTargets()
{
    if (m_path.size() < 5)
        return;
    layoutFrame(targetBounds());
    // The new layout is the reference of every later change: what was counted before is done.
    m_liveTransform = Matrix3x3();
    m_committedTransform = Matrix3x3();
    m_angle = 0.0f;
    m_committedAngle = 0.0f;
    updateHandles();
    emit interactionUpdated();
}

// The path and both matrices take the same m, so frameChange still agrees with them afterwards.
// Without that, the next drag would hand m to the targets a second time.
void TransformManip::applyCommandTransform(const Matrix3x3 &m, float angleDelta)
{
    beginPathEdit();
    for (std::uint32_t i = 0; i < m_path.size(); ++i) {
        Vector2 p = m_path[i];
        p.transform(m);
        setPoint(i, p);
    }
    endPathEdit();
    m_path.markDirty();
    m_angle += angleDelta;
    m_committedAngle += angleDelta;
    m_liveTransform *= m;
    m_committedTransform *= m;
    updateHandles();
}

// This class's layoutHandles ignores the box and reads the path; an override gets a box with only
// the centre filled in.
void TransformManip::updateHandles()
{
    if (m_path.size() < 5)
        return;
    BoundingBox box;
    box.valid = true;
    box.center = midpoint(m_path[0], m_path[2]);
    layoutHandles(box);
}

void TransformManip::layoutHandles(const BoundingBox &)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    if (!panel || m_handles.size() != handleCount || m_path.size() < 5)
        return;
    // Turns logical pixels into scene units: with zoom 0.5 and content scale 2, 40 pixels become
    // 40 units.
    const float distance = handleDistance * panel->view.zoom * context->contentScaleFactor;
    for (int i = 0; i < handleCount; ++i) {
        const auto &handle = m_handles[std::size_t(i)];
        const std::uint32_t k = std::uint32_t(i / 2);
        if (i < rotateHandle && i % 2 == 0) {
            handle->setPositionIfMoved(m_path[k]);
        } else if (i < rotateHandle) {
            handle->setPositionIfMoved(midpoint(m_path[k], m_path[(k + 1) % 4]));
            handle->setActive(m_edgeHandlesVisible, true);
        } else {
            // The offset turns with the frame to (sin a, cos a) times distance. At angle 0 the
            // rotate handle sits above the top edge and the move handle below the bottom one.
            Vector2 v(0.0f, distance);
            v.transform(Matrix3x3::fromRotation(m_angle));
            handle->setPositionIfMoved(
                i == rotateHandle ? midpoint(m_path[0], m_path[1]) - v : midpoint(m_path[2], m_path[3]) + v);
        }
    }
}

void TransformManip::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    if (!m_initialised)
        initialize();
    Stroke::Update(panel, drawContext);
    if (m_acceptButton && panel && drawContext) {
        const BoundingBox box = bounds();
        const float distance = panel->view.zoom * buttonDistance * drawContext->contentScaleFactor;
        m_acceptButton->setPosition(box.center + box.offset + Vector2(0.0f, distance));
        m_acceptButton->setActive(m_acceptButtonShown, true);
    }
    updateHandles();
}

// onControlPointMoved measures its delta from m_lastHandlePosition, so this has to run before the
// first move of a drag.
void TransformManip::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint)
{
    if (!controlPoint)
        return;
    m_activeHandleIndex = controlPoint->userData;
    m_lastHandlePosition = controlPoint->position();
    updateHandles();
    setActive(false, true);
    emit interactionStarted();
}

void TransformManip::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (!controlPoint || m_path.size() < 5)
        return;
    const Vector2 delta = position - m_lastHandlePosition;
    const int index = controlPoint->userData;
    beginPathEdit();
    if (index == moveHandle) {
        for (std::uint32_t i = 0; i < m_path.size(); ++i)
            setPoint(i, m_path[i] + delta);
    } else if (index == rotateHandle) {
        const Vector2 q = midpoint(m_path[0], m_path[2]);
        const Vector2 w = q - position;
        // The angle comes from the line between handle and centre, not from delta, and reverses
        // the offset used in layoutHandles. A handle dragged to the left of the centre gives w =
        // (r, 0) and a = pi / 2, and the top edge turns left to meet it.
        const float a = std::atan2(w.x, w.y);
        const Matrix3x3 turn = Matrix3x3::fromRotation(a - m_angle);
        for (std::uint32_t i = 0; i < m_path.size(); ++i) {
            Vector2 offset = m_path[i] - q;
            offset.transform(turn);
            setPoint(i, q + offset);
        }
        m_angle = a;
    } else if (index >= 0 && index < rotateHandle) {
        scaleFrame(index, delta);
    }
    endPathEdit();
    m_path.markDirty();
    m_lastHandlePosition = position;
    applyFrameDelta();
    updateHandles();
    setActive(false, true);
    emit interactionUpdated();
}

// Corner handles move along the diagonal and so keep the proportions; edge handles stretch one
// direction. The opposite side stays put unless the handle's bit in symmetricHandles is set.
void TransformManip::scaleFrame(int index, const Vector2 &delta)
{
    Vector2 p[4] = { m_path[0], m_path[1], m_path[2], m_path[3] };
    const Vector2 q = midpoint(p[0], p[2]);
    const int k = index / 2;
    // Flipping bit 1 pairs 0 with 2 and 1 with 3, for corners and edges alike.
    const int opp = k ^ 2;
    const bool symmetric = (symmetricHandles >> index) & 1;
    if (index % 2 == 0) {
        const Vector2 a = projectOntoLine(p[k] + delta, p[k], q);
        const Vector2 b = symmetric ? projectOntoLine(p[opp] - delta, p[opp], q) : p[opp];
        int others[2];
        int n = 0;
        for (int j = 0; j < 4; ++j) {
            if (j != k && j != opp)
                others[n++] = j;
        }
        // The side corners are rebuilt twice, first for the opposite corner, then for the dragged
        // one. In the frame (0, 0), (40, 0), (40, 40), (0, 40), dragging handle 4 by (10, 0) gives
        // a = (45, 45), and corners 1 and 3 end at (45, 0) and (0, 45).
        p[opp] = b;
        for (const int j : others)
            p[j] = projectOntoLine(b, p[k], p[j]);
        p[k] = a;
        for (const int j : others)
            p[j] = projectOntoLine(a, b, p[j]);
    } else {
        const auto at = [&p](int i) -> Vector2 & { return p[(i + 4) % 4]; };
        const Vector2 m = midpoint(at(k), at(k + 1));
        const Vector2 a = projectOntoLine(m + delta, m, q);
        const Vector2 mo = midpoint(at(opp), at(opp + 1));
        const Vector2 b = symmetric ? projectOntoLine(mo - delta, mo, q) : mo;
        // Each corner slides along its own side, so movement parallel to the edge is dropped. In
        // the same frame, handle 3 dragged by (10, 5) gives a = (50, 20), and corners 1 and 2 move
        // to (50, 0) and (50, 40).
        at(opp) = projectOntoLine(b, at(opp), at(opp - 1));
        at(opp + 1) = projectOntoLine(b, at(opp + 1), at(k));
        at(k) = projectOntoLine(a, at(k), at(k - 1));
        at(k + 1) = projectOntoLine(a, at(k + 1), at(opp));
    }
    // A side of zero length has no direction to project onto: such a frame stays as it is.
    for (const Vector2 &corner : p) {
        if (!corner.isFinite())
            return;
    }
    for (std::uint32_t i = 0; i < 4; ++i)
        setPoint(i, p[i]);
    setPoint(4, p[0]);
}

bool TransformManip::frameChange(Matrix3x3 &change) const
{
    if (m_path.size() < 5)
        return false;
    change = Matrix3x3::fromTriangles(
        m_referenceCorners[0], m_referenceCorners[1], m_referenceCorners[2], m_path[0], m_path[1], m_path[2]);
    // A collapsed reference makes the fit non-finite and a collapsed current frame makes it
    // singular; both are refused. The inverse is tested too, because relative multiplies by it
    // once the change has been stored.
    return change.isInvertible() && change.inverse().isInvertible();
}

void TransformManip::applyFrameDelta()
{
    Matrix3x3 change;
    if (!frameChange(change))
        return;
    // The part the targets have not had yet. A frame widened from 40 to 50 and then to 60 has a
    // change of 1.5, of which 1.25 was already applied, so the increment is 1.2.
    const Matrix3x3 increment = Matrix3x3::relative(change, m_liveTransform);
    m_liveTransform = change;
    for (const auto &target : m_targets) {
        if (!target)
            continue;
        if (const auto stroke = std::dynamic_pointer_cast<Stroke>(target)) {
            stroke->applyTransform(increment);
            continue;
        }
        // Other elements hold angle, scale and position instead of points, so the increment is
        // appended to their placement and the three are read back.
        Matrix3x3 placement = Matrix3x3::fromPlacement(target->angle(), target->scale(), target->position());
        placement *= increment;
        target->setPosition(placement.translation());
        target->setAngle(placement.angle());
        target->setScale(placement.scale());
        target->updateTransform();
    }
}

void TransformManip::onHandleMoveFinished()
{
    setActive(true, true);
    applyFrameDelta();
    updateHandles();
    commitTransform();
    setActive(true, true);
    emit interactionFinished();
}

void TransformManip::commitTransform()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    const std::shared_ptr<Scene> scene = panel ? panel->scene.sharedScene() : nullptr;
    Matrix3x3 change;
    // On this return m_committedTransform is left alone, so the change stays pending for a later
    // commit.
    if (!scene || !frameChange(change))
        return;
    const Matrix3x3 increment = Matrix3x3::relative(change, m_committedTransform);
    m_committedTransform = change;
    std::vector<ElementId> ids;
    for (const auto &target : m_targets) {
        if (target)
            ids.push_back(target->elementId());
    }
    auto command
        = std::make_shared<TransformManipCommand>(scene, ids, int(elementId()), increment, m_angle - m_committedAngle);
    // The targets already carry this increment from the live drag; undoing takes it out again
    // before the command goes onto the stack.
    command->undo();
    {
        const SceneLock lock{std::weak_ptr<Scene>(scene)};
        scene->undoStack()->push(command);
    }
    // applyCommandTransform shifts both angles by the same amount and so keeps their difference;
    // this line closes it once the turn is recorded.
    m_committedAngle = m_angle;
}

} // namespace LibVellox
