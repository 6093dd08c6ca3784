/*
 * Draws a dashed rectangle that is stretched, turned and moved by handles, and labels it with its
 * width as a percentage of its height. The element's position and angle and the two side lengths
 * in m_handleDists are the source of truth; corner points, handles and label are derived from
 * them. A handle drag writes those values first and then lays out the derived parts again. The
 * label is only marked dirty at that point, and its text is renewed in the next Update. Each drag
 * is bracketed by a snapshot of the placement, which goes to the undo command.
 */
#include "guides/ProportionMeasurmentCaliper.h"

#include "gpu/TextureRegistry.h"
#include "guides/CaliperPlacementCommand.h"
#include "guides/GuideStyle.h"
#include "guides/PlacementDrag.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace LibVellox {

namespace {

constexpr float pi = 3.1415927f;
constexpr float halfPi = pi / 2.0f;
// Compared as a double: a float angle of exactly halfPi is about 1.57079637, slightly more than
// this, and so counts as past a quarter.
constexpr double quarterTurn = 1.5707963267948966;
constexpr int rectangleMeshing = 1;
constexpr int splineMeshing = 2;
constexpr int sceneSpace = 1;
constexpr int labelDPI = 300;
constexpr float labelTextSizeAtScaleOne = 6.0f;
// The text size of the empty label shown while the proportion cannot be computed.
constexpr int emptyLabelTextSize = 12;
constexpr float labelGap = 4.0f;
constexpr float newSide = 300.0f;

// The direction in which side handle i points out of a caliper turned by angle.
float sideDirection(int i, float angle)
{
    // At angle 0 and with y growing downwards, handles 0 to 3 point left, up, right and down. Even
    // handles therefore lie on the width axis and odd ones on the height axis, which the i % 2
    // lookups in m_handleDists depend on.
    return (angle + (i % 2 == 1 ? halfPi : 0.0f)) + (i < 2 ? -pi : 0.0f);
}

Vector2 unitAt(float angle)
{
    return Vector2(std::cos(angle), std::sin(angle));
}

// A percentage rounded half away from zero; 0 for a quotient that is no finite number, and held within
// the range of int.
int percentOf(float quotient)
{
    const double percent = std::round(double(quotient) * 100.0);
    if (!std::isfinite(percent))
        return 0;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    // A quotient of 1.125 gives 112.5 and so 113.
    return int(std::clamp(percent, double(INT_MIN), double(INT_MAX)));
}

} // namespace

ProportionMeasurmentCaliper::ProportionMeasurmentCaliper(float contentScaleFactor)
    : Stroke(rectangleMeshing)
{
    m_contentScaleFactor = contentScaleFactor;
    setSizeMode(ScreenSize);
    setBrushColor(guideLineColor);
    setBrushRadius(2.0f);
    setBrushLineStyle(Dashed);
    m_currentAspect = 100;
    // Index 0 is the width and index 1 the height, both as full lengths and not as distances from
    // the centre.
    m_handleDists.push_back(newSide);
    m_handleDists.push_back(newSide);
    addPoint(Vector2(-newSide / 2.0f, -newSide / 2.0f));
    addPoint(Vector2(newSide / 2.0f, newSide / 2.0f));
    setSelectable(false, true);
    m_labelDirty = false;
}

ProportionMeasurmentCaliper::ProportionMeasurmentCaliper()
    : Stroke(splineMeshing)
{
}

ProportionMeasurmentCaliper::~ProportionMeasurmentCaliper() = default;

int ProportionMeasurmentCaliper::type() const
{
    return ElementType::ProportionMeasurmentCaliper;
}

bool ProportionMeasurmentCaliper::isPersistent() const
{
    return true;
}

// The two points are opposite corners set by placeCorners, so they must not be tied to handles as
// the base stroke would do it.
void ProportionMeasurmentCaliper::syncControlPoint(int) { }

void ProportionMeasurmentCaliper::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &) { }

// Needs both side lengths in m_handleDists. The corners are set first, since the label and the
// move handle are placed from the bounds.
void ProportionMeasurmentCaliper::initialize()
{
    Stroke::initialize();
    placeCorners();
    createLabel();
    createHandles();
    invalidateGeometry();
}

// Truncates: a factor of 1.75 gives 10.5 and so 10. A NaN, zero or negative factor gives 0.
int ProportionMeasurmentCaliper::labelTextSize() const
{
    const double size = double(m_contentScaleFactor) * double(labelTextSizeAtScaleOne);
    if (!(size > 0.0))
        return 0;
    return size >= double(INT_MAX) ? INT_MAX : int(size);
}

