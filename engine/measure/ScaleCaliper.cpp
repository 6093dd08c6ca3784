/*
 * Lays a draggable caliper over a scene: a segment between two end handles, a wide band beside it
 * and, for the measuring kind, a millimetre scale with numbers, a length and a button that adds a
 * ruler dimension. The handles' positions are the source: Update derives the band, scale, labels
 * and button places from them, and Render draws the ticks from the values Update left behind. The
 * constructor prepares the stroke and tick templates; initialize must follow once a shared_ptr
 * owns the caliper. A drag notes the placement at its start and hands it to recordPlacementDrag at
 * its end.
 */
#include "measure/ScaleCaliper.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "guides/PlacementDrag.h"
#include "input/MouseInputEvent.h"
#include "input/TouchPoint.h"
#include "measure/NewRulerDimensionCommand.h"
#include "measure/RulerDimension.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/PlacementCommand.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Meshing.h"
#include "strokes/MeshingStroke.h"
#include "undo/UndoStack.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace LibVellox {

namespace {

constexpr int splineMeshing = 2;
constexpr double quarterTurn = 1.5707963267948966;
constexpr int sceneSpace = 1;
constexpr int leftButton = 1;
constexpr float caliperDepth = 0.000001f;
constexpr PackedColor caliperColor = packColor(103, 253, 247, 255);
constexpr float initialHalfLength = 200.0f;
constexpr int labelTextSize = 12;
// Serves the scale's numbers and the length label alike: the label is built at labelTextSize, but
// setting a measured length switches it to this size.
constexpr int lengthTextSize = 4;
constexpr int labelDPI = 300;
// The length label and the move handle hang below the middle of the anchors.
constexpr float labelDrop = 68.0f;
constexpr float moveHandleDrop = 104.0f;
// How far the add button and the move handle sit off the middle of the segment, in points.
constexpr float buttonOffset = 104.0f;
// How far the band overhangs each handle, in points.
constexpr float bandOverhang = 2.0f;
// Tick geometry in points: the ticks start this far off the segment; the numbers stand at numberOffset,
// past the end of the long ticks (33 + 32), so that no tick runs through a number.
constexpr float tickOffset = 33.0f;
constexpr float numberOffset = 70.0f;
// The measuring caliper's length stands past the numbers and the add button (104 points off), half again
// the numbers' size.
constexpr float lengthOffset = 140.0f;
constexpr float lengthLabelScale = 1.5f;
constexpr float mediumTickLength = 16.0f;
constexpr float longTickLength = 32.0f;
constexpr float shortTickLength = 10.0f;
// One millimetre wider than this many points on screen gets half-millimetre ticks.
constexpr float denseTickSpacing = 10.0f;
constexpr int millimetresPerNumber = 5;
// Ticks closer than this many points on screen, or numbers closer than numberSpacing, merge into a
// blur: the scale then shows every stride-th of them.
constexpr float tickSpacing = 3.0f;
constexpr float numberSpacing = 30.0f;
// strideFor takes the first entry that fits, so the list must ascend. At 0.5 points per
// millimetre, strides 1 and 5 give 0.5 and 2.5 points, and 10 is chosen because its 5 points reach
// tickSpacing.
constexpr std::array<int, 8> tickStrides { 1, 5, 10, 50, 100, 500, 1000, 5000 };
// In millimetres.
constexpr std::array<int, 10> numberStrides { 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000 };
// Dark ticks on the light band.
constexpr PackedColor tickColor = packColor(45, 45, 45, 255);
constexpr const char *addButtonIcon = ":/MeasureTool/add_dimension/Add_measure.png";
constexpr const char *addButtonImage = ":/Manip/manipButtonMedium.png";
constexpr const char *addButtonActiveImage = ":/Manip/manipButtonMedium_active.png";
constexpr Sprite::Color numberColor { 0, 0, 0, 255 };
// The measured length: near-black glyphs in an almost opaque white halo.
const QColor lengthColor(24, 24, 24);
const QColor lengthHalo(255, 255, 255, 235);

// These values index m_tickTemplates, and their order must match the lengths array in updateTicks.
enum TickTemplate : std::size_t { MediumTick = 0, LongTick = 1, ShortTick = 2 };

float brushRadiusFor(int kind)
{
    return kind == ScaleCaliper::calibrationKind ? 20.0f : 44.0f;
}

// Update adds the brush radius to this. At scale and zoom 1 the band's centre line therefore lies
// 45 + 20 = 65 points off the segment for the calibration kind, and 11 + 44 = 55 otherwise.
float bandOffsetFor(int kind)
{
    return kind == ScaleCaliper::calibrationKind ? 45.0f : 11.0f;
}

// The smallest stride of the list at which steps of `spacing` points stay at least `minimum` apart.
template<std::size_t N> int strideFor(const std::array<int, N> &strides, float spacing, float minimum)
{
    for (const int stride : strides) {
        if (float(stride) * spacing >= minimum)
            return stride;
    }
    // Far zoomed out, even the widest stride can fall short of the minimum. The last entry is used
    // then, which also keeps the result a nonzero divisor for the modulo tests in updateTicks and
    // isTickDrawn.
    return strides.back();
}

// Rounds to two decimals, so 12.3456 becomes 12.35mm. A text too long for the buffer is cut by
// snprintf and still ends in a terminator.
std::string lengthText(double millimetres)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2fmm", millimetres);
    return text;
}

} // namespace

