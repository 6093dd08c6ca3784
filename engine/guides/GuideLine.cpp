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

#include <algorithm>
#include <vector>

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
// The line's half width on screen, in points.
constexpr float lineRadius = 2.0f;
// The space between a line's drawn edge and the near edge of its label, in points on screen: the
// label's glyphs reach its edge, so this is the air a person sees between them and the line.
constexpr float labelSideGap = 6.0f;
// The same from the line's middle, where the layout measures lines, in points.
constexpr float labelSideClearance = labelSideGap + lineRadius;
// The host's content scale before it sets one.
constexpr float defaultUnitsPerPoint = 2.0f;
// Distance between the handle and a user-interface panel it was pushed past, in item points.
constexpr double panelClearance = 5.0;
// Moves of the line shorter than this (squared, in scene units) are no undo step.
constexpr double recordedMoveSquared = 1e-6;

// The width a label's text paints to, which its Width becomes at its next update.
int paintedWidth(const BasicTextVersioned &label)
{
    return label.imageWidthFor(label.text());
}

// The thickness across of a vertical label: the height of the image its text paints to.
int paintedThickness(const BasicTextVersioned &label)
{
    return label.imageHeightFor(label.text());
}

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
    setBrushRadius(lineRadius);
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

    layOutLabel(panel,
        drawContext && drawContext->contentScaleFactor > 0.0f ? drawContext->contentScaleFactor : defaultUnitsPerPoint);
    if (m_handle->isActive() && panel && drawContext)
        placeHandleOnViewEdge(panel, *drawContext);
    m_handle->Update(panel, drawContext);
}

void GuideLine::layOutLabel(const std::shared_ptr<const RenderPanel> &panel, float unitsPerPoint)
{
    const std::shared_ptr<BasicTextVersioned> text = label();
    if (!text)
        return;
    text->setText(text->text(), int(labelTextSize), int(labelDPI));
    // The label is centred on its position: it starts labelGap past the handle's edge, into the view (the
    // handle keeps to the view's left or top edge), whatever the length of its text. Laid out by the width
    // its text paints to: the label paints after this layout, and a view that draws only on a change
    // shows this frame's layout until the next change (a new language's longer texts overlapped, and ran
    // back past the handle out of the view).
    const float width = float(paintedWidth(*text));
    if (isHorizontal()) {
        text->setAngle(0.0f);
        text->setPosition(Vector2(width * 0.5f + float(m_handle->Width) * 0.5f + labelGap, labelGap));
    } else {
        text->setAngle(verticalLabelAngle);
        const Vector2 place = verticalLabelPlace(panel, *text, unitsPerPoint);
        text->setPosition(Vector2(place.x, place.y + width * 0.5f + float(m_handle->Height) * 0.5f + labelGap));
    }
}

Vector2 GuideLine::verticalLabelPlace(
    const std::shared_ptr<const RenderPanel> &panel, const BasicTextVersioned &text, float unitsPerPoint) const
{
    const float clearance = labelSideClearance * unitsPerPoint;
    // Across: a label reads beside its line, labelSideGap off its drawn edge; along: it starts below the
    // handle. Vertical lines of the same layer standing close (the eyes and the midline of a face small in
    // the photo) would cross each other's labels and the labels each other: each label takes the nearer
    // side of its line that no other line crosses (past the neighbours where both are crossed), and a
    // label that would still share its strip across with one laid out before it moves down past that
    // one. Every line lays out the same list, in the order of the lines across the view, and keeps its own.
    struct Entry
    {
        const GuideLine *line;
        float x; // across, in the handle's units (view pixels)
        float thickness;
        float length;
    };
    const float zoom = panel && panel->view.zoom > 0.0f ? panel->view.zoom : 1.0f;
    std::vector<Entry> entries;
    const std::shared_ptr<SceneElement> parent = parentElement();
    if (parent) {
        for (const std::shared_ptr<SceneElement> &child : parent->children()) {
            const auto line = child && child->type() == ElementType::GuideLine ? std::dynamic_pointer_cast<GuideLine>(child)
                                                                                : nullptr;
            const std::shared_ptr<BasicTextVersioned> other = line ? line->label() : nullptr;
            if (!line || line->isHorizontal() || !line->isActive() || !other || !other->isActive())
                continue;
            entries.push_back(
                { line.get(), line->position() / zoom, float(paintedThickness(*other)), float(paintedWidth(*other)) });
        }
    }
    const auto own = std::find_if(entries.begin(), entries.end(), [this](const Entry &e) { return e.line == this; });
    if (own == entries.end())
        return Vector2(clearance + float(paintedThickness(text)) * 0.5f, 0.0f);
    // Taken before the sort, which moves the entries under the iterator.
    const float ownX = own->x;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.x < b.x; });

    // A line crosses a strip when it stands closer to it than the clearance. The test leaves half a unit
    // of slack: a label moved to exactly the clearance past a line must not find that line again (with
    // rounding, it would be found and moved to the same place for ever).
    const float reach = clearance - 0.5f;
    const auto crossed = [&](const Entry &self, float from, float to) {
        for (const Entry &e : entries) {
            if (e.line != self.line && e.x > from - reach && e.x < to + reach)
                return &e;
        }
        return static_cast<const Entry *>(nullptr);
    };
    struct Placed
    {
        const GuideLine *line;
        float from; // across, absolute
        float to;
        float along; // the start's drop below the usual place
        float length;
        float shift; // how far the label's near edge stands off its line, across
    };
    // Across first; then along, the labels beside their own lines before those moved past a neighbour.
    std::vector<Placed> across;
    for (const Entry &e : entries) {
        float right = e.x + clearance;
        for (const Entry *in = crossed(e, right, right + e.thickness); in; in = crossed(e, right, right + e.thickness))
            right = in->x + clearance;
        float left = e.x - clearance;
        for (const Entry *in = crossed(e, left - e.thickness, left); in; in = crossed(e, left - e.thickness, left))
            left = in->x - clearance;
        const bool onRight = right - e.x <= e.x - left;
        const float from = onRight ? right : left - e.thickness;
        across.push_back({ e.line, from, from + e.thickness, 0.0f, e.length, std::min(right - e.x, e.x - left) });
    }
    std::stable_sort(
        across.begin(), across.end(), [](const Placed &a, const Placed &b) { return a.shift < b.shift; });
    std::vector<Placed> placed;
    for (const Placed &e : across) {
        const float from = e.from;
        const float to = e.to;
        float along = 0.0f;
        for (bool moved = true; moved;) {
            moved = false;
            for (const Placed &p : placed) {
                const bool acrossShared = from < p.to + labelSideGap * 0.5f && to > p.from - labelSideGap * 0.5f;
                const bool alongShared = along < p.along + p.length + labelGap && along + e.length + labelGap > p.along;
                if (acrossShared && alongShared) {
                    along = p.along + p.length + labelGap;
                    moved = true;
                }
            }
        }
        placed.push_back({ e.line, from, to, along, e.length, e.shift });
    }
    const auto mine = std::find_if(placed.begin(), placed.end(), [this](const Placed &p) { return p.line == this; });
    return Vector2((mine->from + mine->to) * 0.5f - ownX, mine->along);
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
