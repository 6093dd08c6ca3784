/*
 * Fills the closed tooth outlines of a design with a built-in material or a case photo, answers
 * what the simulation panels ask about those fills, and lists the outlines that still have no
 * tooth number. An outline's first child is taken as its fill, and a texture path beginning ":/"
 * is what marks that fill as built-in. The texture choice works out the photo's placement here,
 * then leaves the change to an undoable command and sets the design's notice afterwards. The walks
 * share the helpers below, which pass over open outlines and elements that are not strokes.
 */
#include "screens/design/simulation/LMDesignSimulationTeeth.h"

#include "screens/design/LMDesignContext.h"

#include "case/LMCaseFile.h"
#include "commands/SetTeethTextureCommand.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "platform/LMLogging.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/ToothShadeTextures.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QLocale>
#include <QPoint>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace LibVellox;

namespace {

// Built-in materials are resources; case photos are files.
const QString builtInPrefix = QStringLiteral(":/");
// The picker's preview of an outline: its box enlarged by this factor, over this many points.
constexpr float identificationMargin = 1.5f;
constexpr float identificationPreviewSize = 120.0f;
// Gives the element as a stroke when its path is closed, else null, so the callers' loops can skip
// null entries, other elements and open outlines with a single test.
std::shared_ptr<Stroke> closedStroke(const std::shared_ptr<SceneElement> &element)
{
    if (!element || element->type() != ElementType::Stroke)
        return nullptr;
    std::shared_ptr<Stroke> stroke = std::dynamic_pointer_cast<Stroke>(element);
    return stroke && stroke->m_path.isClosed() ? stroke : nullptr;
}

// The outline's box in scene coordinates.
BoundingBox sceneBox(const Stroke &stroke)
{
    // Works on a copy, so the stroke's own points stay in its local coordinates.
    Path<Vector2> mapped = stroke.m_path;
    mapped.eachPoint([&stroke](Vector2 &point) { point = stroke.mapToScene(point); });
    // The points were changed in place, so the path is marked dirty before its box is asked for.
    mapped.markDirty();
    return mapped.aabb();
}

// A built-in texture's source is a resource path. A colon elsewhere (a file name may hold one) does not
// make a case photo built-in.
bool showsBuiltInTexture(const SceneElement *element)
{
    // The cast of a null element gives null, so an outline without a fill counts as not built-in.
    const auto *sprite = dynamic_cast<const Sprite *>(element);
    return sprite && sprite->texture() && sprite->texture()->path.startsWith(builtInPrefix);
}

const SceneElement *firstChild(const SceneElement &element)
{
    const SceneElement::ChildList &children = element.children();
    return children.empty() ? nullptr : children.front().get();
}

// Whether a closed outline of the shown design passes the test; false without a shown design.
bool anyShownOutline(const std::shared_ptr<DrawContext> &context, const std::function<bool(const Stroke &)> &test)
{
    // Takes the closed outlines one after another and stops at the first that passes. The test
    // runs while the shown scene is held, so it should stay short and only read the outline.
    if (!context)
        return false;
    const LMShownScene shown(context);
    const std::shared_ptr<DesignLayer> design = shown.designLayer();
    if (!design)
        return false;
    const SceneElement::ChildList children = design->children();
    return std::any_of(children.begin(), children.end(), [&test](const std::shared_ptr<SceneElement> &child) {
        const std::shared_ptr<Stroke> stroke = closedStroke(child);
        return stroke && test(*stroke);
    });
}

} // namespace

LMDesignSimulationTeeth::LMDesignSimulationTeeth(LMDesignContext &context)
    : m_context(context)
{
}

// Texture selection ----------------------------------------------------------------------------------

void LMDesignSimulationTeeth::textureSelected(const QString &path)
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    const std::shared_ptr<DesignLayer> design = layer->activeDesignLayer();
    if (!design)
        return;

    // For a built-in material these stay empty and zero and go to the command like that; only a
    // photo needs a placement.
    SetTeethTextureCommand::ToothAnchors anchors;
    Vector2 anchor(0.0f, 0.0f);
    Vector2 position(0.0f, 0.0f);
    Vector2 scale(0.0f, 0.0f);
    float angle = 0.0f;
    if (!path.startsWith(builtInPrefix)) {
        const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
        // Without a case file no path counts as the retracted photo, and the primary photo gives
        // the placement.
        const bool retracted = caseFile && path == caseFile->localCasePhotoPath(RequiredRetracted);
        const std::shared_ptr<Sprite> photo = retracted ? layer->secondaryPhoto() : layer->primaryPhoto();
        // The teeth are placed like the photo; without it there is nothing to place them by.
        if (!photo) {
            // Returning here pushes no undo step and leaves the design's notice as it was.
            qCWarning(lmxLoggingCategory) << "The design has no photo to place the teeth texture by; leaving the "
                                             "teeth as they are:"
                                          << path;
            return;
        }
        anchor = photo->anchor();
        position = photo->position();
        angle = photo->angle();
        scale = photo->scale();
        // The photo's position and each tooth's centre are turned back by the photo's angle, so
        // that their difference is measured along the photo's own axes.
        const Vector2 photoPosition = position.rotated(-angle);
        for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
            // The anchor is the photo's anchor moved by the tooth centre's distance from the
            // photo's position. With no rotation, photo anchor (100, 50), position (10, 20) and a
            // tooth centred at (40, 60), it is (130, 90). The photo's scale is not applied here
            // but handed to the command.
            if (const std::shared_ptr<Stroke> stroke = closedStroke(child))
                anchors[stroke->id()] = (anchor - photoPosition) + sceneBox(*stroke).center.rotated(-angle);
        }
    }
    shown->undoStack()->push(std::make_shared<SetTeethTextureCommand>(
        std::weak_ptr<SceneElement>(design), path, anchors, anchor, position, angle, scale));
    // A photo has no shades to miss, so choosing one clears the notice an earlier material may
    // have left.
    m_context.setDesignNotice(path.startsWith(builtInPrefix) ? teethWithoutShadeNotice(*design, path) : QString());
}