// The depth is set before makeTickTemplates, which copies m_depth into the templates. Handles,
// labels and button wait for initialize, since shared_from_this cannot work inside a constructor.
// Until then startPoint and endPoint return (0, 0) and relayout does nothing.
ScaleCaliper::ScaleCaliper(int kind, float minimumLength)
    : Stroke(splineMeshing)
    , m_kind(kind)
    , m_minimumLength(minimumLength)
{
    setDepth(caliperDepth);
    setSizeMode(ScreenSize);
    setBrushColor(caliperColor);
    setSelectable(false, true);
    setBrushRadius(brushRadiusFor(m_kind));
    makeTickTemplates();
    invalidateGeometry();
}

ScaleCaliper::~ScaleCaliper() = default;

// Builds one stroke per tick length, which Render draws repeatedly at different places. The first
// point stays at the origin, so a translation alone places a tick. The second is provisional:
// updateTicks replaces it with the normal times the tick's length.
void ScaleCaliper::makeTickTemplates()
{
    for (std::shared_ptr<Stroke> &tick : m_tickTemplates) {
        tick = std::make_shared<Stroke>(splineMeshing);
        tick->addPoint(Vector2(0.0f, 0.0f));
        tick->addPoint(Vector2(1.0f, 1.0f));
        tick->setBrushRadius(2.0f);
        tick->setBrushColor(tickColor);
        tick->setDrawSpace(sceneSpace);
        tick->setDepth(m_depth);
    }
}

