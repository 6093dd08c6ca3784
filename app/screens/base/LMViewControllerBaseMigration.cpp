// Designs saved by earlier versions name tooth shade textures in resource folders that no longer exist:
// when such a design is bound, its simulation moves onto the current built-in material set.
#include "screens/base/LMViewControllerBase.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "platform/LMLogging.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

using namespace LibVellox;

namespace {

const QLatin1String resourcePrefix(":/");
const QLatin1String currentMaterialsFolder(":/SimulationMaterials");
const QLatin1String migrationMaterialSet(":/SimulationMaterials/LMX-Anteriores");
// The brightness a migrated simulation starts from.
constexpr float migratedBrightness = 0.5f;

// A built-in folder of an earlier version: a resource path outside the current materials folder. Both
// tests are case-sensitive, as resource paths are.
bool isLegacyMaterialPath(const QString &path)
{
    return path.startsWith(resourcePrefix) && !path.startsWith(currentMaterialsFolder);
}

// A stroke whose first child is a tooth fill: a sprite without a tiled-texture loader.
bool hasToothFill(const SceneElement &stroke)
{
    if (stroke.childCount() == 0)
        return false;
    const auto first = std::dynamic_pointer_cast<Sprite>(stroke.children().front());
    return first && !first->textureSplit();
}

} // namespace

void LMViewControllerBase::maybeMigrateSimulationTexture(SynchronizingScene &scene)
{
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> target = lock.scene();
    const std::shared_ptr<ContentLayer> layer = target ? target->activeContentLayer() : nullptr;
    if (!layer)
        return;
    const auto simulation = std::dynamic_pointer_cast<SmileSimulationLayer>(layer->simulationLayer());
    if (!simulation)
        return;
    const std::shared_ptr<DesignLayer> design = layer->activeDesignLayer();
    if (!design)
        return;

    bool converted = false;
    for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
        if (child->type() != ElementType::Stroke)
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke || !hasToothFill(*stroke))
            continue;
        const QString path = QString::fromStdString(stroke->templateBasePath());
        if (!isLegacyMaterialPath(path))
            continue;
        qCDebug(lmxLoggingCategory) << "Detected legacy texture path, converting to F1: " << path;
        simulation->applyTexture(migrationMaterialSet);
        converted = true;
        break;
    }
    if (!converted)
        return;
    for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
        if (child->type() == ElementType::Stroke)
            queueToothTextureRefit(child->id());
    }
    simulation->setGlobalBrightness(migratedBrightness);
}
