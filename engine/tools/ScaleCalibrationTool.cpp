/*
 * Keeps one caliper for the current mode and carries the measuring placement from one caliper to
 * the next. activate and setMode build it through rebuildCaliper, which connects its handle signal
 * and adds it to the active content layer; setMode and deactivate take it out through leaveMode.
 * While measuring, the signal copies the handle positions into the m_measure fields, and the next
 * measuring caliper is placed from them. Adding, placing and removing the caliper happen under the
 * scene lock.
 */
#include "tools/ScaleCalibrationTool.h"

#include "gpu/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "measure/ScaleCaliper.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/ToolManager.h"

namespace LibVellox {

namespace {

constexpr float minimumCaliperLength = 1.0f;

// The images and anchors that differ between modes; in both looks the end anchor mirrors the start
// anchor in x.
struct CaliperLook
{
    int startImageGroup;
    int endImageGroup;
    Vector2 startAnchor;
    Vector2 endAnchor;
};

CaliperLook lookFor(int mode)
{
    if (mode == ScaleCalibrationTool::calibrationMode)
        return { ScaleCaliper::calibrationStartImageGroup, ScaleCaliper::calibrationEndImageGroup,
            Vector2(24.0f, -47.0f), Vector2(-24.0f, -47.0f) };
    return { ScaleCaliper::measuringStartImageGroup, ScaleCaliper::measuringEndImageGroup, Vector2(21.5f, -45.0f),
        Vector2(-21.5f, -45.0f) };
}

} // namespace

// A null manager is accepted: the tool then has an empty context, and rebuildCaliper returns
// before making a caliper.
ScaleCalibrationTool::ScaleCalibrationTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager ? toolManager->drawContext() : std::weak_ptr<DrawContext>())
{
}

ScaleCalibrationTool::~ScaleCalibrationTool() = default;

int ScaleCalibrationTool::type() const
{
    return calibrationType;
}

void ScaleCalibrationTool::activate()
{
    rebuildCaliper();
    // rebuildCaliper leaves m_caliper empty when the draw context is gone.
    if (m_caliper)
        m_caliper->setScaleFactor(m_calibrationScale);
}

void ScaleCalibrationTool::deactivate()
{
    leaveMode();
    // Set directly, since no caliper is left to rebuild. The field starts as calibrationMode, so
    // measuring becomes the default only after the first deactivation.
    m_mode = measuringMode;
}

bool ScaleCalibrationTool::contextActionTriggered(unsigned)
{
    return false;
}

void ScaleCalibrationTool::touchPressEvent(const PointList &) { }
void ScaleCalibrationTool::touchMoveEvent(const PointList &) { }
void ScaleCalibrationTool::touchReleaseEvent(const PointList &) { }
void ScaleCalibrationTool::touchCancelEvent(const PointList &) { }
void ScaleCalibrationTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &) { }
void ScaleCalibrationTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &) { }
void ScaleCalibrationTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &) { }
void ScaleCalibrationTool::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &) { }

void ScaleCalibrationTool::setMode(int mode)
{
    // Setting the current mode again keeps the shown caliper and its handle positions instead of
    // replacing it.
    if (mode == m_mode)
        return;
    if (m_caliper) {
        // The old caliper is disconnected before m_mode changes, so its handle moves cannot be
        // recorded under the new mode.
        leaveMode();
        m_mode = mode;
        rebuildCaliper();
    } else {
        m_mode = mode;
    }
}

void ScaleCalibrationTool::setCalibrationScale(double millimetresPerUnit)
{
    m_calibrationScale = float(millimetresPerUnit);
}

void ScaleCalibrationTool::setCalibrationPoints(const Vector2 &start, const Vector2 &end)
{
    m_calibrationStart = start;
    m_calibrationEnd = end;
    // A calibration caliper on show moves to the new points; a measuring one stays where the user left it.
    if (!m_caliper || usesMeasurePoints())
        return;
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const SceneLock lock(context->renderPanel()->scene);
    m_caliper->setStartPoint(start, true);
    m_caliper->setEndPoint(end, true);
}

