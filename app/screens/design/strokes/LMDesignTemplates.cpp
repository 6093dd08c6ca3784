/*
 * Brings smile templates into the shown design, either as new teeth or as new contours for the
 * teeth already there, and reshapes single teeth. A request first reads the template and compares
 * tooth tags with the design's outlines, then goes to the plain import or to the replacement. Each
 * edit looks up the render item, draw context and shown scene afresh, and checks them and its
 * input before the first undo command is pushed. Contour changes travel through the scene's undo
 * stack, with macros joining several commands into one step. Texture refits come last: outline ids
 * are collected from the scene and then queued through the shared design context.
 */
#include "screens/design/strokes/LMDesignTemplates.h"

#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"

#include "commands/CloneElementCommand.h"
#include "commands/NewElementCommand.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "manip/TransformManip.h"
#include "platform/LMLogging.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "screens/base/SmileTemplateSource.h"
#include "screens/base/ToothGuidePlacement.h"
#include "simulation/SVGTemplateParser.h"
#include "simulation/SimulationComponent.h"
#include "simulation/UpdateStrokePathCommand.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace LibVellox;

namespace {

// New teeth exist with their fills this long after a replacement added them; then they are refitted.
constexpr int addedTeethRefitDelayMs = 1000;
// The template whose teeth are shown without the simulation.
const QString lowerClassicTemplate = QStringLiteral("Classic/Lower");
// Half the length of the mirror axis of a tooth shape.
constexpr float mirrorAxisHalfLength = 100.0f;

// The template's tooth outlines; nothing (logged) when the file cannot be read or is no built-in one.
std::optional<QList<std::shared_ptr<Stroke>>> readTemplate(const QString &resource, QObject *parent)
{
    QFile file(resource);
    if (resource.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lmxLoggingCategory).noquote() << QStringLiteral("Error reading SVG template: %1").arg(resource);
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    SVGTemplateParser parser(parent);
    // The parser fills in this box as well; only the outlines are used here.
    BoundingBox box;
    return parser.parse(text, box);
}

// The design's outline (a stroke element) with that tooth tag; null when none has it.
std::shared_ptr<Stroke> toothWithTag(const DesignLayer &design, const QString &tag)
{
    // Looks at direct children only, and the first match in child order wins. The element type is
    // checked besides the cast, so an object that derives from Stroke but reports another type is
    // passed over.
    for (const std::shared_ptr<SceneElement> &child : design.children()) {
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (stroke && child->type() == ElementType::Stroke && stroke->toothTag() == tag)
            return stroke;
    }
    return nullptr;
}

// The x of the midline guide; 0 (logged) without one.
float midlineXOf(ContentLayer &layer)
{
    const std::shared_ptr<GuidesLayer> guides = layer.guidesLayer();
    // A missing guides layer, a missing guide and a guide of another class all end in the warning
    // below.
    if (const auto midline
        = std::dynamic_pointer_cast<GuideLine>(guides ? guides->guideByKey(GuidesLayer::midlineKey) : nullptr))
        return midline->position();
    qCWarning(lmxLoggingCategory) << "The design has no midline guide - using x = 0";
    return 0.0f;
}

// A single-tooth source as a resource path: "qrc:/..." and "file::/..." name the built-in resources.
QString toothSourcePath(const QString &source)
{
    // For example, "qrc:/teeth/a%20b.svg" becomes ":/teeth/a b.svg": the scheme is dropped,
    // percent escapes are decoded and the resource colon is put in front.
    if (source.startsWith(QStringLiteral("qrc:")))
        return QLatin1Char(':') + QUrl(source).path(QUrl::FullyDecoded);
    // For example, "file::/teeth/a.svg" becomes ":/teeth/a.svg". A source with neither prefix is
    // returned unchanged.
    if (source.startsWith(QStringLiteral("file::/"))) {
        QString path = source;
        return path.replace(QStringLiteral("file::/"), QStringLiteral(":/"));
    }
    return source;
}

} // namespace

