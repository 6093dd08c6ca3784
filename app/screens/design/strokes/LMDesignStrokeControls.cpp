/*
 * Connects the design page's line controls and selection display with the draw context and the
 * shown scene. Width and style setters write to the context's brush and announce the change, while
 * the preview readers describe the selected strokes and fall back to the brush when none is
 * selected. Selection bounds are turned from scene coordinates into points before they reach the
 * page. The remaining methods act on the active tool, or look up one element and delete it through
 * the undo stack.
 */
#include "screens/design/strokes/LMDesignStrokeControls.h"

#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"

#include "base/PackedColor.h"
#include "commands/DeleteElementCommand.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "measure/RulerDimension.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "screens/design/measures/LMObjectPropertyController.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/BrushTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QMutexLocker>
#include <QPoint>

#include <cmath>

using namespace LibVellox;

namespace {

// Strokes whose widths differ by more than this count as of another line style.
constexpr float widthTolerance = 0.05f;
constexpr int solidLineStyle = 1;

QColor toColor(PackedColor colour)
{
    return QColor::fromRgb(colorRed(colour), colorGreen(colour), colorBlue(colour), colorAlpha(colour));
}

// What the page's line preview shows. The defaults stand when there is no draw context; a mixed
// flag says that the value beside it is the first selected stroke's and not shared by the whole
// selection.
struct AppearancePreview
{
    QColor colour = Qt::white;
    bool colourMixed = false;
    double width = 1.0;
    int lineStyle = solidLineStyle;
    bool lineStyleMixed = false;
};

// The number of elements selected in the shown scene.
int selectedCount(DrawContext &context)
{
    const SceneLock lock(context.renderPanel()->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    return scene ? int(scene->selection().size()) : 0;
}

// A missing tool manager or active tool counts as no selection tool, so callers can pass null.
bool selectionToolActive(ToolManager *tools)
{
    const std::shared_ptr<AbstractTool> active = tools ? tools->activeTool() : nullptr;
    return active && active->type() == AbstractTool::selectionType;
}

AppearancePreview appearancePreview(const std::shared_ptr<DrawContext> &context)
{
    AppearancePreview preview;
    if (!context)
        return preview;
    // The brush's settings come first: they remain the answer when there is no scene or no stroke
    // is selected.
    preview.colour = toColor(context->activeColor);
    preview.width = context->brushRadius;
    preview.lineStyle = context->lineStyle;
    const SynchronizingScene shown = context->renderPanel()->scene;
    const SceneLock lock(shown);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return preview;
    // A plain pointer is enough after the loop's own shared pointer is gone: the selection keeps
    // the stroke, and the scene lock is held to the end.
    const Stroke *reference = nullptr;
    PackedColor referenceColour = 0;
    for (const std::shared_ptr<SceneElement> &element : scene->selection()) {
        if (element->type() != ElementType::Stroke)
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(element);
        if (!stroke)
            continue;
        // A transparent stroke has its real colour stashed, and that is the one to show and
        // compare.
        const PackedColor colour = stroke->isTransparent() ? stroke->m_stashedBrushColor : stroke->m_brushColor;
        if (!reference) {
            reference = stroke.get();
            referenceColour = colour;
            preview.colour = toColor(colour);
            preview.width = stroke->m_brushRadius;
            preview.lineStyle = int(stroke->m_brushLineStyle);
            continue;
        }
        if (colour != referenceColour)
            preview.colourMixed = true;
        // Each stroke is compared with the first one, not with its neighbour. Widths 2.00, 2.04
        // and 2.08 in this order are mixed, since 0.08 exceeds the tolerance although each step is
        // only 0.04.
        if (std::abs(stroke->m_brushRadius - reference->m_brushRadius) > widthTolerance
            || stroke->m_brushLineStyle != reference->m_brushLineStyle)
            preview.lineStyleMixed = true;
    }
    return preview;
}

} // namespace

LMDesignStrokeControls::LMDesignStrokeControls(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

double LMDesignStrokeControls::lineWeight() const
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    return context ? double(context->brushRadius) : 1.0;
}

int LMDesignStrokeControls::lineStyle() const
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    return context ? context->lineStyle : solidLineStyle;
}

// This and the four readers after it each build the whole preview anew and return one field, so
// nothing has to be kept up to date between selection changes.
QColor LMDesignStrokeControls::previewColor() const
{
    return appearancePreview(m_context.drawContext()).colour;
}

bool LMDesignStrokeControls::previewColorMixed() const
{
    return appearancePreview(m_context.drawContext()).colourMixed;
}

double LMDesignStrokeControls::previewLineWeight() const
{
    return appearancePreview(m_context.drawContext()).width;
}

int LMDesignStrokeControls::previewLineStyle() const
{
    return appearancePreview(m_context.drawContext()).lineStyle;
}

bool LMDesignStrokeControls::previewLineStyleMixed() const
{
    return appearancePreview(m_context.drawContext()).lineStyleMixed;
}

bool LMDesignStrokeControls::isCustomizeStrokeActive() const
{
    VelloxItem *item = m_context.renderItem();
    ToolManager *tools = item ? item->toolManager() : nullptr;
    // The add-remove mode counts only while the selection tool is the active one, so the tool is
    // checked before its mode.
    if (!selectionToolActive(tools))
        return false;
    const std::shared_ptr<SelectTransformTool> select = LMScreenTools::selectionTool(tools);
    return select && select->isAddRemoveMode();
}

