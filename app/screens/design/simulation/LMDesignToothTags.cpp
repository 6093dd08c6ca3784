/*
 * Takes a tooth outline from being closed to being a finished tooth. Closing it makes the page ask
 * for its number, with a place and zoom for the preview; the answer comes back through
 * setToothTagForStroke, which stores the tag, adds the simulation fill and, where needed, queues a
 * refit of the texture. Opening the outline again clears the tag, so closing it once more starts
 * the same round. Outlines are passed by id and looked up anew in the shown layer at each step, so
 * one that has gone in the meantime is ignored.
 */
#include "screens/design/simulation/LMDesignToothTags.h"

#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"

#include <algorithm>

using namespace LibVellox;

namespace {

// How much room the page's preview leaves around an outline: drawn with the tooth tool, and closed with
// the point editor (more of the surroundings).
constexpr float drawnOutlineMargin = 1.2f;
constexpr float closedOutlineMargin = 1.5f;
// The preview's size in points.
constexpr float previewSize = 120.0f;
} // namespace

LMDesignToothTags::LMDesignToothTags(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

void LMDesignToothTags::closedStrokeWasCreated(uint identifier)
{
    requestToothIdentifier(identifier, drawnOutlineMargin);
}

void LMDesignToothTags::requestToothIdentifier(uint strokeId, float margin)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!m_context.renderItem() || !context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<SceneElement> element = layer ? layer->elementById(strokeId) : nullptr;
    if (!element || element->type() != ElementType::Stroke)
        return;
    const auto stroke = std::dynamic_pointer_cast<Stroke>(element);
    if (!stroke)
        return;
    // The box is taken from points mapped to the scene, since the page places its preview in scene
    // coordinates.
    Path<Vector2> inScene;
    for (const Vector2 &point : stroke->m_path)
        inScene.addPoint(stroke->mapToScene(point));
    const BoundingBox box = inScene.aabb();
    // The longer side decides the zoom. Half sizes 50 and 20 with margin 1.2 at content scale 2
    // give max(120, 48) / 240 = 0.5; the wider margin 1.5 gives 150 / 240 = 0.625.
    const float zoom = std::max(margin * 2.0f * box.offset.x, margin * 2.0f * box.offset.y)
        / (previewSize * context->contentScaleFactor);
    // Only a page that asks the person (its tooth picker) ends the naming.
    if (m_design.hasToothPicker())
        m_context.toothNamesAwaited = true;
    // A directly connected handler runs inside this emit and may answer at once, so the awaited
    // flag has to be set before it.
    emit m_design.toothIdentifierRequested(strokeId, QPointF(double(box.center.x), double(box.center.y)), zoom);
}

void LMDesignToothTags::strokeClosedDidChange(uint identifier, bool closed)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!m_context.renderItem() || !context)
        return;
    if (closed) {
        requestToothIdentifier(identifier, closedOutlineMargin);
        return;
    }
    // An outline opened again is no tooth until it is closed and identified anew; it keeps its fill.
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (const auto stroke = std::dynamic_pointer_cast<Stroke>(layer ? layer->elementById(identifier) : nullptr))
        stroke->setToothTag(QString());
}

void LMDesignToothTags::setToothTagForStroke(uint strokeId, uint toothId)
{
    completeTooth(strokeId, QString::number(toothId));
}

// Passes no tag, so a tag and default rectangle the outline already has stay untouched.
void LMDesignToothTags::completeUntaggedTooth(uint identifier)
{
    completeTooth(identifier, std::nullopt);
}

void LMDesignToothTags::completeTooth(uint strokeId, const std::optional<QString> &tag)
{
    VelloxItem *item = m_context.renderItem();
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!item || !context)
        return;
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(item);
    // Carries the outline's id out of the locked block below; 0 means that no refit is wanted.
    ElementId refit = 0;
    {
        const LMShownScene shown(context);
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<DesignLayer> design = shown.designLayer();
        if (!design)
            return;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(layer->elementById(strokeId));
        if (!stroke)
            return;
        if (tag) {
            // The tag goes first, because the default rectangle is looked up from the tag read
            // back from the stroke.
            stroke->setToothTag(*tag);
            stroke->setInitialBoundingBox(defaultToothRect(stroke->toothTag()));
        }
        if (simulation)
            simulation->addSimulationComponent(layer->tag(), stroke);
        // A tooth can be completed more than once, for example when its number is changed; the
        // unique connection keeps the design layer from being notified twice for one update.
        QObject::connect(stroke.get(), &Stroke::simulationComponentTextureUpdated, design.get(),
            &DesignLayer::simulationComponentTextureUpdated, Qt::UniqueConnection);
        if (simulation && !simulation->hasTexturedTeeth())
            refit = stroke->id();
        // A tagged tooth's fill shows only while the simulation layer does.
        if (!stroke->children().empty()) {
            // With a tag the fill is only ever switched off here, when the layer is hidden; while
            // the layer shows, it is left as it is. Without a tag the fill follows the layer both
            // ways.
            const bool shown = m_design.simulationLayerActive();
            if (!tag || !shown)
                stroke->children().front()->setActive(shown, true);
        }
    }
    // Queued after the block has ended, so the scene is no longer held by this method.
    if (refit != 0)
        m_context.queueToothTextureRefit(refit);
}

void LMDesignToothTags::ensureToothOrdering()
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!m_context.renderItem() || !context)
        return;
    const LMShownScene shown(context);
    if (const std::shared_ptr<DesignLayer> design = shown.designLayer())
        design->ensureStackingOrder();
}