LMDesignTemplates::LMDesignTemplates(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

void LMDesignTemplates::importTemplateToCurrentScene(const QString &path, bool visible)
{
    VelloxItem *item = m_context.renderItem();
    if (!item)
        return;
    // The qualified name runs the base class's import itself, not an override of it in the design
    // controller. It has to come first: the simulation tool and the refit below work on the
    // outlines it adds.
    m_design.LMViewControllerBase::importTemplateToCurrentScene(path, visible);
    if (const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(item))
        simulation->connectToothStrokes();
    queueAutoScaleRenderTasks();
}

// Works in two phases: the scene is examined and the ids collected while the shown scene is held,
// then the refits are queued after it is released. Ids are carried across rather than strokes.
void LMDesignTemplates::queueAutoScaleRenderTasks()
{
    VelloxItem *item = m_context.renderItem();
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!item || !context)
        return;
    QList<ElementId> refits;
    {
        const LMShownScene shown(context);
        const std::shared_ptr<DesignLayer> design = shown.designLayer();
        if (!design)
            return;
        // Missing simulation components are added before the texture check, so this happens even
        // when no refit follows. Without a simulation tool the closed outlines are still queued.
        const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(item);
        if (simulation)
            simulation->addMissingSimulationComponents();
        // One textured tooth is enough to hold back the refit of all of them.
        if (simulation && simulation->hasTexturedTeeth())
            return;
        for (const std::shared_ptr<SceneElement> &child : design->children()) {
            const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
            // An outline that is still open is left out.
            if (stroke && child->type() == ElementType::Stroke && stroke->m_path.isClosed())
                refits << stroke->id();
        }
    }
    for (const ElementId id : refits)
        m_context.queueToothTextureRefit(id);
}

// Although const, this switches the active tool. A render item without a tool manager still yields
// its context, so a null result means only that the item or the context is absent.
std::shared_ptr<DrawContext> LMDesignTemplates::startTemplateEdit() const
{
    VelloxItem *item = m_context.renderItem();
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!item || !context)
        return nullptr;
    if (ToolManager *tools = item->toolManager())
        tools->setActiveTool(ToolManager::SelectToolIndex);
    return context;
}

std::optional<QList<std::shared_ptr<Stroke>>> LMDesignTemplates::readForShownScene(
    const LMShownScene &shown, const QString &resource) const
{
    if (!shown)
        return std::nullopt;
    // The selection is cleared before the file is read, whatever the read then gives.
    shown->clearSelection();
    return readTemplate(resource, &m_design);
}

// The template is read here only to choose the route; the route taken gets the original path and
// resolves it again. The inner scope releases the shown scene before that, as the replacement
// takes hold of it anew.
void LMDesignTemplates::importTemplateToCurrentSceneRequested(const QString &path)
{
    const std::shared_ptr<DrawContext> context = startTemplateEdit();
    if (!context)
        return;
    const QString resource = smileTemplateResourcePath(path);
    bool replace = false;
    {
        const LMShownScene shown(context);
        const std::optional<QList<std::shared_ptr<Stroke>>> teeth = readForShownScene(shown, resource);
        if (!teeth)
            return;
        const std::shared_ptr<DesignLayer> design = shown.designLayer();
        // One shared tag is enough. If a template has six teeth and the design has one of them,
        // the replacement runs, updating that one and adding the other five. A template without
        // outlines matches nothing and goes to the import.
        replace = design && std::any_of(teeth->begin(), teeth->end(), [&design](const std::shared_ptr<Stroke> &tooth) {
            return bool(toothWithTag(*design, tooth->toothTag()));
        });
    }
    if (replace)
        updateExistingStrokesSelected(path);
    else
        m_design.importTemplateToCurrentScene(path, true);
    if (smileTemplateName(resource) == lowerClassicTemplate) {
        if (m_design.hasSimulationLayer())
            m_design.setSimulationLayerActive(false);
        m_design.setDesignLayersActive(true);
    }
}