void ProportionMeasurmentCaliper::placeCorners()
{
    const float w = m_handleDists[0];
    const float h = m_handleDists[1];
    setPoint(0, Vector2(-w / 2.0f, -h / 2.0f));
    setPoint(1, Vector2(w / 2.0f, h / 2.0f));
}

void ProportionMeasurmentCaliper::createLabel()
{
    m_ratioLabel = std::make_shared<BasicTextVersioned>("80%", labelTextSize(), labelDPI);
    m_ratioLabel->setParentElement(this, true);
    m_ratioLabel->setDrawSpace(sceneSpace);
    m_ratioLabel->setUniformScale(1.0f);
    m_ratioLabel->setInheritParentTransform(true);
    m_ratioLabel->setPosition(Vector2(0.0f, m_contentScaleFactor * -labelGap - bounds().offset.y));
    // The text and place set here are provisional; the first Update with the label marked dirty
    // replaces them.
    m_labelDirty = true;
}

void ProportionMeasurmentCaliper::createHandles()
{
    const TextureRegistry &registry = TextureRegistry::getInstance();
    m_sideHandleTexture = registry.getTexture(sideHandleImageGroup, 0);
    m_moveHandleTexture = registry.getTexture(moveHandleImageGroup, 0);

    if (m_sideHandles.empty()) {
        for (int i = 0; i < sideHandleCount; ++i) {
            auto handle = std::make_shared<ControlPointVersioned>(i);
            handle->setParentElement(this, true);
            handle->setTexture(m_sideHandleTexture);
            handle->setDrawSpace(sceneSpace);
            handle->setUniformScale(1.0f);
            handle->setInheritParentTransform(false);
            handle->allowMagnifier = true;
            recordDragsOf(*handle);
            m_sideHandles.push_back(handle);
        }
    }
    // The side handles must be in place before the move handle is made, since its position comes
    // from their midpoint.
    layoutHandles();

    // Its number is one past the last side handle, which is how onControlPointMoved recognises it.
    m_moveHandle = std::make_shared<ControlPointVersioned>(std::int32_t(m_sideHandles.size()));
    m_moveHandle->setColor(Sprite::opaqueWhiteColor, false);
    m_moveHandle->setTexture(m_moveHandleTexture);
    m_moveHandle->setParentElement(this, true);
    m_moveHandle->setInheritParentTransform(false);
    placeMoveHandle(sideHandleMidpoint());
    m_moveHandle->setUniformScale(1.0f);
    m_moveHandle->allowMagnifier = false;
    m_moveHandle->setDrawSpace(sceneSpace);
    recordDragsOf(*m_moveHandle);
}

void ProportionMeasurmentCaliper::recordDragsOf(ControlPointVersioned &handle)
{
    connect(&handle, &ControlPointVersioned::controlPointMoveStarted, this,
        [this] { m_dragStartPlacement = placement(); });
    // A cancelled drag keeps what it moved, as a finished one does.
    connect(&handle, &ControlPointVersioned::controlPointMoveFinished, this,
        &ProportionMeasurmentCaliper::recordHandleDrag);
    connect(&handle, &ControlPointVersioned::controlPointMoveCancelled, this,
        &ProportionMeasurmentCaliper::recordHandleDrag);
}

void ProportionMeasurmentCaliper::recordHandleDrag()
{
    recordPlacementDrag<CaliperPlacementCommand>(*this, m_dragStartPlacement);
}

ProportionMeasurmentCaliper::Placement ProportionMeasurmentCaliper::placement() const
{
    return { SceneElement::position(), angle(), m_handleDists };
}

void ProportionMeasurmentCaliper::setPlacement(const Placement &placed)
{
    // A snapshot with another number of sides is ignored as a whole, so nothing is half restored.
    if (placed.handleDists.size() != m_handleDists.size())
        return;
    m_handleDists = placed.handleDists;
    // Angle and position come before the layout, which reads both from the element. Before the
    // handles exist, only these values are set, and initialize builds the children from them.
    setAngle(placed.angle);
    setPosition(placed.centre);
    if (m_sideHandles.size() == std::size_t(sideHandleCount) && m_moveHandle) {
        layoutHandles();
        placeCorners();
        placeMoveHandle(placed.centre);
    }
    m_labelDirty = true;
    invalidateGeometry();
}

Vector2 ProportionMeasurmentCaliper::sideHandleMidpoint() const
{
    return (m_sideHandles[0]->position() + m_sideHandles[2]->position()) * 0.5f;
}

void ProportionMeasurmentCaliper::placeMoveHandle(const Vector2 &centre)
{
    // Read from the world box, so the corners have to be up to date when this is called.
    const float halfHeight = worldBounds().offset.y;
    m_moveHandle->setPositionIfMoved(centre + Vector2(0.0f, halfHeight + moveHandleDrop));
    m_moveHandleLastPos = m_moveHandle->position();
}

