#include "guides/GuideLine.h"

#include "guides/GuideStyle.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/PlacementCommand.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoStack.h"

#include <QRectF>

#include <utility>

namespace LibVellox {

namespace {

constexpr float farCoordinate = 9999.0f;
constexpr float frameCoordinate = 99999.0f;
constexpr std::uint32_t labelTextSize = 3;
constexpr std::uint32_t labelDPI = 300;
// A quarter turn, as the vertical label is drawn reading upwards.
constexpr float verticalLabelAngle = -1.5707964f;
// The space between the handle and its label, and the horizontal label's drop below its line.
constexpr float labelGap = 18.0f;
// Distance between the handle and a user-interface panel it was pushed past, in item points.
constexpr double panelClearance = 5.0;
// Moves of the line shorter than this (squared, in scene units) are no undo step.
constexpr double recordedMoveSquared = 1e-6;

} // namespace

GuideLine::GuideLine(int orientation)
    : Stroke(2)
{
    m_orientation = orientation;
    applyLineSettings();
}

GuideLine::GuideLine()
    : Stroke(2)
{
}

GuideLine::~GuideLine() = default;

void GuideLine::applyLineSettings()
{
    setSizeMode(ScreenSize);
    setBrushColor(guideLineColor);
    setBrushRadius(2.0f);
    m_isLocked = false;
}

int GuideLine::type() const
{
    return ElementType::GuideLine;
}

void GuideLine::onControlPointMoved(const std::shared_ptr<ControlPointVersioned> &, const Vector2 &) { }

bool GuideLine::isPersistent() const
{
    return true;
}

bool GuideLine::isLocked() const
{
    return m_isLocked;
}

void GuideLine::setLocked(bool locked)
{
    if (locked == m_isLocked)
        return;
    const ChildList snapshot = _children;
    for (const std::shared_ptr<SceneElement> &child : snapshot) {
        if (child)
            child->setActive(!locked, true);
    }
    m_isLocked = locked;
    markDirty();
}

void GuideLine::createHandle(const std::shared_ptr<Texture2D> &texture)
{
    const bool isHorizontalLine = isHorizontal();
    const Vector2 first = isHorizontalLine ? Vector2(-farCoordinate, 0.0f) : Vector2(0.0f, -farCoordinate);
    const Vector2 second = isHorizontalLine ? Vector2(farCoordinate, 0.0f) : Vector2(0.0f, farCoordinate);

    m_handle = std::make_shared<ControlPointVersioned>(0);
    m_handle->setParentElement(this, true);
    watchHandleDrags();
    addPoint(first);
    addPoint(second);

    m_handle->setColor(Sprite::opaqueWhiteColor, false);
    m_handle->setTexture(texture);
    m_handle->setPosition(Vector2(0.0f, 0.0f));
    m_handle->setUniformScale(1.0f);
    m_handle->setDrawSpace(1);
    m_handle->allowMagnifier = false;
    m_handle->setVisible(true);

    setSelectable(false, true);
    invalidateGeometry();
}

std::shared_ptr<BasicTextVersioned> GuideLine::label() const
{
    if (!m_handle)
        return nullptr;
    for (const std::shared_ptr<SceneElement> &child : m_handle->children()) {
        if (child && child->type() == ElementType::BasicTextVersioned)
            return std::dynamic_pointer_cast<BasicTextVersioned>(child);
    }
    return nullptr;
}

void GuideLine::setLabel(const QString &text)
{
    if (!m_handle || label())
        return;
    const QByteArray utf8 = text.toUtf8();
    auto newLabel = std::make_shared<BasicTextVersioned>(
        std::string(utf8.constData(), std::size_t(utf8.size())), int(labelTextSize), int(labelDPI));
    newLabel->setAnchor(Vector2(0.0f, 0.0f));
    newLabel->setUniformScale(1.0f);
    newLabel->setPosition(Vector2(0.0f, 0.0f));
    newLabel->setInheritParentTransform(true);
    newLabel->setActive(true, true);
    newLabel->setParentElement(std::weak_ptr<SceneElement>(m_handle), true);
}

float GuideLine::position() const
{
    if (!m_handle)
        return 0.0f;
    const Vector2 &point = m_handle->position();
    return isHorizontal() ? point.y : point.x;
}

void GuideLine::setPosition(float value)
{
    if (!m_handle)
        return;
    Vector2 point = m_handle->position();
    if (isHorizontal())
        point.y = value;
    else
        point.x = value;
    m_handle->setPosition(point);
    emit controlPosChanged();
}

void GuideLine::setHandlePosition(const Vector2 &point)
{
    if (m_handle)
        m_handle->setPosition(point);
    emit controlPosChanged();
}

void GuideLine::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Stroke::Update(panel, drawContext);
    if ((drawContext && drawContext->offscreenRender) || !isActive() || !m_handle)
        return;