QString LMDesignSimulationTeeth::teethWithoutShadeNotice(const DesignLayer &design, const QString &material)
{
    QStringList unshaded;
    for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design.children())) {
        const std::shared_ptr<Stroke> stroke = closedStroke(child);
        // Outlines without a tooth number are left out, as there is no number to look up or to
        // name.
        if (stroke && !stroke->toothTag().isEmpty() && !ToothShadeTextures::hasTooth(material, stroke->toothTag()))
            unshaded << stroke->toothTag();
    }
    if (unshaded.isEmpty())
        return QString();
    // Two outlines may carry the same number. Without duplicates the count below picks the right
    // sentence: "21", "11", "21" becomes "11", "21" and takes the plural, while "11", "11" takes
    // the singular.
    unshaded.sort();
    unshaded.removeDuplicates();
    const QString list = QLocale().createSeparatedList(unshaded);
    return unshaded.size() == 1
        ? tr("This material has no shade for tooth %1: it keeps the standard shade.").arg(list)
        : tr("This material has no shade for teeth %1: they keep the standard shade.").arg(list);
}

// Queries of the simulation panels --------------------------------------------------------------------

int LMDesignSimulationTeeth::numberOfSimulationComponentsSelected() const
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return 0;
    const LMShownScene shown(context);
    if (!shown)
        return 0;
    int count = 0;
    for (const std::shared_ptr<SceneElement> &element : Scene::ElementList(shown->selection())) {
        if (!element)
            continue;
        // An outline counts only once it has a child, and a selected fill counts by itself, so an
        // outline selected together with its fill adds two.
        if ((element->type() == ElementType::Stroke && !element->children().empty())
            || element->type() == ElementType::SimulationComponent) {
            ++count;
        }
    }
    return count;
}

bool LMDesignSimulationTeeth::isUsingUserPhoto() const
{
    // The simulation tool answers this, not a walk of the design; without the tool the answer is
    // false.
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(m_context.toolManager());
    return simulation && simulation->hasTexturedTeeth();
}

bool LMDesignSimulationTeeth::hasAnyTemplateSimulationComponent() const
{
    return anyShownOutline(
        m_context.drawContext(), [](const Stroke &outline) { return showsBuiltInTexture(firstChild(outline)); });
}

// A selected outline is judged by its first child and a selected fill by its own texture; one
// built-in texture is enough, whatever else is selected.
bool LMDesignSimulationTeeth::selectedComponentHasTemplateTexture() const
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return false;
    const LMShownScene shown(context);
    if (!shown)
        return false;
    for (const std::shared_ptr<SceneElement> &element : Scene::ElementList(shown->selection())) {
        if (!element)
            continue;
        if (element->type() == ElementType::Stroke) {
            if (showsBuiltInTexture(firstChild(*element)))
                return true;
        } else if (element->type() == ElementType::SimulationComponent && showsBuiltInTexture(element.get())) {
            return true;
        }
    }
    return false;
}

// Legacy teeth ---------------------------------------------------------------------------------------

bool LMDesignSimulationTeeth::hasUnidentifiedLegacyTeeth() const
{
    return anyShownOutline(m_context.drawContext(), [](const Stroke &outline) { return outline.toothTag().isEmpty(); });
}

QVariant LMDesignSimulationTeeth::unidentifiedTeethTasks()
{
    QVariantList tasks;
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return tasks;
    const LMShownScene shown(context);
    const std::shared_ptr<DesignLayer> design = shown.designLayer();
    if (!design)
        return tasks;
    const float contentScale = context->contentScaleFactor;
    for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
        const std::shared_ptr<Stroke> stroke = closedStroke(child);
        if (!stroke || !stroke->toothTag().isEmpty())
            continue;
        const BoundingBox box = sceneBox(*stroke);
        // The longer side of the enlarged box is divided by the preview's size in pixels. A box
        // with half sizes 40 and 30 at content scale 2 gives max(120, 90) / (2 * 120) = 0.5.
        const float zoom
            = std::max(2.0f * box.offset.x * identificationMargin, 2.0f * box.offset.y * identificationMargin)
            / (contentScale * identificationPreviewSize);
        // The order of the three entries matters: the sort below reads the centre at index 1. The
        // centre is cut to whole scene units, while the zoom keeps its fraction.
        tasks.append(QVariant(QVariantList { QVariant::fromValue(unsigned(stroke->id())),
            QPoint(int(box.center.x), int(box.center.y)), QVariant::fromValue(zoom) }));
        // The simulation makes tooth outlines transparent; the picker shows this one.
        stroke->setTransparent(false);
    }
    // Compares only the x of the centres, so outlines at the same x come in no particular order.
    std::sort(tasks.begin(), tasks.end(), [](const QVariant &a, const QVariant &b) {
        return a.toList().at(1).toPoint().x() < b.toList().at(1).toPoint().x();
    });
    return tasks;
}