void ScaleCalibrationTool::setCaliperKey(int key)
{
    m_caliperKey = key;
}

bool ScaleCalibrationTool::usesMeasurePoints() const
{
    // A measuring start of (0, 0) stands for a caliper the user has not moved yet, and only the
    // start is tested. With m_measureStart at (120, 80) the measuring points are used; at (0, 0)
    // the calibration points are.
    return m_mode == measuringMode && !Vector2::almostEqual(m_measureStart, Vector2(0.0f, 0.0f));
}

Vector2 ScaleCalibrationTool::caliperStartPoint() const
{
    if (m_caliper)
        return m_caliper->startPoint();
    return usesMeasurePoints() ? m_measureStart : m_calibrationStart;
}

Vector2 ScaleCalibrationTool::caliperEndPoint() const
{
    if (m_caliper)
        return m_caliper->endPoint();
    return usesMeasurePoints() ? m_measureEnd : m_calibrationEnd;
}

void ScaleCalibrationTool::onHandlesMoved(QPointF start, QPointF end)
{
    // Moves of a calibration caliper are not stored, so the calibration points change only through
    // setCalibrationPoints.
    if (m_mode != measuringMode)
        return;
    m_measureStart = Vector2(float(start.x()), float(start.y()));
    m_measureEnd = Vector2(float(end.x()), float(end.y()));
}

void ScaleCalibrationTool::rebuildCaliper()
{
    const TextureRegistry &registry = TextureRegistry::getInstance();
    const CaliperLook look = lookFor(m_mode);
    const std::shared_ptr<Texture2D> startTexture = registry.getTexture(look.startImageGroup, 0);
    const std::shared_ptr<Texture2D> endTexture = registry.getTexture(look.endImageGroup, 0);
    const std::shared_ptr<Texture2D> moveTexture = registry.getTexture(ScaleCaliper::moveHandleImageGroup, 0);

    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();

    // Only mode 1 gets the measuring kind, while lookFor gives the measuring images to every mode
    // except 0. Mode 2 therefore combines the calibration kind with the measuring images.
    const int kind = m_mode == measuringMode ? ScaleCaliper::measuringKind : ScaleCaliper::calibrationKind;
    auto caliper = std::make_shared<ScaleCaliper>(kind, minimumCaliperLength);
    caliper->initialize(startTexture, endTexture, moveTexture, look.startAnchor, look.endAnchor);
    // The tool holds the caliper from here on, even if no active content layer is found below. It
    // then has no parent, and leaveMode has nothing to remove it from.
    m_caliper = caliper;
    caliper->setScaleFactor(m_calibrationScale);
    // Passing this as the context object makes Qt drop the connection when the tool is destroyed.
    connect(caliper.get(), &ScaleCaliper::handlesMoved, this,
        [this](QPointF start, QPointF end) { onHandlesMoved(start, end); });
    caliper->setKey(m_caliperKey);

    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    if (!layer)
        return;
    layer->measuresLayer()->addChild(caliper);
    // Asked once, so that both ends come from the same pair of points.
    const bool measurePoints = usesMeasurePoints();
    caliper->setStartPoint(measurePoints ? m_measureStart : m_calibrationStart, true);
    caliper->setEndPoint(measurePoints ? m_measureEnd : m_calibrationEnd, true);
}

void ScaleCalibrationTool::leaveMode()
{
    if (!m_caliper)
        return;
    // The local reference keeps the caliper alive until it has left its parent, while the tool
    // already counts as having none. It is declared before the lock, so if it is the last
    // reference, the caliper is destroyed after the lock is released.
    const std::shared_ptr<ScaleCaliper> caliper = std::move(m_caliper);
    m_caliper.reset();
    disconnect(caliper.get(), nullptr, this, nullptr);
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const SceneLock lock(context->renderPanel()->scene);
    // Taken from where it is, which is the measures layer it was put in unless the active content layer
    // changed under the tool.
    if (const std::shared_ptr<SceneElement> parent = caliper->parentElement())
        parent->removeChild(caliper);
}

} // namespace LibVellox