    const Vector2 handlePoint = m_handle->position();
    if (isHorizontal()) {
        setPoint(0, Vector2(-frameCoordinate, handlePoint.y));
        setPoint(1, Vector2(frameCoordinate, handlePoint.y));
    } else {
        setPoint(0, Vector2(handlePoint.x, -frameCoordinate));
        setPoint(1, Vector2(handlePoint.x, frameCoordinate));
    }

    layOutLabel();
    if (m_handle->isActive() && panel && drawContext)
        placeHandleOnViewEdge(panel, *drawContext);
    m_handle->Update(panel, drawContext);
}

void GuideLine::layOutLabel()
{
    const std::shared_ptr<BasicTextVersioned> text = label();
    if (!text)
        return;
    text->setText(text->text(), int(labelTextSize), int(labelDPI));
    // The label is centred on its position: it starts labelGap past the handle's edge, into the view (the
    // handle keeps to the view's left or top edge), whatever the length of its text.
    if (isHorizontal()) {
        text->setAngle(0.0f);
        text->setPosition(Vector2(float(text->Width) * 0.5f + float(m_handle->Width) * 0.5f + labelGap, labelGap));
    } else {
        text->setAngle(verticalLabelAngle);
        text->setPosition(Vector2(12.0f, float(text->Width) * 0.5f + float(m_handle->Height) * 0.5f + labelGap));
    }
}

void GuideLine::placeHandleOnViewEdge(const std::shared_ptr<const RenderPanel> &panel, const DrawContext &drawContext)
{
    const double scale = drawContext.contentScaleFactor;
    const double width = double(m_handle->Width) / scale;
    const double height = double(m_handle->Height) / scale;
    const Vector2 viewPoint = panel->view.sceneToView(m_handle->position());
    const bool isHorizontalLine = isHorizontal();

    QRectF rect = isHorizontalLine ? QRectF(0.0, double(viewPoint.y) / scale - 0.5 * height, width, height)
                                   : QRectF(double(viewPoint.x) / scale - 0.5 * width, 0.0, width, height);

    // Each panel in the way pushes the handle past its far edge; a push may put it into the way of a
    // panel tested earlier, so the pass repeats while it moved, once more than there are panels.
    const QList<QRectF> panels = drawContext.guiRectangles();
    bool moved = true;
    for (qsizetype pass = 0; moved && pass <= panels.size(); ++pass) {
        moved = false;
        for (const QRectF &gui : panels) {
            if (!gui.intersects(rect))
                continue;
            if (isHorizontalLine)
                rect.moveLeft(gui.x() + gui.width() + panelClearance);
            else
                rect.moveTop(gui.y() + gui.height() + panelClearance);
            moved = true;
        }
    }

    const QPointF centre = rect.center() * scale;
    m_handle->setPositionIfMoved(panel->view.viewToScene(Vector2(float(centre.x()), float(centre.y()))));
    m_handle->clearDirty();
}

void GuideLine::takeHandleFromChildren()
{
    m_handle.reset();
    if (_children.empty() || !_children.front())
        return;
    const std::shared_ptr<SceneElement> first = _children.front();
    if (const auto legacy = std::dynamic_pointer_cast<ControlPoint>(first)) {
        auto converted = std::make_shared<ControlPointVersioned>(*legacy);
        removeChild(first);
        m_handle = converted;
        m_handle->setParentElement(this, true);
        watchHandleDrags();
        return;
    }
    m_handle = std::dynamic_pointer_cast<ControlPointVersioned>(first);
    watchHandleDrags();
}

void GuideLine::watchHandleDrags()
{
    for (const QMetaObject::Connection &connection : std::exchange(m_handleDragConnections, {}))
        disconnect(connection);
    if (!m_handle)
        return;
    ControlPointVersioned *handle = m_handle.get();
    m_handleDragConnections = {
        connect(handle, &ControlPointVersioned::controlPointMoveStarted, this,
            [this, handle] { m_dragStart = handle->position(); }),
        // A cancelled drag keeps where it moved the line, as a finished one does.
        connect(handle, &ControlPointVersioned::controlPointMoveFinished, this, &GuideLine::recordHandleDrag),
        connect(handle, &ControlPointVersioned::controlPointMoveCancelled, this, &GuideLine::recordHandleDrag),
    };
}

void GuideLine::recordHandleDrag()
{
    // A line taken out of its scene records nothing.
    Scene *owner = scene();
    if (!owner || !m_handle)
        return;
    // Only the move across the line counts: along it, the handle is laid out on the view's edge anew.
    const float before = isHorizontal() ? m_dragStart.y : m_dragStart.x;
    const float after = position();
    if (double(after - before) * double(after - before) < recordedMoveSquared)
        return;
    const SceneLock lock(owner->weak_from_this());
    owner->undoStack()->push(std::make_shared<PlacementCommand<GuideLine>>(L"MoveElement", owner, id(), before, after));
}

} // namespace LibVellox
