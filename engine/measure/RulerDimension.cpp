#include "measure/RulerDimension.h"

#include "commands/ElementGeometryCommand.h"
#include "gpu/GpuDevice.h"
#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "input/LongTapEvent.h"
#include "measure/RulerDimensionControlPoint.h"
#include "primitives/BasicTextVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>

namespace LibVellox {

namespace {

// Handle images in the texture registry.
constexpr std::int32_t arrowHandleImage = 115;
constexpr std::int32_t noArrowHandleImage = 116;
constexpr std::int32_t circleHandleImage = 117;

// The handles' places among the ruler's children.
constexpr unsigned startHandleIndex = 0;
constexpr unsigned endHandleIndex = 1;
constexpr unsigned midHandleIndex = 2;

// The GPU device's content scale before the host sets it.
constexpr float defaultContentScale = 2.0f;
constexpr int labelTextSize = 12;
constexpr int labelTextDpi = 300;
// Where the label sits on the middle handle, in the handle's coordinates.
const Vector2 labelOffset { 0.0f, -2.0f };
// The label has its full size on a ruler this long on screen, in points, and shrinks with a shorter one
// down to the smallest scale.
constexpr float fullLabelScreenLength = 160.0f;
constexpr float smallestLabelScale = 0.75f;
// A ruler shorter than this on screen turns compact, with all its siblings.
constexpr float compactScreenLength = 45.0f;
// Drags of this much or less along both axes are not recorded as an undo step.
constexpr float recordedDragThreshold = 2.0f;
// The middle handle's box reaches this far across the segment, before the widening below.
constexpr float labelBoxMargin = 50.0f;
constexpr float labelBoxWidening = 1.5f;

constexpr Sprite::Color midHandleColor { 255, 255, 255, 255 };
// The label's plate keeps this many points of room between itself and the line.
constexpr float labelGapPoints = 6.0f;
// The middle handle is scaled so that two of its image pixels make one point on screen.
constexpr float plateUnitsPerPoint = 2.0f;
// The line: a bright core over a darker outline, half widths in points.
constexpr int splineMeshing = 2;
constexpr float lineRadius = 1.0f;
constexpr float lineOutlineRadius = 2.0f;
constexpr PackedColor lineColor = packColor(255, 176, 0, 255);
constexpr PackedColor lineOutlineColor = packColor(40, 28, 0, 200);

float deviceContentScale()
{
    return gpuDevice ? gpuDevice->contentScaleFactor : defaultContentScale;
}

float directionOf(const Vector2 &start, const Vector2 &end)
{
    return std::atan2(end.y - start.y, end.x - start.x);
}

// The opposite direction, formed in double precision and not wrapped back into (-pi, pi].
float reversed(float angle)
{
    return float(double(angle) + std::numbers::pi);
}

} // namespace

RulerDimension::RulerDimension()
{
    fetchTextures();
}

RulerDimension::RulerDimension(const Vector2 &startPoint, const Vector2 &endPoint)
    : m_startPoint(startPoint)
    , m_endPoint(endPoint)
{
}

RulerDimension::~RulerDimension() = default;

int RulerDimension::type() const
{
    return ElementType::RulerDimension;
}

bool RulerDimension::isPersistent() const
{
    return true;
}

void RulerDimension::fetchTextures()
{
    const TextureRegistry &registry = TextureRegistry::getInstance();
    m_arrowTexture = registry.getTexture(arrowHandleImage, 0);
    m_noArrowTexture = registry.getTexture(noArrowHandleImage, 0);
    m_circleTexture = registry.getTexture(circleHandleImage, 0);
}

void RulerDimension::initialize()
{
    fetchTextures();
    const float angle = directionOf(m_startPoint, m_endPoint);
    m_distance = Vector2::distance(m_startPoint, m_endPoint) / deviceContentScale();

    m_startHandle = makeHandle(startHandleIndex);
    m_startHandle->setAngleIfChanged(angle);
    m_endHandle = makeHandle(endHandleIndex);
    m_endHandle->setAngleIfChanged(reversed(angle));
    makeMidHandle(midHandleIndex);
    makeLabel();

    m_angle = angle;
    connectHandles();
}

std::shared_ptr<RulerDimensionControlPoint> RulerDimension::makeHandle(unsigned index)
{
    auto handle = std::make_shared<RulerDimensionControlPoint>(0);
    insertChildAt(handle, index);
    return handle;
}

void RulerDimension::makeMidHandle(unsigned index)
{
    const std::shared_ptr<RulerDimensionControlPoint> middle = makeHandle(index);
    middle->setPositionIfMoved((m_startPoint + m_endPoint) / 2.0f);
    middle->setTexture(m_circleTexture);
    takeMidHandle(middle);
}

void RulerDimension::makeLabel()
{
    m_label = std::make_shared<BasicTextVersioned>(
        std::string(), int(float(labelTextSize) * deviceContentScale()), labelTextDpi);
    m_label->setAnchor(Vector2(0.0f, 0.0f));
    m_label->setAngle(0.0f);
    m_label->setInheritParentTransform(true);
    m_label->setColor(QColor(Qt::black));
    m_label->setParentElement(std::weak_ptr<SceneElement>(m_midHandle), true);
}

void RulerDimension::takeMidHandle(const std::shared_ptr<ControlPointVersioned> &handle)
{
    m_midHandle = handle;
    if (m_midHandle)
        m_midHandle->allowMagnifier = false;
}

void RulerDimension::setStartHandle(const std::shared_ptr<RulerDimensionControlPoint> &handle)
{
    m_startHandle = handle;
}

void RulerDimension::setEndHandle(const std::shared_ptr<RulerDimensionControlPoint> &handle)
{
    m_endHandle = handle;
}

void RulerDimension::setMidHandle(const std::shared_ptr<ControlPointVersioned> &handle)
{
    takeMidHandle(handle);
}

void RulerDimension::connectHandles()
{
    for (ControlPointVersioned *handle : { static_cast<ControlPointVersioned *>(m_startHandle.get()),
             static_cast<ControlPointVersioned *>(m_endHandle.get()), m_midHandle.get() }) {
        if (handle) {
            connect(handle, &ControlPointBase::controlPointMoveFinished, this, &RulerDimension::onHandleMoveFinished,
                Qt::QueuedConnection);
        }
    }
    if (m_midHandle) {
        connect(m_midHandle.get(), &ControlPointBase::controlPointLongPressed, this,
            &RulerDimension::onMidHandleLongPressed, Qt::QueuedConnection);
    }
}

BoundingBox RulerDimension::bounds()
{
    BoundingBox box;
    box.valid = false;
    if (!m_startHandle || !m_endHandle)
        return box;
    const Vector2 start = m_startHandle->position();
    const Vector2 end = m_endHandle->position();
    box.center = (start + end) / 2.0f;
    const Vector2 half = (end - start) / 2.0f;
    box.offset = Vector2(std::fabs(half.x), std::fabs(half.y));
    return box;
}

void RulerDimension::invalidateGeometry() { }

void RulerDimension::Prepare(const std::shared_ptr<RenderPanel> &) { }

void RulerDimension::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint)
{
    if (controlPoint)
        m_dragStartPosition = controlPoint->position();
}