void ScaleCaliper::initialize(const std::shared_ptr<Texture2D> &startTexture,
    const std::shared_ptr<Texture2D> &endTexture, const std::shared_ptr<Texture2D> &moveTexture,
    const Vector2 &startAnchor, const Vector2 &endAnchor)
{
    // Throws std::bad_weak_ptr for a caliper that no std::shared_ptr owns, before anything is attached.
    const std::shared_ptr<SceneElement> self = shared_from_this();

    addPoint(Vector2(-initialHalfLength, 0.0f));
    addPoint(Vector2(initialHalfLength, 0.0f));

    const auto makeEndHandle
        = [&](int userData, const std::shared_ptr<Texture2D> &texture, const Vector2 &anchor, const Vector2 &position) {
              auto handle = std::make_shared<ControlPointVersioned>(userData);
              handle->setTexture(texture);
              handle->setAnchor(anchor);
              handle->setPosition(position);
              handle->setUniformScale(1.0f);
              handle->setDrawSpace(sceneSpace);
              handle->setParentElement(self, true);
              return handle;
          };
    m_startHandle = makeEndHandle(startHandleData, startTexture, startAnchor, Vector2(-initialHalfLength, 0.0f));
    m_endHandle = makeEndHandle(endHandleData, endTexture, endAnchor, Vector2(initialHalfLength, 0.0f));

    const Vector2 labelPosition((startAnchor.x + endAnchor.x) / 2.0f, labelDrop);

    m_moveHandle = std::make_shared<ControlPointVersioned>(moveHandleData);
    m_moveHandle->setColor(Sprite::opaqueWhiteColor, false);
    m_moveHandle->setTexture(moveTexture);
    m_moveHandle->setParentElement(self, true);
    m_moveHandle->setInheritParentTransform(false);
    // A starting place only, 68 + 104 = 172 below the origin; the first Update moves the handle
    // beside the middle of the segment.
    m_moveHandle->setPositionIfMoved(labelPosition + Vector2(0.0f, moveHandleDrop));
    m_moveHandle->setUniformScale(1.0f);
    m_moveHandle->allowMagnifier = false;
    m_moveHandle->setDrawSpace(sceneSpace);

    m_label = std::make_shared<BasicTextVersioned>(std::string(), labelTextSize, labelDPI);
    m_label->anchorToCenter();
    // The label, the move handle and the add button do not inherit the caliper's transform, which
    // is why Update and showLength pass their places through mapToScene.
    m_label->setInheritParentTransform(false);
    // Dark text in a light halo: the length lies over the photo, off the band, and reads on any skin.
    m_label->setColor(lengthColor);
    m_label->setHalo(lengthHalo);
    m_label->setPosition(labelPosition);
    m_label->setUniformScale(1.0f);
    m_label->setDrawSpace(sceneSpace);
    m_label->setParentElement(self, true);
    m_label->setActive(false, true);

    m_addButton = std::make_shared<ManipButton>(0);
    m_addButton->setInheritParentTransform(false);
    m_addButton->setParentElement(self, true);
    m_addButton->setToggleButton(false);
    m_addButton->setUniformScale(2.0f);
    m_addButton->setStateTexture(ManipButton::uncheckedState, QString::fromLatin1(addButtonIcon));
    m_addButton->setStateTexture(ManipButton::checkedState, QString::fromLatin1(addButtonIcon));
    m_addButton->setButtonTextures(QString::fromLatin1(addButtonImage), QString::fromLatin1(addButtonActiveImage));
    connect(m_addButton.get(), &ManipButton::pressed, this, &ScaleCaliper::addDimension);
    for (const std::shared_ptr<ControlPointVersioned> &handle : { m_startHandle, m_endHandle, m_moveHandle }) {
        connect(handle.get(), &ControlPointVersioned::controlPointMoveFinished, this, &ScaleCaliper::endDragStep);
        // A cancelled drag keeps where it moved the caliper, as a finished one does.
        connect(handle.get(), &ControlPointVersioned::controlPointMoveCancelled, this, &ScaleCaliper::endDragStep);
    }
    m_addButton->setActive(m_kind == measuringKind, false);

    invalidateGeometry();
}

int ScaleCaliper::type() const
{
    return ElementType::ScaleCaliper;
}

bool ScaleCaliper::isPersistent() const
{
    return false;
}

bool ScaleCaliper::acceptsInput() const
{
    return true;
}

// Zero, negative, infinite and NaN factors are ignored and the old one stays, because the scale
// divides by this value to get the scene units in a millimetre. Nothing is laid out here; the
// measuring kind picks the new factor up at its next Update.
void ScaleCaliper::setScaleFactor(double millimetresPerUnit)
{
    if (!std::isfinite(millimetresPerUnit) || millimetresPerUnit <= 0.0)
        return;
    m_scaleFactor = millimetresPerUnit;
}

// The relayout holds the end handle fixed. If the new point is closer to it than the minimum
// length, the start handle itself is pushed away again and does not stay at the given position.
void ScaleCaliper::setStartPoint(const Vector2 &position, bool relayoutNow)
{
    if (!m_startHandle)
        return;
    m_startHandle->setPositionIfMoved(position);
    if (relayoutNow)
        relayout(m_endHandle);
}

