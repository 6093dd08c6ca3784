#include "measure/NewRulerDimensionCommand.h"

#include "layers/Layer.h"
#include "measure/RulerDimension.h"
#include "scene/Scene.h"

namespace LibVellox {

NewRulerDimensionCommand::NewRulerDimensionCommand(Scene *scene, std::shared_ptr<RulerDimension> dimension)
    : m_scene(scene)
    , m_dimension(std::move(dimension))
{
}

NewRulerDimensionCommand::~NewRulerDimensionCommand() = default;

void NewRulerDimensionCommand::redo()
{
    const std::shared_ptr<Scene> scene = m_scene.lock();
    if (!scene || !m_dimension)
        return;
    // A scene without photos has no measures layer: the ruler then stays out of every tree.
    const std::shared_ptr<Layer> measures = scene->activeMeasuresLayer();
    m_dimension->setParentElement(std::weak_ptr<SceneElement>(measures), true);
}

void NewRulerDimensionCommand::undo()
{
    if (m_dimension)
        m_dimension->setParentElement(std::weak_ptr<SceneElement>(), true);
}

} // namespace LibVellox