void RulerDimension::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (!controlPoint)
        return;
    if (controlPoint != m_midHandle) {
        if (!m_startHandle || !m_endHandle)
            return;
        const Vector2 oldMiddle = (m_startPoint + m_endPoint) / 2.0f;
        m_startPoint = m_startHandle->position();
        m_endPoint = m_endHandle->position();
        // The label keeps its place relative to the middle of the segment.
        if (m_midHandle)
            m_midHandle->setPositionIfMoved(m_midHandle->position() + (m_startPoint + m_endPoint) / 2.0f - oldMiddle);
        m_distance = std::fabs(Vector2::distance(m_startPoint, m_endPoint) / deviceContentScale());
        m_angle = directionOf(m_startPoint, m_endPoint);
        m_startHandle->setAngleIfChanged(m_angle);
        m_endHandle->setAngleIfChanged(reversed(m_angle));
        updateLabel();
        return;
    }

    const BoundingBox box = bounds();
    Vector2 half = box.offset
        + Vector2(std::fabs(labelBoxMargin * std::sin(m_angle)), std::fabs(labelBoxMargin * std::cos(m_angle)));
    half *= labelBoxWidening;
    const Vector2 low = box.center - half;
    const Vector2 high = box.center + half;
    Vector2 clamped = position;
    if (low.x > clamped.x)
        clamped.x = low.x;
    else if (clamped.x > high.x)
        clamped.x = high.x;
    if (low.y > clamped.y)
        clamped.y = low.y;
    else if (clamped.y > high.y)
        clamped.y = high.y;
    m_midHandle->setPositionIfMoved(clamped);
}