void ScaleCaliper::setEndPoint(const Vector2 &position, bool relayoutNow)
{
    if (!m_endHandle)
        return;
    m_endHandle->setPositionIfMoved(position);
    if (relayoutNow)
        relayout(m_startHandle);
}

Vector2 ScaleCaliper::startPoint() const
{
    return m_startHandle ? m_startHandle->position() : Vector2(0.0f, 0.0f);
}

Vector2 ScaleCaliper::endPoint() const
{
    return m_endHandle ? m_endHandle->position() : Vector2(0.0f, 0.0f);
}

float ScaleCaliper::length() const
{
    return Vector2::distance(startPoint(), endPoint());
}

std::shared_ptr<ControlPointVersioned> ScaleCaliper::otherHandle(
    const std::shared_ptr<ControlPointVersioned> &handle) const
{
    return handle == m_endHandle ? m_startHandle : m_endHandle;
}

// Enforces the minimum length and turns handles and label along the segment. The fixed handle
// keeps its position and the other one gives way; a null argument fixes the start handle. With a
// minimum length of zero or less, neither the length nor the label's text is touched.
void ScaleCaliper::relayout(const std::shared_ptr<ControlPointVersioned> &fixedHandle)
{
    if (!m_startHandle || !m_endHandle || !m_label || !m_moveHandle)
        return;
    const std::shared_ptr<ControlPointVersioned> fixed = fixedHandle ? fixedHandle : m_startHandle;
    const Vector2 d = m_endHandle->position() - m_startHandle->position();
    const float angle = std::atan2(d.y, d.x);

    if (m_minimumLength > 0.0f) {
        const float len = d.length();
        if (len < m_minimumLength) {
            const std::shared_ptr<ControlPointVersioned> other = otherHandle(fixed);
            const Vector2 e = other->position() - fixed->position();
            // The other handle is pushed out along the current direction, to one percent beyond
            // the minimum so that rounding does not leave it short. With a minimum of 100 and a
            // length of 50 the factor is 101 / 50 = 2.02, giving 101. Handles within one unit of
            // each other give no dependable direction, so the x axis is used.
            if (e.length() > 1.0f)
                other->setPositionIfMoved(fixed->position() + e * (m_minimumLength * 1.01f / len));
            else
                other->setPositionIfMoved(fixed->position() + Vector2(m_minimumLength, 0.0f));
        }
        m_label->setText(lengthText(double(len) * m_scaleFactor), lengthTextSize, int(m_label->textDPI()));
    }

    m_startHandle->setAngleIfChanged(angle);
    m_endHandle->setAngleIfChanged(angle);
    m_label->setAngle(angle);
    // Hidden here for both kinds; for the measuring kind, showLength turns the label on again
    // during the next Update.
    m_label->setActive(false, true);
    m_moveHandle->setAngleIfChanged(angle);
}

void ScaleCaliper::emitHandlesMoved()
{
    const Vector2 start = startPoint();
    const Vector2 end = endPoint();
    emit handlesMoved(QPointF(double(start.x), double(start.y)), QPointF(double(end.x), double(end.y)));
}

// Holds the caliper's own position as well as both ends, because the move handle shifts the
// caliper while a drag on the band shifts the two end handles.
ScaleCaliper::Placement ScaleCaliper::placement() const
{
    return Placement { position(), startPoint(), endPoint() };
}

// Both ends are set before the single relayout. Laying out after the first one would measure a new
// start against an old end, and the minimum length could then push a handle away from its intended
// place.
void ScaleCaliper::setPlacement(const Placement &placement)
{
    setPosition(placement.position);
    setStartPoint(placement.start, false);
    setEndPoint(placement.end, false);
    relayout(m_startHandle);
    emitHandlesMoved();
}

void ScaleCaliper::beginDragStep()
{
    m_dragStart = placement();
}