void ProportionMeasurmentCaliper::layoutHandles()
{
    const Vector2 centre = SceneElement::position();
    const float angle = SceneElement::angle();
    for (int i = 0; i < sideHandleCount && std::size_t(i) < m_sideHandles.size(); ++i) {
        const float direction = sideDirection(i, angle);
        const float distance = m_handleDists[std::size_t(i % 2)];
        // Half the side length, as the centre lies midway: a width of 300 puts handles 0 and 2 at
        // 150 on either side.
        m_sideHandles[std::size_t(i)]->setPositionIfMoved(centre + unitAt(direction) * distance / 2.0f);
        m_sideHandles[std::size_t(i)]->setAngleIfChanged(direction);
        m_labelDirty = true;
    }
}

void ProportionMeasurmentCaliper::refreshLabel()
{
    const BoundingBox world = worldBounds();
    const int percent = percentOf(world.offset.x / world.offset.y);
    m_currentAspect = percent;
    // With no usable percentage the text is emptied and m_labelDirty stays set, so the next Update
    // tries again.
    if (percent < 1) {
        m_ratioLabel->setText(std::string(), emptyLabelTextSize, labelDPI);
    } else {
        m_ratioLabel->setText(std::to_string(percent) + "%", labelTextSize(), labelDPI);
        m_labelDirty = false;
    }

    const float h = m_handleDists[1];
    m_ratioLabel->setPosition(Vector2(0.0f, -0.5f * h));
    const float angle = SceneElement::angle();
    // The label turns with the caliper, so its own half turn is added to the caliper's angle: at
    // 2.0 it ends up at about -1.14, back within a quarter turn.
    if (std::fabs(double(angle)) > quarterTurn) {
        // Turned past a quarter: the label turns back and moves to the opposite edge, so that it never
        // reads upside down.
        m_ratioLabel->setAngle(angle >= 0.0f ? -pi : pi);
        m_ratioLabel->setPosition(Vector2(0.0f, 0.5f * h));
    } else {
        m_ratioLabel->setAngle(0.0f);
    }
}

void ProportionMeasurmentCaliper::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (!controlPoint || m_sideHandles.size() != std::size_t(sideHandleCount) || !m_moveHandle)
        return;
    const std::int32_t index = controlPoint->userData;

    if (index >= 0 && index < sideHandleCount) {
        // Pairs 0 with 2 and 1 with 3. The opposite handle stays put while the dragged one sets
        // length, angle and centre: on a 300 square at the origin, dragging handle 2 to (250, 0)
        // gives a span of 400, a centre of (50, 0) and an angle of 0.
        const std::int32_t opposite = (index & 3) ^ 2;
        const Vector2 fixed = m_sideHandles[std::size_t(opposite)]->position();
        Vector2 span = position - fixed;
        const Vector2 centre = (position + fixed) * 0.5f;
        // Makes the span run from the lower-numbered handle to the higher one whichever end is
        // dragged; otherwise the caliper would flip by half a turn.
        if (index < opposite)
            span = span * -1.0f;
        float angle = std::atan2(span.y, span.x);
        // The line from handle 1 to 3 runs a quarter turn ahead of the caliper's angle.
        if (index % 2 == 1)
            angle -= halfPi;
        m_handleDists[std::size_t(index & 1)] = span.length();
        setAngle(angle);
        setPosition(centre);
        layoutHandles();
        placeCorners();
        placeMoveHandle(centre);
    } else if (index == sideHandleCount) {
        // Side lengths and angle stay as they are. The move handle is not placed again, since the
        // drag itself positions it; only its last position is kept for the next difference.
        const Vector2 centre = sideHandleMidpoint();
        const Vector2 delta = position - m_moveHandleLastPos;
        m_moveHandleLastPos = position;
        setPosition(centre + delta);
        layoutHandles();
        placeCorners();
    }
}

void ProportionMeasurmentCaliper::Update(
    const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Stroke::Update(panel, drawContext);
    if (drawContext) {
        const float factor = drawContext->contentScaleFactor;
        // Written so that a NaN on either side counts as a change.
        if (!(factor == m_contentScaleFactor)) {
            m_contentScaleFactor = factor;
            m_labelDirty = true;
        }
    }
    if (!m_ratioLabel)
        return;
    // Follows the view's zoom at every update, whether or not the text needs renewing.
    if (panel)
        m_ratioLabel->setUniformScale(panel->view.zoom);
    if (m_labelDirty)
        refreshLabel();
}

} // namespace LibVellox