void LMDesignStrokeControls::setLineWeight(double width)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!m_context.screenHost() || !context)
        return;
    // The signal follows even when the width is the one already set, so a handler that writes the
    // value back must guard against a loop.
    context->setBrushRadius(float(width));
    emit m_design.lineWeightChanged();
}

void LMDesignStrokeControls::setLineStyle(uint lineStyle)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!m_context.screenHost() || !context)
        return;
    context->setLineStyle(int(lineStyle));
    emit m_design.lineStyleChanged();
}

QRectF LMDesignStrokeControls::selectionScreenBounds() const
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return QRectF(0, 0, 0, 0);
    // The state mutex is taken before the scene lock and held until the return, so the view cannot
    // change between the two corners for code that respects it. Code needing both should take them
    // in this order, or the two can deadlock.
    QMutexLocker state(&context->stateMutex);
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    QRectF bounds;
    {
        // The scene is held only while its bounds are read; mapping them needs just the view.
        // Without a scene the bounds stay empty and the result has no size.
        const SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            bounds = scene->selectionBounds();
    }
    const float scale = context->contentScaleFactor;
    const Vector2 topLeft = panel->view.sceneToView(Vector2(float(bounds.left()), float(bounds.top())));
    const Vector2 bottomRight = panel->view.sceneToView(Vector2(float(bounds.right()), float(bounds.bottom())));
    // View coordinates are pixels and the page works in points. Corners at (200, 100) and (600,
    // 400) with content scale 2 give a rectangle at (100, 50), 200 wide and 150 high.
    const QPointF tl(double(topLeft.x / scale), double(topLeft.y / scale));
    const QPointF br(double(bottomRight.x / scale), double(bottomRight.y / scale));
    return QRectF(tl.x(), tl.y(), br.x() - tl.x(), br.y() - tl.y());
}

void LMDesignStrokeControls::selectionDidChange()
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    // Sent for an empty selection too, with count 0, so that the page learns of a deselection.
    // Both helpers have released their locks by the time the signal goes out, so a handler can
    // read the preview, which locks the scene itself.
    emit m_design.selectionChanged(selectionScreenBounds(), selectedCount(*context));
    emit m_design.appearancePreviewChanged();
}

void LMDesignStrokeControls::updateUIOnScreen()
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    // Unlike selectionDidChange, this stays silent when nothing is selected: there are no bounds
    // to follow.
    if (const int count = selectedCount(*context); count > 0)
        emit m_design.sceneSelectedBoundsUpdated(selectionScreenBounds(), count);
}

void LMDesignStrokeControls::sceneSelectionBoundsDidChange()
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    // The answer is carried out of the locked block, so that the property controller is called
    // without the scene being held here.
    bool oneStroke = false;
    {
        const SceneLock lock(context->renderPanel()->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        oneStroke
            = scene && scene->selection().size() == 1 && scene->selection().front()->type() == ElementType::Stroke;
    }
    // Several selected elements, or a single one that is not a stroke, leave the property panel's
    // bounds alone.
    if (oneStroke)
        m_design.propertyController()->updateBoundsFromScene();
}

void LMDesignStrokeControls::setManipLayerActive(bool active)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (const std::shared_ptr<Layer> manip = layer ? layer->manipLayer() : nullptr)
        manip->setActive(active, false);
}

void LMDesignStrokeControls::toggleEditStrokePoints()
{
    VelloxItem *item = m_context.renderItem();
    ToolManager *tools = item ? item->toolManager() : nullptr;
    if (!selectionToolActive(tools))
        return;
    if (const std::shared_ptr<SelectTransformTool> select = LMScreenTools::selectionTool(tools))
        select->toggleAddRemMode();
}

bool LMDesignStrokeControls::cancelOutline()
{
    VelloxItem *item = m_context.renderItem();
    ToolManager *tools = item ? item->toolManager() : nullptr;
    // The cast also accepts tools derived from the brush tool. With another tool active, or none,
    // nothing is cancelled and the result is false.
    const auto brush = std::dynamic_pointer_cast<BrushTool>(tools ? tools->activeTool() : nullptr);
    return brush && brush->cancelStroke();
}

void LMDesignStrokeControls::deleteElement(uint elementId)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<Scene> &scene = shown.scene();
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<SceneElement> element = layer ? layer->elementById(elementId) : nullptr;
    if (!element)
        return;
    // Deletion goes through the undo stack rather than straight to the layer, so it can be undone;
    // the command is given the element itself, not its id.
    scene->undoStack()->push(std::make_shared<DeleteElementCommand>(element));
}

// Only asks the page about deleting the measure; nothing is removed here.
void LMDesignStrokeControls::dimensionLongTapped(RulerDimension *dimension)
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context || !dimension)
        return;
    const uint measureId = dimension->id();
    // Where the middle handle is drawn: its label's plate, beside the middle of the segment.
    const std::shared_ptr<ControlPointVersioned> handle = dimension->midHandle();
    // The qualified name calls SceneElement's own mapping, passing over any override in the
    // handle's class. Without a middle handle the dimension's own origin stands in.
    const Vector2 inScene
        = handle ? handle->SceneElement::mapToScene(Vector2(0.0f, 0.0f)) : dimension->mapToScene(Vector2(0.0f, 0.0f));
    const Vector2 inView = context->renderPanel()->view.sceneToView(inScene);
    const float scale = context->contentScaleFactor;
    // Pixels become points and are cut to whole numbers: a view position of (301, 99) at content
    // scale 2 gives (150, 49).
    emit m_design.deleteRulerMeasureRequested(QPoint(int(inView.x / scale), int(inView.y / scale)), measureId);
}