void ScaleCaliper::endDragStep()
{
    // The drag's start is taken once: a drag ends both at the release and at its handle's own end.
    if (std::optional<Placement> before = std::exchange(m_dragStart, std::nullopt))
        recordPlacementDrag<PlacementCommand<ScaleCaliper>>(*this, *before, L"Move Caliper");
}

void ScaleCaliper::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint)
{
    beginDragStep();
    if (controlPoint && controlPoint == m_moveHandle)
        m_lastDragPoint = controlPoint->position();
}

// The move handle shifts the whole caliper by the distance since the last event, which is why
// m_lastDragPoint must advance each time. For an end handle the opposite end is held fixed, so a
// drag below the minimum length pushes back the dragged handle and not the resting one.
void ScaleCaliper::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (!controlPoint)
        return;
    if (controlPoint == m_moveHandle) {
        moveBy(position - m_lastDragPoint);
        m_lastDragPoint = position;
        return;
    }
    relayout(otherHandle(controlPoint));
    emitHandlesMoved();
}

// Turns a size in screen points into scene units. It relies on m_viewZoom, which updateTicks
// refreshes, so callers that lay out a frame must run after that.
float ScaleCaliper::points(float n) const
{
    return n * m_contentScale * m_viewZoom;
}

void ScaleCaliper::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    // Runs once, at the first Update after initialize has made the handles. The flag matters
    // because the anchors are multiplied by the content scale, and a second pass would scale them
    // again.
    if (!m_layoutDone && m_startHandle && m_endHandle && m_moveHandle) {
        m_contentScale = drawContext ? drawContext->contentScaleFactor : 1.0f;
        for (const std::shared_ptr<ControlPointVersioned> &handle : { m_startHandle, m_endHandle }) {
            const Vector2 position = handle->position();
            handle->setAnchor(handle->anchor() * m_contentScale);
            // Puts back the position read before the anchor changed, so that the handle keeps its
            // place whatever the new anchor does to it.
            handle->setPosition(position);
        }
        m_moveHandle->setActive(false, true);
        setBrushRadius(brushRadiusFor(m_kind));
        for (const std::shared_ptr<Stroke> &tick : m_tickTemplates)
            tick->setBrushRadius(2.0f * m_contentScale);
        m_layoutDone = true;
    }

    Stroke::Update(panel, drawContext);
    if (!m_startHandle || !m_endHandle || !m_moveHandle || !m_addButton)
        return;

    const Vector2 start = m_startHandle->position();
    const Vector2 end = m_endHandle->position();
    const Vector2 d = end - start;
    const float angle = std::atan2(d.y, d.x);
    const float zoom = panel ? panel->markZoom() : 1.0f;
    const float contentScale = drawContext ? drawContext->contentScaleFactor : m_contentScale;

    // The offset grows with content scale and zoom, so the band keeps its distance on screen. For
    // a level segment running right the angle is 0 and the normal is (0, 1), which puts the band
    // on the positive y side.
    const float offset = (bandOffsetFor(m_kind) + m_brushRadius) * (contentScale * zoom);
    const double normalAngle = double(angle) + quarterTurn;
    const Vector2 n(float(std::cos(normalAngle)), float(std::sin(normalAngle)));
    const Vector2 overhang = Vector2(std::cos(angle), std::sin(angle)) * (bandOverhang * zoom);
    setPoint(0, start + n * offset - overhang);
    setPoint(1, end + n * offset + overhang);

    // updateTicks comes first: showLength uses the normal and the zoom it stores.
    if (m_kind == measuringKind) {
        updateTicks(panel);
        showLength(start, end, angle);
    }

    const Vector2 side(-std::sin(angle), std::cos(angle));
    const Vector2 buttonPlace = mapToScene((start + end) / 2.0f + side * (buttonOffset * m_contentScale * zoom));
    m_moveHandle->setPositionIfMoved(buttonPlace);
    m_addButton->setPosition(buttonPlace);
}

