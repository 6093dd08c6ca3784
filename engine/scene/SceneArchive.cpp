// The stored form of a scene and the four entry points that write and read it. Scenes of class
// versions 0 and 1 held a flat list of elements; 2 added content layers, 3 the active photo tag and 6
// the content-scale stamp; scenes before 5 still held parts that are no longer kept.

#include "scene/SceneArchive.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include "gpu/GpuDevice.h"
#include "scene/Scene.h"
#include "scene/StoredElementTree.h"
#include "serialization/ArchiveLoadGuard.h"

#include <QMutexLocker>

#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace LibVellox {

namespace {

// A JSON scene nests about seven levels per element level; anything far deeper is damage, and
// rapidjson's parser would spend the stack on it.
constexpr int maxJsonNesting = 1024;

using ElementList = Scene::ElementList;

void checkLoadedElements(const ElementList &elements)
{
    for (const auto &element : elements)
        ArchiveLoadGuard::checkLoaded(element.get(), ArchiveLoadGuard::Kind::Element);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Stored form

template<class Archive> void Scene::save(Archive &archive, std::uint32_t) const
{
    QMutexLocker locker(&const_cast<QRecursiveMutex &>(m_mutex));
    const ElementList layers = contentLayerElements();
    const std::int32_t activeLayer = 0;
    archive(cereal::make_nvp("ContentLayers", storedSequence(layers)),
        cereal::make_nvp("ActiveContentLayer", activeLayer), cereal::make_nvp("ActivePhotoTag", m_activePhotoTag),
        cereal::make_nvp("ContentScaleFactor", m_engineVersion));
}

template<class Archive> void Scene::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<Scene>(version, "Scene");
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::Scene);

    ElementList legacyElements;
    if (version <= 1) {
        archive(cereal::make_nvp("Elements", storedSequence(legacyElements)));
        checkLoadedElements(legacyElements);
    } else {
        ElementList stored;
        archive(cereal::make_nvp("ContentLayers", storedSequence(stored)),
            cereal::make_nvp("ActiveContentLayer", m_activeContentLayerIndex));
        checkLoadedElements(stored);
        m_contentLayers.clear();
        for (const auto &element : stored) {
            if (!element)
                continue;
            auto layer = std::dynamic_pointer_cast<SceneContentLayer>(element);
            if (!layer)
                throw cereal::Exception("a stored content layer is another kind of element");
            m_contentLayers.push_back(std::move(layer));
        }
        for (const auto &layer : m_contentLayers) {
            layer->layerElement().setScene(this, false);
            layer->ensureStackingOrder();
        }
        if (version != 2)
            archive(cereal::make_nvp("ActivePhotoTag", m_activePhotoTag));
    }
    m_activePhotoTag = 0;

    if (!legacyElements.empty())
        importLegacyElements(legacyElements);
    if (version <= 4) {
        for (const auto &layer : m_contentLayers)
            layer->dropPartsRetiredInVersion5();
    }

    if (version < 6) {
        if (gpuDevice)
            m_engineVersion = gpuDevice->contentScaleFactor;
    } else {
        archive(cereal::make_nvp("ContentScaleFactor", m_engineVersion));
    }

    // An index that names no layer (only a damaged file has one) is left out of the steps that use it.
    if (hasActiveContentLayer())
        m_contentLayers[std::size_t(m_activeContentLayerIndex)]->removeDegenerateStrokes();
    setActiveContentLayerByTag(0);
    if (!hasActiveContentLayer()) {
        m_activeContentLayerIndex = 0;
        return;
    }
    m_contentLayers[std::size_t(m_activeContentLayerIndex)]->showPrimaryPhoto();
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(Scene)

// ---------------------------------------------------------------------------------------------------
// Migrations

bool Scene::hasActiveContentLayer() const
{
    return m_activeContentLayerIndex >= 0 && m_activeContentLayerIndex < int(m_contentLayers.size())
        && m_contentLayers[std::size_t(m_activeContentLayerIndex)];
}

void Scene::importLegacyElements(const ElementList &elements)
{
    QMutexLocker locker(&m_mutex);
    const std::shared_ptr<SceneContentLayer> layer = makeContentLayer();
    layer->layerElement().setScene(this, false);
    m_contentLayers.push_back(layer);
    setActiveContentLayer(m_contentLayers.front());
    layer->adoptLegacyElements(elements, this);
}

// ---------------------------------------------------------------------------------------------------
// Entry points

namespace {

std::string readAll(std::istream &in)
{
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Counts the nesting of arrays and objects outside strings, without parsing.
void checkJsonNesting(const std::string &text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonNesting)
                throw cereal::Exception("the stored scene nests too deeply");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

template<class Archive> std::shared_ptr<Scene> loadScene(const std::string &bytes)
{
    std::shared_ptr<Scene> scene;
    runArchiveLoad([&] {
        std::istringstream in(bytes);
        const ArchiveLoadGuard guard(bytes.size());
        LoadedElements elements;
        try {
            Archive archive(in);
            archive(scene);
        } catch (...) {
            // No element may keep another alive past the failed load.
            elements.releaseChildren();
            throw;
        }
        ArchiveLoadGuard::checkLoaded(scene.get(), ArchiveLoadGuard::Kind::Scene);
        if (!scene)
            return;
        // One walk over every layer: an element reached from two layers is refused too.
        std::vector<const SceneElement *> roots;
        for (int i = 0; i < scene->contentLayerCount(); ++i)
            roots.push_back(&scene->layerAt(i)->layerElement());
        checkStoredElementTree(roots);
    });
    return scene;
}

} // namespace

bool saveSceneBinary(const std::shared_ptr<Scene> &scene, std::ostream &out)
{
    {
        cereal::PortableBinaryOutputArchive archive(out);
        archive(scene);
    }
    out.flush();
    return bool(out);
}

std::shared_ptr<Scene> loadSceneBinary(std::istream &in)
{
    return loadScene<cereal::PortableBinaryInputArchive>(readAll(in));
}

bool saveSceneJson(const std::shared_ptr<Scene> &scene, std::ostream &out)
{
    {
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp("theScene", scene));
    }
    out.flush();
    return bool(out);
}

std::shared_ptr<Scene> loadSceneJson(std::istream &in)
{
    const std::string text = readAll(in);
    checkJsonNesting(text);
    return loadScene<cereal::JSONInputArchive>(text);
}

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(Scene)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_scene)
