// Scene files come from other devices, the cloud and sample cases: whatever the bytes, both loaders
// must return a scene or throw cereal::Exception, never crash, hang or throw anything else. A scene they
// return is a tree of elements placed at finite numbers, saves in both archives and loads again from
// portable binary (JSON has no form for every float a file can carry).

#include "serialization/VelloxArchives.h"

#include "FuzzCheck.h"

#include "layers/ContentLayer.h"
#include "scene/EngineValues.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"
#include "start/EngineStart.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace LibVellox;

namespace {

void checkTree(const SceneElement &element, int depth)
{
    check(depth <= 70, "elements nest too deeply");
    check(element.position().isFinite() && element.scale().isFinite() && element.anchor().isFinite()
            && std::isfinite(element.angle()),
        "placement not finite");
    for (const auto &child : element.children()) {
        if (!child)
            continue;
        check(child->parentElement().get() == &element, "child without its parent");
        checkTree(*child, depth + 1);
    }
}

std::shared_ptr<Scene> load(const std::string &bytes, bool json)
{
    std::istringstream in(bytes);
    try {
        return json ? loadSceneJson(in) : loadSceneBinary(in);
    } catch (const cereal::Exception &) {
        return nullptr;
    }
}

void checkScene(const std::shared_ptr<Scene> &scene)
{
    if (!scene)
        return;
    check(scene->contentLayerCount() == 0
            || (scene->activeContentLayerIndex() >= 0 && scene->activeContentLayerIndex() < scene->contentLayerCount()),
        "active layer index outside the list");
    for (int i = 0; i < scene->contentLayerCount(); ++i) {
        const auto layer = scene->contentLayerAt(i);
        check(layer && !layer->parentElement(), "content layer with a parent");
        checkTree(*layer, 1);
    }
    std::ostringstream json;
    check(saveSceneJson(scene, json), "saving as JSON failed");
    std::ostringstream binary;
    check(saveSceneBinary(scene, binary), "saving as portable binary failed");
    check(load(binary.str(), false) != nullptr, "a saved scene does not load again");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    registerEngineParts();
    // Photos resolve in a case folder that does not exist: nothing is read or written there.
    setDataPath(QDir::tempPath() + QStringLiteral("/lumora-fuzz-data"));
    setActiveCaseId(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    for (const bool json : { false, true })
        checkScene(load(bytes, json));
    return 0;
}
