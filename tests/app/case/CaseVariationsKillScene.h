#pragma once

#include "layers/ContentLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"

#include <QString>

#include <memory>

// Scenes that prove themselves whole for the variations kill test: the frontal photo's layer holds
// `count` marker sprites, each keyed markerKeyBase + count.
namespace CaseVariationsKillScene {

constexpr int markerKeyBase = 1000;

inline std::shared_ptr<LibVellox::Scene> make(int count)
{
    auto scene = std::make_shared<LibVellox::Scene>();
    scene->addContentLayer();
    const std::shared_ptr<LibVellox::ContentLayer> layer = scene->activeContentLayer();
    layer->setPrimaryPhoto(std::make_shared<LibVellox::Sprite>());
    for (int i = 0; i < count; ++i) {
        auto marker = std::make_shared<LibVellox::Sprite>();
        marker->setKey(markerKeyBase + count);
        layer->addChild(marker);
    }
    layer->ensureStackingOrder();
    return scene;
}

// The number of markers of a whole scene (the count it was made with).
inline int markerCount(const LibVellox::Scene &scene)
{
    int markers = 0;
    for (const auto &child : scene.contentLayerAt(0)->children())
        markers += child->key() >= markerKeyBase ? 1 : 0;
    return markers;
}

// Empty when the scene is whole, else what is wrong with it.
inline QString check(const LibVellox::Scene &scene)
{
    if (scene.contentLayerCount() != 1)
        return QStringLiteral("%1 content layers").arg(scene.contentLayerCount());
    int markers = 0;
    int key = 0;
    for (const auto &child : scene.contentLayerAt(0)->children()) {
        if (child->key() < markerKeyBase)
            continue;
        if (key != 0 && child->key() != key)
            return QStringLiteral("markers of two scenes");
        key = child->key();
        ++markers;
    }
    if (markers == 0 || key != markerKeyBase + markers)
        return QStringLiteral("%1 markers keyed %2").arg(markers).arg(key);
    return {};
}

} // namespace CaseVariationsKillScene