// Recomputes the scale from the handles and stores what Render needs: direction, normal, tick
// count, density and stride. With 0.1 mm per unit a millimetre is 10 units, so a segment of 305
// units gives ceil(30.5) = 31, and the number loop runs from 1 to 30. At content scale and zoom 1
// those 10 points per millimetre are not dense, and numbers appear at every 5 mm.
void ScaleCaliper::updateTicks(const std::shared_ptr<const RenderPanel> &panel)
{
    const Vector2 start = m_startHandle->position();
    const Vector2 d = m_endHandle->position() - start;
    const float angle = std::atan2(d.y, d.x);
    m_direction = Vector2(std::cos(angle), std::sin(angle));
    m_normal = Vector2(-std::sin(angle), std::cos(angle));

    const float mm = float(1.0 / m_scaleFactor);
    const double count = std::ceil(double(d.length()) / double(mm));
    // The clamp happens in double, before the cast, because converting a value outside the range
    // of int is undefined. An infinite or NaN count gives no ticks.
    m_tickCount = std::isfinite(count) ? int(std::clamp(count, 0.0, double(maximumTickCount))) : 0;
    m_viewZoom = panel ? panel->markZoom() : 1.0f;
    const float millimetrePoints = mm / m_contentScale / m_viewZoom;
    m_denseTicks = millimetrePoints > denseTickSpacing;
    m_tickStride = strideFor(tickStrides, millimetrePoints, tickSpacing);
    m_numberStride = strideFor(numberStrides, millimetrePoints, numberSpacing);

    const float lengths[] = { mediumTickLength, longTickLength, shortTickLength };
    const auto mutablePanel = std::const_pointer_cast<RenderPanel>(panel);
    for (std::size_t i = 0; i < m_tickTemplates.size(); ++i) {
        Stroke &tick = *m_tickTemplates[i];
        // The tick's direction and length are part of its mesh, so the templates are prepared
        // again at each update; Render then only has to move them.
        tick.setPoint(1, m_normal * points(lengths[i]));
        tick.setBrushRadius(m_contentScale * m_viewZoom);
        tick.Prepare(mutablePanel);
    }

    const std::size_t numberCount = std::size_t(std::max(m_tickCount, 0));
    // Numbers past the new end are detached from the caliper before resize drops their pointers.
    // Growing the list instead adds empty entries, which the loop below fills as needed.
    for (std::size_t i = numberCount; i < m_tickLabels.size(); ++i) {
        if (m_tickLabels[i])
            removeChild(m_tickLabels[i]);
    }
    m_tickLabels.resize(numberCount);

    Vector2 p = start;
    for (int j = 1; j < m_tickCount; ++j) {
        p += m_direction * mm;
        const bool shown = j % m_numberStride == 0;
        std::shared_ptr<BasicTextVersioned> &number = m_tickLabels[std::size_t(j - 1)];
        // A hidden number is created in advance only at multiples of 5 mm. One that already exists
        // is not skipped, so that a stride change from 1 to 5 reaches number 3 and deactivates it
        // below.
        if (!shown && !number && j % millimetresPerNumber != 0)
            continue;
        if (!number) {
            number = std::make_shared<BasicTextVersioned>(std::to_string(j), lengthTextSize, labelDPI);
            number->anchorToBottomCenter();
            number->setColor(numberColor, false);
            number->setDrawSpace(sceneSpace);
            number->setParentElement(shared_from_this(), true);
        }
        number->setUniformScale(m_viewZoom);
        number->setAngle(angle);
        // This place is in the caliper's own coordinates, without mapToScene, unlike that of the
        // length label.
        number->setPosition(p + m_normal * points(numberOffset));
        number->setActive(shown, false);
    }
}

void ScaleCaliper::showLength(const Vector2 &start, const Vector2 &end, float angle)
{
    if (!m_label)
        return;
    // The measured length reads beside the middle of the scale, past its numbers, at the numbers' size
    // on screen at any zoom: the scale alone gives no figure between its numbers, which stand 5 mm apart.
    const std::string text = lengthText(double((end - start).length()) * m_scaleFactor);
    // Sets the text only when the rounded figure changes, not on each frame.
    if (std::string(m_label->text()) != text)
        m_label->setText(text, lengthTextSize, int(m_label->textDPI()));
    m_label->setUniformScale(m_viewZoom * lengthLabelScale);
    m_label->setAngle(angle);
    m_label->setPosition(mapToScene((start + end) / 2.0f + m_normal * points(lengthOffset)));
    m_label->setActive(true, true);
}