void RulerDimension::updateLabel()
{
    if (m_label) {
        const float factor = scene() ? scene()->contentScaleFactor() : 1.0f;
        const float value = factor * m_distance * deviceContentScale();
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text.setf(std::ios::fixed, std::ios::floatfield);
        text.precision(1);
        // The unit goes with the figure: millimetres once the scene's scale is calibrated, the photo's
        // pixels before (an uncalibrated scene measures at the factor 1).
        text << value << (factor != 1.0f ? " mm" : " px");
        m_label->setText(text.str(), int(m_label->textSize()), int(m_label->textDPI()));
    }
    m_needsUpdate = false;
}

bool RulerDimension::hasCompactSibling() const
{
    const std::shared_ptr<SceneElement> parent = parentElement();
    if (!parent)
        return false;
    for (const std::shared_ptr<SceneElement> &child : parent->children()) {
        if (!child || child.get() == this || child->type() != ElementType::RulerDimension)
            continue;
        const auto *sibling = qobject_cast<const RulerDimension *>(child.get());
        if (sibling && sibling->m_compact)
            return true;
    }
    return false;
}

void RulerDimension::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    const float zoom = panel ? panel->markZoom() : 1.0f;
    const float contentScale = drawContext ? drawContext->contentScaleFactor : deviceContentScale();

    // The label and its plate shrink with the ruler on screen, down to a size still read at a glance: at
    // a fitted view a ruler over a tooth is short, and a full-sized plate hid the lip and the teeth
    // around it. Measured on screen, so the photo's own size plays no part.
    m_distance = Vector2::distance(m_startPoint, m_endPoint) / contentScale;
    const float screenLength = m_distance / zoom;
    const float labelScale = std::isfinite(screenLength)
        ? std::clamp(screenLength / fullLabelScreenLength, smallestLabelScale, 1.0f)
        : 1.0f;
    if (m_midHandle)
        m_midHandle->setUniformScale(0.5f * contentScale * zoom * labelScale);
    if (m_startHandle)
        m_startHandle->setUniformScale(zoom);
    if (m_endHandle)
        m_endHandle->setUniformScale(zoom);
    if (m_label) {
        m_label->setUniformScale(1.0f / (0.5f * contentScale));
        if (m_label->textSize() != std::uint32_t(labelTextSize))
            m_label->setText(std::string(m_label->text()), labelTextSize, int(m_label->textDPI()));
    }

    if (m_needsUpdate)
        updateLabel();
    // A NaN quotient compares false: such a ruler is not compact.
    m_compact = m_distance / zoom < compactScreenLength;

    applyLook(m_compact || hasCompactSibling() ? Look::Compact : Look::Normal);
    if (m_label)
        m_label->setPosition(labelOffset);
    placeLabelPlate();
    updateLine(panel, drawContext);
}

Vector2 RulerDimension::labelSide() const
{
    const Vector2 d = m_endPoint - m_startPoint;
    const float length = d.length();
    if (!(length > 1e-6f))
        return Vector2(0.0f, -1.0f);
    Vector2 normal(-d.y / length, d.x / length);
    // Scene y grows downwards: the plate goes above the line, or to the right of an upright one.
    if (normal.y > 1e-6f || (std::fabs(normal.y) <= 1e-6f && normal.x < 0.0f))
        normal = normal * -1.0f;
    return normal;
}

void RulerDimension::placeLabelPlate()
{
    if (!m_midHandle || m_midHandle->Height == 0)
        return;
    const Vector2 side = labelSide();
    const float across = std::fabs(side.x) * float(m_midHandle->Width) / 2.0f
        + std::fabs(side.y) * float(m_midHandle->Height) / 2.0f
        + (labelGapPoints + lineOutlineRadius) * plateUnitsPerPoint;
    // The handle's image is centred on its position minus its scaled anchor.
    const Vector2 anchor = side * -across;
    if (Vector2::almostEqual(anchor, m_midHandle->anchor()))
        return;
    const bool wasClean = m_midHandle->isClean();
    const Vector2 position = m_midHandle->position();
    m_midHandle->setAnchor(anchor);
    m_midHandle->setPositionIfMoved(position);
    if (wasClean)
        m_midHandle->clearDirty();
}

