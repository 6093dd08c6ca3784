// Smile template import: a template's tooth outlines become strokes of the active design layer, take the
// current brush, are placed in the proportion guide or on the midline, are recorded as one undo step and
// are shown after a short delay.
#include "screens/base/LMViewControllerBase.h"

#include "commands/NewElementCommand.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "math/BoundingBox.h"
#include "platform/LMLogging.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMShownScene.h"
#include "screens/base/SmileTemplateSource.h"
#include "screens/base/ToothGuidePlacement.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

using namespace LibVellox;

namespace {

// The imported teeth are shown this long after the import, once their meshes are ready.
constexpr int showImportedStrokesDelayMs = 600;

// What a placement reads of the guides. Without a proportion guide nothing is fitted and the drawing is
// centred on the midline at the scene's origin; without a midline guide the midline is x = 0.
struct GuidePlacement
{
    std::shared_ptr<ProportionGuide> guide;
    std::vector<BoundingBox> sections;
    CurveCoefficients curve = SmileCurveGuide::fallbackCoefficients;
    float midlineX = 0.0f;
    float midlineBase = 0.0f;
    float guideLength = 0.0f;
    float guideY = 0.0f;
};

// Gathers the guide values once, so that each tooth of an import is placed by the same numbers.
// Without a guides layer all defaults stay; without a proportion guide only midlineX may differ
// from them.
GuidePlacement readGuides(Scene &scene, const std::shared_ptr<GuidesLayer> &guides)
{
    GuidePlacement placement;
    if (!guides)
        return placement;
    if (const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)))
        placement.midlineX = midline->position();
    placement.guide = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
    if (!placement.guide)
        return placement;
    ProportionGuide &guide = *placement.guide;
    guide.setScene(&scene, false);
    guide.UpdateGuideLines();
    placement.sections = guide.sectionBounds();
    placement.curve = guide.smileCurveCoefficients();
    placement.guideLength = guide.guideLengthValue();
    placement.guideY = guide.position().y;
    placement.midlineBase = guide.midlineBasePos();
    return placement;
}

} // namespace

// Picks the scene now on the render panel and hands it over. The select tool is activated first,
// even if the template is then refused.
void LMViewControllerBase::importTemplateToCurrentScene(QString path, bool visible)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    if (ToolManager *tools = toolManager())
        tools->setActiveTool(ToolManager::SelectToolIndex);
    SynchronizingScene shown = context->renderPanel()->scene;
    importTemplateToScene(shown, path, visible);
}

