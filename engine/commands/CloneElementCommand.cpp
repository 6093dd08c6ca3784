/*
 * Duplicates a stroke or mirrors it across an axis. The constructor builds the clone, picks its
 * tag and, for a mirror, makes the command that reflects the clone and, when a symmetric stroke is
 * drawn, the one that deletes it. The first applied redo of a mirror adopts these as children, in
 * that order, while a duplicate is attached straight to the source's parent. Undo acts only after
 * an applied redo: it runs the base class first, then detaches the clone and discards the
 * manipulators that show it.
 */
#include "commands/CloneElementCommand.h"

#include "commands/DeleteElementCommand.h"
#include "commands/MirrorStrokeCommand.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"

#include <QMetaObject>
#include <QVariant>

#include <limits>
#include <utility>

namespace LibVellox {

namespace {

// The tag read as a decimal number; 0 when it is none or does not fit.
int toothNumber(const QString &tag)
{
    bool ok = false;
    const int number = tag.toInt(&ok, 10);
    return ok ? number : 0;
}

// Whether an on-canvas manipulator edits the points of the element or frames it.
bool manipulatorShows(const std::shared_ptr<SceneElement> &manipulator, const std::shared_ptr<SceneElement> &element)
{
    if (manipulator->type() == ElementType::StrokeEditManip)
        return manipulator->property("strokeId").toUInt() == element->elementId();
    if (manipulator->type() != ElementType::TransformManip)
        return false;
    // The method is called by name, so the manipulator's class need not be known here. The direct
    // call fills in the answer before it returns; when the object has no such method the value
    // stays false and the manipulator is kept.
    bool frames = false;
    QMetaObject::invokeMethod(manipulator.get(), "containsElement", Qt::DirectConnection, Q_RETURN_ARG(bool, frames),
        Q_ARG(std::shared_ptr<LibVellox::SceneElement>, element));
    return frames;
}

} // namespace

// The squared distance is compared with 1, which saves the root and decides the same: axis points
// (0,0) and (1,0) give 1 and a duplicate, (0,0) and (2,0) give 4 and a mirror. When the source is
// no stroke m_clone stays empty, which is what makes redo return at once.
CloneElementCommand::CloneElementCommand(const std::shared_ptr<Scene> &scene,
    const std::shared_ptr<SceneElement> &source, const Vector2 &offset, const Vector2 &axisStart, Vector2 axisEnd)
    : m_scene(scene)
    , m_source(source)
    , m_mirrored(Vector2::squaredDistance(axisStart, axisEnd) > 1.0f)
{
    const auto sourceStroke
        = source && source->type() == ElementType::Stroke ? std::dynamic_pointer_cast<Stroke>(source) : nullptr;
    if (!sourceStroke)
        return;

    // The twin is chosen now, not at redo, and DeleteElementCommand notes its parent at the same
    // moment.
    if (m_mirrored) {
        if (const std::shared_ptr<Stroke> twin = findSymmetricTooth(*sourceStroke))
            m_pendingReplace = std::make_shared<DeleteElementCommand>(twin);
    }

    m_clone = std::make_shared<Stroke>(Meshing::CMRSpline);
    m_clone->copyStateFrom(source);
    m_clone->moveBy(offset);
    m_clone->updateTransform();
    m_clone->setToothTag(QString());
    m_clone->setTemplateBasePath(sourceStroke->templateBasePath());

    // The clone's tag was cleared above, so an untagged source leaves it untagged. The initial box
    // is looked up under the mirrored tag in both modes; a duplicate gets its final tag only
    // afterwards.
    const QString sourceTag = sourceStroke->toothTag();
    if (!sourceTag.isEmpty())
        m_clone->setToothTag(mirroredToothTag(sourceTag));
    m_clone->setInitialBoundingBox(defaultToothRect(m_clone->toothTag()));

    if (m_mirrored) {
        m_pendingMirror
            = std::make_shared<MirrorStrokeCommand>(scene, m_clone, int(source->elementId()), axisStart, axisEnd);
    } else {
        m_clone->setToothTag(sourceTag.isEmpty() ? QString() : nextToothTag(sourceTag));
    }
}

CloneElementCommand::~CloneElementCommand() = default;

// Swaps the first character and keeps the second, so "11" becomes "21" and "36" becomes "46".
// Characters past the second are dropped.
QString CloneElementCommand::mirroredToothTag(const QString &tag)
{
    if (tag.size() < 2)
        return QString();
    QChar digit;
    switch (tag.at(0).unicode()) {
    case '1':
        digit = QLatin1Char('2');
        break;
    case '2':
        digit = QLatin1Char('1');
        break;
    case '3':
        digit = QLatin1Char('4');
        break;
    case '4':
        digit = QLatin1Char('3');
        break;
    default:
        return QString();
    }
    return QStringLiteral("%1%2").arg(digit).arg(tag.at(1));
}

std::shared_ptr<DesignLayer> CloneElementCommand::activeDesignLayer() const
{
    const std::shared_ptr<Scene> scene = m_scene.lock();
    const std::shared_ptr<ContentLayer> content = scene ? scene->activeContentLayer() : nullptr;
    return content ? content->activeDesignLayer() : nullptr;
}

std::vector<std::shared_ptr<Stroke>> CloneElementCommand::designLayerStrokes() const
{
    std::vector<std::shared_ptr<Stroke>> strokes;
    // Held while the child list is walked. The returned pointers share ownership, so the strokes
    // stay alive after the lock is released.
    const SceneLock lock(m_scene.weak());
    const std::shared_ptr<DesignLayer> design = activeDesignLayer();
    if (!design)
        return strokes;
    for (const auto &child : design->children()) {
        if (!child || child->type() != ElementType::Stroke)
            continue;
        if (auto stroke = std::dynamic_pointer_cast<Stroke>(child))
            strokes.push_back(std::move(stroke));
    }
    return strokes;
}

std::shared_ptr<Stroke> CloneElementCommand::findSymmetricTooth(const Stroke &stroke) const
{
    const QString tag = mirroredToothTag(stroke.toothTag());
    // Without this check an untagged stroke would match the first other untagged one, and a mirror
    // would delete it.
    if (tag.isEmpty())
        return nullptr;
    for (const auto &candidate : designLayerStrokes()) {
        if (candidate->toothTag() == tag)
            return candidate;
    }
    return nullptr;
}

QStringList CloneElementCommand::designLayerToothTags() const
{
    QStringList tags;
    for (const auto &stroke : designLayerStrokes())
        tags.append(stroke->toothTag());
    return tags;
}

// A tag is refused when a stroke with the same first character has a higher number. Duplicating
// "11" gives "12" while only "11" and "21" are drawn, but an empty tag once "12" or "13" is there.
// The source itself never blocks, as its number is not higher than its own.
QString CloneElementCommand::nextToothTag(const QString &tag) const
{
    const int number = toothNumber(tag);
    for (const QString &other : designLayerToothTags()) {
        if (!other.isEmpty() && !tag.isEmpty() && other.at(0) == tag.at(0) && toothNumber(other) > number)
            return QString();
    }
    // A tag holds a 32-bit number: past the largest there is no next one.
    if (number == std::numeric_limits<int>::max())
        return QString();
    return QString::number(number + 1);
}

void CloneElementCommand::redo()
{
    if (!m_clone || !m_scene.lock())
        return;
    // Asked of the source at each redo, so the clone follows the source if that has moved to
    // another parent since.
    const std::shared_ptr<SceneElement> parent = m_source->parentElement();
    // A source out of the scene (replaced by the mirror of its twin earlier in the same step) would have
    // its twin replaced by a clone that lands nowhere.
    m_applied = parent || !m_mirrored;
    // Returning before the pending commands are adopted leaves them ready for a later redo that
    // finds the source in a parent.
    if (!m_applied)
        return;

    // Just the first applied redo of a mirror comes this way. Later ones find the children already
    // there and take the other branch, which attaches the clone again because undo took it out.
    if (m_children.empty() && m_pendingMirror) {
        // The mirror attaches and reflects the clone; the replace follows it.
        addChild(m_pendingMirror);
        m_pendingMirror.reset();
        if (m_pendingReplace) {
            addChild(m_pendingReplace);
            m_pendingReplace.reset();
        }
    } else {
        const SceneLock lock(m_scene.weak());
        m_clone->setParentElement(std::weak_ptr<SceneElement>(parent), true);
        m_clone->invalidateGeometry();
    }

    UndoCommand::redo();

    const SceneLock lock(m_scene.weak());
    if (const std::shared_ptr<DesignLayer> design = activeDesignLayer())
        design->ensureStackingOrder();
}

void CloneElementCommand::undo()
{
    if (!m_applied || !m_scene.lock())
        return;
    // Cleared first, so a second undo without a redo between them does nothing.
    m_applied = false;
    UndoCommand::undo();

    const SceneLock lock(m_scene.weak());
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;
    // The clone is asked for its own parent, which need not be the source's present one; a clone
    // without a parent needs no removal.
    if (const std::shared_ptr<SceneElement> parent = m_clone->parentElement())
        parent->removeChildQuietly(m_clone);
    discardManipulatorsOfClone(*scene);
    if (const std::shared_ptr<DesignLayer> design = activeDesignLayer())
        design->ensureStackingOrder();
}

void CloneElementCommand::discardManipulatorsOfClone(Scene &scene) const
{
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    const std::shared_ptr<SceneElement> manipLayer
        = content ? content->childByKey(ContentLayer::manipLayerKey) : nullptr;
    if (!manipLayer)
        return;
    const std::shared_ptr<SceneElement> clone = m_clone;
    // Copied, because removeChild changes the layer's list during the loop.
    const SceneElement::ChildList manipulators = manipLayer->children();
    for (const auto &manipulator : manipulators) {
        if (!manipulator || !manipulatorShows(manipulator, clone))
            continue;
        // The scene's own discard reaches only the content layer's direct children; the manipulators
        // live one level down.
        scene.deselectElements({ manipulator });
        manipLayer->removeChild(manipulator);
    }
}

} // namespace LibVellox