// In the dense scale a tick is half a millimetre: tick 10 is the 5 mm mark and long, tick 4 is a
// whole millimetre and medium, tick 3 is a half and short. Otherwise ticks are whole millimetres,
// with a long one at every fifth.
int ScaleCaliper::tickTemplateFor(int tick) const
{
    if (!m_denseTicks)
        return tick % 5 == 0 ? LongTick : MediumTick;
    if (tick % 10 == 0)
        return LongTick;
    return tick % 2 != 0 ? ShortTick : MediumTick;
}

bool ScaleCaliper::isTickDrawn(int tick) const
{
    // Half-millimetre ticks come only when a millimetre is wide: the stride is then 1.
    return m_denseTicks || tick % m_tickStride == 0;
}

// Counts the steps of Render's loop before isTickDrawn thins them out; the start itself carries no
// tick. A tick count of 31 gives 30, or 61 when dense.
int ScaleCaliper::drawnTickCount() const
{
    const int count = m_denseTicks ? m_tickCount * 2 : m_tickCount;
    return count > 1 ? count - 1 : 0;
}

// Draws the band, then for the measuring kind the ticks, using the state of the last updateTicks.
// The step and count here must follow the same dense rule as tickTemplateFor, or long ticks would
// fall at the wrong millimetres.
void ScaleCaliper::Render(RenderBuffer *target)
{
    Stroke::Render(target);
    if (m_kind != measuringKind || !gpuDevice || !m_startHandle
        || m_tickTemplates[MediumTick]->meshing().vertexCount == 0)
        return;

    const float mm = float(1.0 / m_scaleFactor);
    const float step = m_denseTicks ? mm / 2.0f : mm;
    const int count = m_denseTicks ? m_tickCount * 2 : m_tickCount;

    const std::uint32_t savedColor = gpuDevice->color;
    gpuDevice->color = tickColor;
    gpuDevice->blendState = &blendAlpha;
    // Drawn over the band like the band over the photo: the band's depth must not hide them.
    gpuDevice->depthStencilState = &depthDefault;
    Meshing::bindSharedBuffers();

    Vector2 p = m_startHandle->position();
    for (int i = 1; i < count; ++i) {
        // Advances before the stride test, so skipped ticks still take up their distance.
        p += m_direction * step;
        if (!isTickDrawn(i))
            continue;
        const Vector2 place = p + m_normal * points(tickOffset);
        // Starts from a fresh copy of the caliper's matrix for each tick, so the offsets do not
        // add up from one tick to the next.
        Matrix4x4 world = _worldMatrix;
        world[12] += place.x;
        world[13] += place.y;
        gpuDevice->setWorldMatrix(world);
        const std::shared_ptr<Stroke> &tick = m_tickTemplates[std::size_t(tickTemplateFor(i))];
        gpuDevice->applyState();
        tick->meshing().draw(tick);
    }
    gpuDevice->color = savedColor;
}

// Makes a ruler between the two end handles and pushes it as a command on the undo stack. It does
// nothing while the caliper has no scene, parent or handles, or when the lock yields no scene.
void ScaleCaliper::addDimension()
{
    const std::shared_ptr<SceneElement> parent = parentElement();
    if (!_scene || !parent || !m_startHandle || !m_endHandle)
        return;
    const SceneLock lock(_scene->weak_from_this());
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;
    auto ruler = std::make_shared<RulerDimension>(m_startHandle->position(), m_endHandle->position());
    ruler->initialize();
    scene->undoStack()->push(std::make_shared<NewRulerDimensionCommand>(scene.get(), ruler));
    // Drawn above the new ruler.
    const std::shared_ptr<SceneElement> self = shared_from_this();
    // The local pointer keeps the caliper alive while its parent lets go of it.
    parent->removeChildQuietly(self);
    parent->addChild(self);
}

