#include "measure/CalibrationLine.h"

#include "guides/GuideStyle.h"
#include "guides/PlacementDrag.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "scene/PlacementCommand.h"

#include <utility>

namespace LibVellox {

CalibrationLine::CalibrationLine(const std::shared_ptr<Texture2D> &handleTexture)
    : Stroke(2)
{
    applyLineSettings();
    setSelectable(false, true);
    m_handleTexture = handleTexture;
    invalidateGeometry();
}

CalibrationLine::CalibrationLine()
    : Stroke(2)
{
    applyLineSettings();
}

CalibrationLine::~CalibrationLine() = default;

void CalibrationLine::applyLineSettings()
{
    setSizeMode(ScreenSize);
    setBrushColor(guideLineColor);
    setBrushRadius(2.0f);
    addPoint(m_startPoint);
    addPoint(m_endPoint);
}

int CalibrationLine::type() const
{
    return ElementType::CalibrationLine;
}

void CalibrationLine::initialize()
{
    // Taken first: a line that no shared pointer owns fails here, before a handle is attached.
    const std::shared_ptr<SceneElement> self = shared_from_this();
    m_startHandle = std::make_shared<ControlPointVersioned>(0);
    m_endHandle = std::make_shared<ControlPointVersioned>(1);
    setSelectable(false, true);
    for (const auto &[handle, point] :
        { std::pair { m_startHandle, m_startPoint }, std::pair { m_endHandle, m_endPoint } }) {
        handle->setColor(Sprite::opaqueWhiteColor, false);
        handle->setTexture(m_handleTexture);
        handle->setParentElement(self, true);
        // With its parent set, the handle reports this placement back.
        handle->setPosition(point);
        handle->setUniformScale(1.0f);
        handle->setDrawSpace(1);
        connect(handle.get(), &ControlPointVersioned::controlPointMoveStarted, this,
            [this] { m_dragStart = placement(); });
        connect(handle.get(), &ControlPointVersioned::controlPointMoveFinished, this, &CalibrationLine::endDragStep);
        // A cancelled drag keeps where it moved the point, as a finished one does.
        connect(handle.get(), &ControlPointVersioned::controlPointMoveCancelled, this, &CalibrationLine::endDragStep);
    }
    setSelectable(false, true);
    invalidateGeometry();
}

void CalibrationLine::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (controlPoint && controlPoint->userData == 0)
        m_startPoint = position;
    else if (controlPoint && controlPoint->userData == 1)
        m_endPoint = position;
    emit signalControlPointMoved(QPointF(position.x, position.y));
}

void CalibrationLine::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Stroke::Update(panel, drawContext);
    setPoint(0, m_startPoint);
    setPoint(1, m_endPoint);
    // Read the points before each handle moves: a handle reports its move back, which stores it.
    const Vector2 start = m_startPoint;
    const Vector2 end = m_endPoint;
    if (m_startHandle) {
        m_startHandle->setPosition(start);
        m_startHandle->Update(panel, drawContext);
    }
    if (m_endHandle) {
        m_endHandle->setPosition(end);
        m_endHandle->Update(panel, drawContext);
    }
}

void CalibrationLine::setPlacement(const Placement &placement)
{
    m_startPoint = placement.start;
    m_endPoint = placement.end;
    if (m_startHandle)
        m_startHandle->setPosition(placement.start);
    if (m_endHandle)
        m_endHandle->setPosition(placement.end);
    if (!m_startHandle && !m_endHandle)
        emit signalControlPointMoved(QPointF(placement.end.x, placement.end.y));
}

void CalibrationLine::endDragStep()
{
    // The drag's start is taken once: a drag ends both at the release and at its handle's own end.
    if (std::optional<Placement> before = std::exchange(m_dragStart, std::nullopt))
        recordPlacementDrag<PlacementCommand<CalibrationLine>>(*this, *before, L"Move point");
}

bool CalibrationLine::isPersistent() const
{
    return false;
}

float CalibrationLine::length() const
{
    return Vector2::distance(m_startPoint, m_endPoint);
}

} // namespace LibVellox