void RulerDimension::updateLine(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    const auto makeLine = [this](float radius, PackedColor color) {
        auto stroke = std::make_shared<Stroke>(splineMeshing);
        stroke->addPoint(m_startPoint);
        stroke->addPoint(m_endPoint);
        stroke->setSizeMode(Stroke::ScreenSize);
        stroke->setBrushRadius(radius);
        stroke->setBrushColor(color);
        stroke->setSelectable(false, false);
        stroke->setInheritParentTransform(true);
        // Owned, not a child: the line is drawn by the ruler and never saved.
        stroke->setParentElement(weak_from_this(), false);
        return stroke;
    };
    if (!m_line) {
        m_lineOutline = makeLine(lineOutlineRadius, lineOutlineColor);
        m_line = makeLine(lineRadius, lineColor);
    }
    const std::shared_ptr<RenderPanel> mutablePanel = std::const_pointer_cast<RenderPanel>(panel);
    for (const std::shared_ptr<Stroke> &stroke : { m_lineOutline, m_line }) {
        stroke->setPoint(0, m_startPoint);
        stroke->setPoint(1, m_endPoint);
        stroke->updateTransform();
        stroke->Update(panel, drawContext);
        stroke->Prepare(mutablePanel);
    }
}

void RulerDimension::Render(RenderBuffer *target)
{
    for (const std::shared_ptr<Stroke> &stroke : { m_lineOutline, m_line }) {
        if (stroke) {
            stroke->updateTransform();
            stroke->Render(target);
        }
    }
    SceneElement::Render(target);
}

void RulerDimension::applyLook(Look look)
{
    if (look == m_appliedLook || !m_startHandle || !m_endHandle)
        return;
    m_appliedLook = look;
    const bool compact = look == Look::Compact;

    // The label stays on its plate in both looks: dark text on the light plate beside the line.
    if (m_label) {
        m_label->setColor(QColor(Qt::black));
        m_label->setActive(true, false);
    }
    if (m_midHandle)
        m_midHandle->setColor(midHandleColor, false);

    const std::shared_ptr<Texture2D> &texture = compact ? m_noArrowTexture : m_arrowTexture;
    const Vector2 anchor(texture ? -0.5f * float(texture->width) : 0.0f, 0.0f);
    const float angle = directionOf(m_startPoint, m_endPoint);
    const std::pair<RulerDimensionControlPoint *, Vector2> ends[]
        = { { m_startHandle.get(), m_startPoint }, { m_endHandle.get(), m_endPoint } };
    for (const auto &[handle, point] : ends) {
        const bool wasClean = handle->isClean();
        handle->setTexture(texture);
        handle->setAnchor(anchor);
        handle->setPositionIfMoved(point);
        handle->setAngleIfChanged(handle == m_startHandle.get() ? angle : reversed(angle));
        if (wasClean)
            handle->clearDirty();
    }
}

void RulerDimension::onHandleMoveFinished()
{
    // A ruler taken out of its scene (its creation undone) records nothing any more.
    Scene *owner = scene();
    if (!owner)
        return;
    auto *handle = qobject_cast<ControlPointVersioned *>(sender());
    if (!handle || handle->parentElement().get() != this)
        return;
    const SceneLock lock(owner->weak_from_this());
    const Vector2 delta = handle->position() - m_dragStartPosition;
    if (!(std::fabs(delta.x) > recordedDragThreshold || std::fabs(delta.y) > recordedDragThreshold))
        return;
    const auto moved = std::static_pointer_cast<ControlPointVersioned>(handle->shared_from_this());
    auto command = std::make_shared<ChildElementGeometryCommand>(owner, moved, shared_from_this(), delta);
    // Already applied by the drag: step back, so that the push's redo applies it once more.
    command->undo();
    owner->undoStack()->push(command);
}

void RulerDimension::longTapped(Scene &scene)
{
    emit scene.dimensionLongTapped(this);
}

void RulerDimension::onMidHandleLongPressed()
{
    Scene *owner = scene();
    if (!owner)
        return;
    auto *event = new LongTapEvent;
    event->setElement(weak_from_this());
    QCoreApplication::postEvent(owner, event, Qt::NormalEventPriority);
}

} // namespace LibVellox