void LMDesignTemplates::updateExistingStrokesSelected(const QString &path)
{
    const std::shared_ptr<DrawContext> context = startTemplateEdit();
    if (!context)
        return;
    const QString resource = smileTemplateResourcePath(path);
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(m_context.renderItem());
    const LMShownScene shown(context);
    const std::optional<QList<std::shared_ptr<Stroke>>> teeth = readForShownScene(shown, resource);
    if (!teeth)
        return;
    // Every early return lies above beginMacro. Keep it so: a return between beginMacro and
    // endMacro would leave the macro open and later edits would fall into it.
    const std::shared_ptr<Scene> &scene = shown.scene();
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<DesignLayer> design = shown.designLayer();
    if (!design)
        return;
    UndoStack *undoStack = scene->undoStack();
    undoStack->beginMacro(tr("Update Template").toStdWString());

    QList<std::shared_ptr<Stroke>> missing;
    // A tooth the design has receives just the new path under its existing id. The others are
    // collected and added further down, inside the same macro.
    for (const std::shared_ptr<Stroke> &tooth : *teeth) {
        if (const std::shared_ptr<Stroke> existing = toothWithTag(*design, tooth->toothTag()))
            undoStack->push(std::make_shared<UpdateStrokePathCommand>(scene, existing->id(), tooth->m_path));
        else
            missing << tooth;
    }

    // The first child of the first outline answers for the whole design. An empty design, an
    // outline without children or a child of another class counts as simulation not shown.
    bool simulationShown = false;
    if (!design->children().empty()) {
        const std::shared_ptr<SceneElement> first = design->children().front();
        if (!first->children().empty()) {
            const auto component = std::dynamic_pointer_cast<SimulationComponent>(first->children().front());
            simulationShown = component && component->isActive();
        }
    }

    // With no teeth to add, the refit can be queued at once; otherwise it waits for the timer
    // below.
    if (missing.isEmpty()) {
        if (simulationShown && simulation && !simulation->hasTexturedTeeth())
            queueAutoScaleRenderTasks();
    } else {
        const float midlineX = midlineXOf(*layer);
        const std::shared_ptr<GuidesLayer> guides = layer->guidesLayer();
        const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
            guides ? guides->guideByKey(GuidesLayer::proportionGuideKey) : nullptr);
        if (!guide)
            qCWarning(lmxLoggingCategory) << "The design has no proportion guide - the new teeth are not fitted";
        // The section bounds are read after UpdateGuideLines has run. Without a guide, the bounds
        // stay empty and the curve zero, and neither is used because the fitting is skipped.
        std::vector<BoundingBox> sections;
        CurveCoefficients curve {};
        if (guide) {
            curve = guide->smileCurveCoefficients();
            guide->UpdateGuideLines();
            sections = guide->sectionBounds();
        }
        PackedColor colour;
        float radius = 1.0f;
        int lineStyle = Stroke::Solid;
        {
            // The three brush settings are copied together under the mutex, so they belong to the
            // same moment, and the mutex is released before the teeth are built.
            QMutexLocker state(&context->stateMutex);
            colour = context->activeColor;
            radius = context->brushRadius;
            lineStyle = context->lineStyle;
        }
        const float zoom = context->renderPanel()->view.zoom;
        for (const std::shared_ptr<Stroke> &stroke : missing) {
            stroke->initialize();
            stroke->setBrushColor(colour);
            stroke->setBrushRadius(radius);
            stroke->setBrushLineStyle(Stroke::LineStyle(lineStyle));
            {
                // The design layer's signals are blocked for this insertion only; the blocker
                // restores them at the end of the scope.
                const QSignalBlocker silent(design.get());
                design->addChild(stroke);
            }
            // A brush radius of 3 at zoom 2 becomes 6. A zoom that is zero, negative or not finite
            // leaves the radius as it was.
            if (stroke->m_SizeMode == Stroke::SceneSize && std::isfinite(zoom) && zoom > 0.0f)
                stroke->setBrushRadius(stroke->m_brushRadius * zoom);
            if (guide) {
                fitToothToGuide(stroke, sections, curve, midlineX, guide->guideLengthValue(), guide->position().y);
            }
            // The command is pushed once the tooth has its brush, radius and fitted place.
            undoStack->push(std::make_shared<NewElementCommand>(scene.get(), layer->tag(), int(design->id()), stroke));
        }
        // Whether the simulation was shown is remembered from the time of the replacement, while
        // textured teeth are checked when the timer fires. Using the controller as the timer's
        // context also drops the call when it is destroyed, which keeps the captured this valid,
        // since the controller owns this object.
        const QPointer<LMDesignController> self(&m_design);
        QTimer::singleShot(addedTeethRefitDelayMs, &m_design, [this, self, simulationShown] {
            if (!self || !simulationShown)
                return;
            const std::shared_ptr<SimulationTool> tool = LMScreenTools::simulationTool(m_context.renderItem());
            if (tool && !tool->hasTexturedTeeth())
                self->queueAutoScaleRenderTasks();
        });
    }
    undoStack->endMacro();

    if (QMixpanel *analytics = sharedMixpanel()) {
        analytics->insertEvent(QStringLiteral("Replace Contours"),
            QVariantMap { { QStringLiteral("Template Name"), smileTemplateName(resource) } });
    }
    design->ensureStackingOrder();
    layer->ensureStackingOrder();
}