// Parses the template, then styles, adds, places and records one tooth after another while the
// scene stays locked. The checks that refuse an import come before clearSelection and beginMacro,
// so a refused path or unreadable file leaves selection and undo stack as they were. Must run on
// the controller's own thread; the assertion tests this in debug builds only.
void LMViewControllerBase::importTemplateToScene(SynchronizingScene &scene, QString path, bool visible)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<DrawContext> context = drawContext();
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> target = lock.scene();
    if (!target || !context)
        return;
    const std::shared_ptr<ContentLayer> layer = target->activeContentLayer();
    if (!layer)
        return;
    const std::shared_ptr<DesignLayer> design = layer->activeDesignLayer();
    if (!design)
        return;
    const std::shared_ptr<GuidesLayer> guides = layer->guidesLayer();

    const QString resource = smileTemplateResourcePath(path);
    if (resource.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Refusing a smile template outside the built-in templates:" << path;
        return;
    }
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lmxLoggingCategory).noquote() << QStringLiteral("Error reading SVG template: %1").arg(resource);
        return;
    }
    target->clearSelection();
    const QString svgText = QString::fromUtf8(file.readAll());
    file.close();
    SVGTemplateParser parser(this);
    BoundingBox templateBox;
    const QList<std::shared_ptr<Stroke>> strokes = parser.parse(svgText, templateBox);
    // The offset holds half the extent: (200, 60) stands for a drawing 400 wide and 120 high. It
    // is filled in by parse, so the size can be read only after that call.
    const float svgWidth = 2 * templateBox.offset.x;
    const float svgHeight = 2 * templateBox.offset.y;
    qCDebug(lmxLoggingCategory).noquote() << "Template path in use: " + QFileInfo(resource).path();

    UndoStack *undoStack = target->undoStack();
    // Nothing between here and endMacro may return, or the macro would stay open and take in
    // later, unrelated commands.
    undoStack->beginMacro(tr("Import Template").toStdWString());
    const GuidePlacement placement = readGuides(*target, guides);

    PackedColor brushColor;
    float brushRadius = 1.0f;
    int lineStyle = Stroke::Solid;
    {
        // The three brush values are copied under one lock so that they belong together, and the
        // mutex is free again before the loop.
        QMutexLocker locker(&context->stateMutex);
        brushColor = context->activeColor;
        brushRadius = context->brushRadius;
        lineStyle = context->lineStyle;
    }
    const float zoom = context->renderPanel()->view.zoom;
    // On the frontal photo every tooth goes into its box of the guide, which sits on the face, whether or
    // not the guide carries the teeth along afterwards. Elsewhere the drawing is centred on the midline,
    // as wide as the guide.
    const bool fitIntoGuide = layer->tag() == 0 && placement.guide;
    // New teeth start locked while a shown guide is itself still unlocked; once the guide is
    // locked, or its layer is off, they are not locked here.
    const bool lockNewTeeth = guides && guides->isActive() && placement.guide && !guides->isGuideLocked();
    const Vector2 templateCentre(svgWidth / 2, svgHeight / 2);
    const Vector2 ontoMidline(placement.midlineX, placement.midlineBase);
    // A guide 300 wide and a drawing 400 wide give 0.75. With the centre at (200, 60) and the
    // midline at (10, 50), the point (400, 60) goes to (200 * 0.75 + 10, 0 + 50) = (160, 50). A
    // width of zero on either side leaves the scale at 1, which also avoids a division by zero.
    const float drawingScale
        = placement.guide && svgWidth > 0.0f && placement.guide->width() > 0.0f ? placement.guide->width() / svgWidth
                                                                                 : 1.0f;

    for (const std::shared_ptr<Stroke> &stroke : strokes) {
        stroke->initialize();
        stroke->setBrushColor(brushColor);
        stroke->setBrushRadius(brushRadius);
        stroke->setBrushLineStyle(Stroke::LineStyle(lineStyle));
        // Added silently: the design layer's own handling of new outlines (identification requests,
        // missing-fill notices, restacking) is not for template teeth.
        {
            const QSignalBlocker silent(design.get());
            design->addChild(stroke);
        }
        // For a stroke sized in scene units the radius is multiplied by the zoom: 2 at zoom 3
        // becomes 6. A zero, negative or non-finite zoom leaves the radius as it is, where
        // multiplying would ruin it.
        if (stroke->m_SizeMode == Stroke::SceneSize && std::isfinite(zoom) && zoom > 0.0f)
            stroke->setBrushRadius(stroke->m_brushRadius * zoom);
        if (fitIntoGuide) {
            fitToothToGuide(stroke, placement.sections, placement.curve, placement.midlineX, placement.guideLength,
                placement.guideY);
        } else {
            // One non-finite value would spread to the points of the whole outline, so in that
            // case the tooth keeps the coordinates of the drawing.
            if (ontoMidline.isFinite() && templateCentre.isFinite() && std::isfinite(drawingScale)) {
                for (std::uint32_t i = 0; i < stroke->m_path.size(); ++i)
                    stroke->setPoint(i, (stroke->m_path[i] - templateCentre) * drawingScale + ontoMidline);
                stroke->m_path.markDirty();
                stroke->invalidateGeometry();
            }
            // Away from the frontal photo, teeth of quadrant 3 and up are fitted into the guide
            // after all, starting from the centred and scaled position.
            if (placement.guide && toothTagDigits(stroke->toothTag()).quadrant >= 3)
                fitToothToGuide(stroke, placement.sections, placement.curve, placement.midlineX, placement.guideLength,
                    placement.guideY);
        }
        if (lockNewTeeth)
            stroke->setLocked(true);
        stroke->setActive(visible, false);
        undoStack->push(std::make_shared<NewElementCommand>(target.get(), layer->tag(), int(design->id()), stroke));
    }
    undoStack->endMacro();

    if (QMixpanel *analytics = sharedMixpanel()) {
        analytics->insertEvent(QStringLiteral("Import Template"),
            QVariantMap { { QStringLiteral("Template Name"), smileTemplateName(resource) } });
    }
    design->ensureStackingOrder();
    // With this as context object the call is dropped if the controller is destroyed first. It
    // runs from the event loop, after this method has released its scene lock.
    QTimer::singleShot(showImportedStrokesDelayMs, this, &LMViewControllerBase::showImportedStrokes);
}

// Activates each child of type Stroke in the design layer active by now, including outlines older
// than the import. The signal follows outside the scene block and goes out even without a design;
// it is left out only when the item is gone.
void LMViewControllerBase::showImportedStrokes()
{
    if (!velloxItem())
        return;
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<DesignLayer> design = shown.layer() ? shown.layer()->activeDesignLayer() : nullptr;
        if (design) {
            for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
                if (child->type() == ElementType::Stroke)
                    child->setActive(true, false);
            }
        }
    }
    emit importedStrokesReady();
}

// True for exactly the tags 31 to 38 and 41 to 48. The whole string is compared, so "36" matches
// while "3", "16" and an empty tag do not.
bool LMViewControllerBase::isLowerToothTag(QString userTag)
{
    static const QSet<QString> lowerTags { QStringLiteral("41"), QStringLiteral("42"), QStringLiteral("43"),
        QStringLiteral("44"), QStringLiteral("45"), QStringLiteral("46"), QStringLiteral("47"), QStringLiteral("48"),
        QStringLiteral("31"), QStringLiteral("32"), QStringLiteral("33"), QStringLiteral("34"), QStringLiteral("35"),
        QStringLiteral("36"), QStringLiteral("37"), QStringLiteral("38") };
    return lowerTags.contains(userTag);
}
