/*
 * Gives path-editing commands two services: finding their stroke by id, and refreshing the
 * manipulators shown for it after a change. A derived command calls findStroke, edits the path,
 * then passes the stroke to updateManipulators, which makes its calls by name and directly, so
 * they have finished when it returns.
 */
#include "commands/PathModificationCommand.h"

#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

#include <QMetaObject>
#include <QVariant>

namespace LibVellox {

PathModificationCommand::PathModificationCommand(
    const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex)
    : PathModificationCommand(std::wstring(), scene, strokeId, pointIndex)
{
}

PathModificationCommand::PathModificationCommand(
    const std::wstring &text, const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex)
    : UndoCommand(text)
    , m_scene(scene)
    , m_strokeId(strokeId)
    , m_pointIndex(pointIndex)
{
}

PathModificationCommand::~PathModificationCommand() = default;

std::shared_ptr<Stroke> PathModificationCommand::findStroke() const
{
    // The lock covers the lookup only; after the return, the shared pointer keeps the stroke
    // alive.
    const SceneLock lock(m_scene.weak());
    return m_scene.find<Stroke>(m_strokeId);
}

void PathModificationCommand::updateManipulators(Stroke &stroke, bool refitTransformManip) const
{
    const SceneLock lock(m_scene.weak());
    if (!lock.scene())
        return;
    const auto layer = std::dynamic_pointer_cast<ContentLayer>(stroke.contentLayer());
    if (!layer)
        return;
    const std::shared_ptr<Layer> manipLayer = layer->manipLayer();
    const SceneElement::ChildList manipulators = manipLayer->children();

    // Qt warns about an invokable a manipulator does not publish; the refresh then skips it.
    for (const auto &manipulator : manipulators) {
        if (!manipulator || manipulator->type() != ElementType::StrokeEditManip)
            continue;
        // A missing property reads as 0. The loop ends at the first point-editing manipulator
        // whether or not the ids match.
        if (manipulator->property("strokeId").toUInt() == stroke.elementId())
            QMetaObject::invokeMethod(manipulator.get(), "refreshHandles", Qt::DirectConnection);
        break;
    }

    // The empty test must come before front() below, which needs at least one entry.
    if (!refitTransformManip || manipulators.empty())
        return;
    const std::shared_ptr<SceneElement> &first = manipulators.front();
    if (!first || first->type() != ElementType::TransformManip)
        return;
    // Starting at false means that a call that fails leaves the transform manipulator as it is.
    bool framesStroke = false;
    // Held as a SceneElement pointer because the argument's type must match the one named in
    // Q_ARG.
    const std::shared_ptr<SceneElement> strokeElement = stroke.shared_from_this();
    QMetaObject::invokeMethod(first.get(), "containsElement", Qt::DirectConnection, Q_RETURN_ARG(bool, framesStroke),
        Q_ARG(std::shared_ptr<LibVellox::SceneElement>, strokeElement));
    if (framesStroke)
        QMetaObject::invokeMethod(first.get(), "refreshFromTargets", Qt::DirectConnection);
}

} // namespace LibVellox