void LMDesignTemplates::updateTemplatePathForStroke(uint strokeId, const QString &svgSource, bool applySymmetric)
{
    const QString resource = smileTemplateResourcePath(toothSourcePath(svgSource));
    const std::optional<QList<std::shared_ptr<Stroke>>> shapes = readTemplate(resource, &m_design);
    if (!shapes)
        return;
    // A file that was read but holds no outline ends here; an unreadable one has already been
    // logged by readTemplate.
    if (shapes->isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Error: No template loaded for specified tooth source.";
        return;
    }
    VelloxItem *item = m_context.renderItem();
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!item || !context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<Scene> &scene = shown.scene();
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    // An id that names nothing, or an element that is no stroke, ends the call before anything is
    // pushed.
    const auto stroke = std::dynamic_pointer_cast<Stroke>(layer ? layer->elementById(strokeId) : nullptr);
    if (!stroke)
        return;
    // Only the first outline of the source is used, whatever else it contains.
    const Path<Vector2> shape = shapes->front()->m_path;
    UndoStack *undoStack = scene->undoStack();
    if (!applySymmetric) {
        undoStack->push(std::make_shared<UpdateStrokePathCommand>(scene, strokeId, shape));
    } else {
        // Two commands need a macro to be undone together. The path is updated before the clone is
        // pushed, so that the other side mirrors the new shape, not the old one.
        undoStack->beginMacro(tr("Update Shape").toStdWString());
        undoStack->push(std::make_shared<UpdateStrokePathCommand>(scene, strokeId, shape));
        const float midlineX = midlineXOf(*layer);
        // The two points span a vertical axis through the midline. With the midline at x = 12 they
        // are (12, 100) and (12, -100), and a point at x = 20 is mirrored to x = 4.
        undoStack->push(std::make_shared<CloneElementCommand>(scene, stroke, Vector2(0.0f, 0.0f),
            Vector2(midlineX, mirrorAxisHalfLength), Vector2(midlineX, -mirrorAxisHalfLength)));
        undoStack->endMacro();
    }
    const std::shared_ptr<Layer> manip = layer->manipLayer();
    // Only when the manipulator layer's first child is a transform manipulator is it shown again
    // for the changed outline, after the stroke's geometry has been invalidated.
    if (manip && !manip->children().empty() && std::dynamic_pointer_cast<TransformManip>(manip->children().front())) {
        stroke->invalidateGeometry();
        if (const auto select = LMScreenTools::selectionTool(item->toolManager()))
            select->showTransformManip(false);
    }
}