void ScaleCaliper::setAddButtonShown(bool shown)
{
    if (m_addButton)
        m_addButton->setActive(shown, false);
}

// Stands the caliper upright in the middle of the view, 15 mm long: at 0.1 mm per unit that is 150
// units, 75 above and 75 below the centre. The relayout may lengthen it to the minimum, moving the
// end handle.
void ScaleCaliper::centreInView()
{
    if (!m_startHandle || !m_endHandle || !_scene)
        return;
    DrawContext *context = _scene->drawContext();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    const float length = float(15.0 / m_scaleFactor);
    const Vector2 size(float(panel->viewBounds.width), float(panel->viewBounds.height));
    const Vector2 centre = panel->view.viewToScene(size * context->contentScaleFactor * 0.5f);
    m_startHandle->setPositionIfMoved(centre + Vector2(0.0f, -length / 2.0f));
    m_endHandle->setPositionIfMoved(centre + Vector2(0.0f, length / 2.0f));
    relayout(m_startHandle);
}

// ---------------------------------------------------------------------------------------------------
// Dragging the band

bool ScaleCaliper::scenePoint(const std::weak_ptr<DrawContext> &context, const Vector2 &viewPoint, Vector2 &result)
{
    const std::shared_ptr<DrawContext> drawContext = context.lock();
    if (!drawContext)
        return false;
    result = drawContext->renderPanel()->view.viewToScene(viewPoint);
    return true;
}

// Moves both end handles by the same step, so length and angle stay as they are and no relayout is
// needed. The band itself follows at the next Update.
void ScaleCaliper::dragBandTo(const Vector2 &scenePosition)
{
    const Vector2 delta = scenePosition - m_lastDragPoint;
    if (m_startHandle)
        m_startHandle->moveBy(delta);
    if (m_endHandle)
        m_endHandle->moveBy(delta);
    m_lastDragPoint = scenePosition;
}

bool ScaleCaliper::touchPressEvent(const TouchPoint &point, InputHost *)
{
    Vector2 position;
    if (scenePoint(point.drawContext, point.position, position))
        m_lastDragPoint = position;
    m_trackedTouchId = point.id;
    beginDragStep();
    return true;
}

// Other fingers are left unhandled, so the drag follows the touch that pressed last. If the draw
// context is gone, the event is still consumed but nothing moves.
bool ScaleCaliper::touchMoveEvent(const TouchPoint &point, InputHost *)
{
    if (point.id != m_trackedTouchId)
        return false;
    Vector2 position;
    if (scenePoint(point.drawContext, point.position, position))
        dragBandTo(position);
    return true;
}

bool ScaleCaliper::touchReleaseEvent(const TouchPoint &point, InputHost *)
{
    if (point.id != m_trackedTouchId)
        return false;
    m_trackedTouchId = 0;
    endDragStep();
    return true;
}

// A cancelled touch ends like a release: the caliper stays where it was dragged and the step is
// recorded.
bool ScaleCaliper::touchCancelEvent(const TouchPoint &point, InputHost *host)
{
    return touchReleaseEvent(point, host);
}

bool ScaleCaliper::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *)
{
    if (!event || event->data().button != leftButton)
        return false;
    Vector2 position;
    if (scenePoint(event->drawContext(), event->data().position, position))
        m_lastDragPoint = position;
    m_trackedTouchId = 0;
    beginDragStep();
    return true;
}

// Needs the left button in the move event itself; moves reported without it are left to others.
bool ScaleCaliper::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *)
{
    if (!event || event->data().button != leftButton)
        return false;
    Vector2 position;
    if (scenePoint(event->drawContext(), event->data().position, position))
        dragBandTo(position);
    return true;
}

bool ScaleCaliper::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *)
{
    if (!event || event->data().button != leftButton)
        return false;
    endDragStep();
    return true;
}

} // namespace LibVellox
