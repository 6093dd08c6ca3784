/*
 * Extends the brush tool with a choice of shapes and an angle snap for lines. The context actions
 * set the current shape, and the event handlers branch on it: lines and rectangles are shaped here
 * from mouse moves, while other moves go to BrushTool. The base class still sees the presses and
 * releases of the mouse, so a stroke has to exist before a press is passed on and is completed
 * only after the release has been. Points are edited in the stroke's own coordinates, so scene
 * positions are mapped first.
 */
#include "tools/ShapeTool.h"

#include "input/MouseInputEvent.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"
#include "tools/ToolContextAction.h"

#include <QCoreApplication>

#include <cmath>
#include <numbers>

namespace LibVellox {

namespace {

// The start state of one context action. A group of -1 means that the action belongs to no
// exclusive group and toggles by itself.
struct ActionDefinition
{
    const char *text;
    const char *iconName;
    bool toggled;
    bool enabled;
    int group;
};

// By action index: the angle snap, then the shapes by their number. The texts are the brush tool's.
constexpr ActionDefinition actionDefinitions[] = {
    { QT_TRANSLATE_NOOP("LibVellox::BrushTool", "Angle Snap"), "AngleSnap", false, false, -1 },
    { QT_TRANSLATE_NOOP("LibVellox::BrushTool", "Curve"), "Curve", true, true, 1 },
    { QT_TRANSLATE_NOOP("LibVellox::BrushTool", "Line"), "Line", false, true, 1 },
    { QT_TRANSLATE_NOOP("LibVellox::BrushTool", "Rectangle"), "Rectangle", false, true, 1 },
    { QT_TRANSLATE_NOOP("LibVellox::BrushTool", "Sketch"), "Free_curve", false, true, 1 },
};

// Has to be a whole number of at least 1, because constrainedPosition divides by it as an int.
constexpr double snapStepDegrees = 15.0;
// Directions closer than this to 180 degrees snap to 180.
constexpr double nearHalfTurnDegrees = 3.0;

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

ShapeTool::ShapeTool(const QString &name, ToolManager *toolManager, int drawMode)
    : BrushTool(name, toolManager, drawMode)
{
}

ShapeTool::~ShapeTool() = default;

void ShapeTool::buildContextActions()
{
    for (const ActionDefinition &definition : actionDefinitions) {
        auto action
            = std::make_shared<ToolContextAction>(QCoreApplication::translate("LibVellox::BrushTool", definition.text),
                definition.enabled, QString::fromLatin1(definition.iconName));
        action->setSourceText("LibVellox::BrushTool", definition.text);
        action->setToggleable(true);
        action->setToggled(definition.toggled);
        action->setExclusiveGroup(definition.group);
        addContextAction(action);
    }
    // Matches the one shape that the table marks as toggled. The angle snap starts disabled
    // because it applies to lines only.
    m_shape = Curve;
}

bool ShapeTool::contextActionTriggered(unsigned index)
{
    const ContextActionList &actions = contextActions();
    if (index >= actions.size())
        return false;
    const std::shared_ptr<ToolContextAction> &action = actions[index];
    // Choosing the shape that is already active keeps it on, so the group never ends up without a
    // choice.
    if (action->exclusiveGroup() >= 0)
        action->setToggled(true);

    if (index == angleSnapAction) {
        action->setToggled(!action->isToggled());
        m_angleSnap = action->isToggled();
    } else {
        // The action index doubles as the shape number, so the order of the table and the shape
        // values must stay in step.
        m_shape = int(index);
        setIconName(QStringLiteral("ContextActions/") + QString::fromLatin1(actionDefinitions[index].iconName));
    }

    if (action->exclusiveGroup() != -1) {
        for (const auto &other : actions) {
            if (other != action && other->exclusiveGroup() == action->exclusiveGroup())
                other->setToggled(false);
        }
    }

    // Leaving the line shape also clears the snap, so coming back to it later starts without
    // snapping.
    const std::shared_ptr<ToolContextAction> &snap = actions[angleSnapAction];
    if (m_shape == Line) {
        snap->setEnabled(true);
    } else {
        snap->setToggled(false);
        snap->setEnabled(false);
        m_angleSnap = false;
    }
    setDrawMode(m_shape == FreeCurve ? freehandMode : pointPlacementMode);
    return true;
}

// Touch reaches the base tool only for shapes that this tool doesn't draw itself; the other three
// touch handlers follow the same rule.
void ShapeTool::touchPressEvent(const PointList &points)
{
    if (knowsShape() && !drawsItself())
        BrushTool::touchPressEvent(points);
}

void ShapeTool::touchMoveEvent(const PointList &points)
{
    if (knowsShape() && !drawsItself())
        BrushTool::touchMoveEvent(points);
}

void ShapeTool::touchReleaseEvent(const PointList &points)
{
    if (knowsShape() && !drawsItself())
        BrushTool::touchReleaseEvent(points);
}

void ShapeTool::touchCancelEvent(const PointList &points)
{
    if (knowsShape() && !drawsItself())
        BrushTool::touchCancelEvent(points);
}

void ShapeTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (!knowsShape())
        return;
    // The stroke is created only when none is current, so a second press continues the one already
    // begun. If creation fails, the press is dropped.
    if (drawsItself() && !currentStroke() && !createStroke(Meshing::Polyline, false))
        return;
    BrushTool::mousePressEvent(event);
}

void ShapeTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (!knowsShape() || !event)
        return;
    if (m_shape == Line)
        moveLineEnd(viewToScene(event->data().position));
    else if (m_shape == Rectangle)
        spanRectangle(viewToScene(event->data().position));
    else
        BrushTool::mouseMoveEvent(event);
}

void ShapeTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (!knowsShape())
        return;
    // The base class goes first, while the stroke is still current; completing it comes after.
    BrushTool::mouseReleaseEvent(event);
    if (m_shape == Rectangle) {
        completeLine();
    } else if (m_shape == Line) {
        const std::shared_ptr<Stroke> stroke = currentStroke();
        // A line with just its first point is not completed here, which leaves moveLineEnd able to
        // add the end on a later move.
        if (stroke && stroke->m_path.size() == 2)
            completeLine();
    }
}

// The first move adds the end point as it is, since the snap needs two points; later moves replace
// point 1 with the snapped position.
void ShapeTool::moveLineEnd(const Vector2 &scenePosition)
{
    const std::shared_ptr<Stroke> stroke = currentStroke();
    if (!stroke)
        return;
    Vector2 end = stroke->mapFromScene(scenePosition);
    if (stroke->m_path.size() == 1) {
        stroke->addPoint(end);
    } else if (stroke->m_path.size() >= 2) {
        constrainedPosition(end);
        stroke->setPoint(1, end);
    }
}

void ShapeTool::spanRectangle(const Vector2 &scenePosition)
{
    const std::shared_ptr<Stroke> stroke = currentStroke();
    if (!stroke || stroke->m_path.isEmpty())
        return;
    stroke->beginPathEdit();
    // Copies of the first point fill the path up to five, four corners and a repeat of the first
    // that closes the outline. Later moves find five points and only reposition them.
    while (stroke->m_path.size() < 5)
        stroke->insertPoint(0, stroke->m_path[0]);
    const Vector2 origin = stroke->m_path[0];
    const Vector2 corner = stroke->mapFromScene(scenePosition);
    // From origin (10, 20) and corner (50, 80) the path becomes (10, 20), (10, 80), (50, 80), (50,
    // 20), (10, 20).
    stroke->setPoint(1, { origin.x, corner.y });
    stroke->setPoint(2, corner);
    stroke->setPoint(3, { corner.x, origin.y });
    stroke->setPoint(4, origin);
    stroke->endPathEdit();
}

// Turns the position around the point before the last one to a multiple of the snap step and keeps
// its distance from that point. Without an active snap, or with fewer than two points, the
// position stays as it is.
void ShapeTool::constrainedPosition(Vector2 &position)
{
    if (m_shape != Line || !m_angleSnap)
        return;
    const std::shared_ptr<Stroke> stroke = currentStroke();
    if (!stroke || stroke->m_path.size() < 2)
        return;
    const Vector2 fixed = stroke->m_path[stroke->m_path.size() - 2];
    const double length = Vector2::distance(fixed, position);
    const float direction = float(degrees(std::atan2(double(position.y - fixed.y), double(position.x - fixed.x))));
    // Integer division cuts towards zero instead of rounding: a direction of 50 degrees gives step
    // 3, so 45 degrees, and so does 59.
    const int step = int(direction) / int(snapStepDegrees);
    // Theta is measured from the positive y axis, which is why x takes the sine and y the cosine
    // below. Direction 0 gives 90, straight along positive x.
    double theta = 90.0 - snapStepDegrees * step;
    // Without this case a direction of 178 degrees would be cut to 165; -90 points along negative
    // x.
    if (std::fabs(180.0 - direction) < nearHalfTurnDegrees)
        theta = -90.0;
    position = Vector2(
        float(fixed.x + length * std::sin(radians(theta))), float(fixed.y + length * std::cos(radians(theta))));
}

} // namespace LibVellox
