#pragma once

#include "case/InitialSceneContent.h"
#include "case/LMCaseCalibrationInfo.h"

#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "render/Sprite.h"
#include "scene/SceneElement.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <memory>
#include <vector>

namespace SceneBuilderTest {

// Photo paths inside a case folder; no file is read while a scene is built.
inline const QString frontalPath = QStringLiteral("/cases/c1/requiredImages/RequiredFrontal.jpg");
inline const QString retractedPath = QStringLiteral("/cases/c1/requiredImages/RequiredRetracted.jpg");

// Small handle images of distinct sizes in the registry groups the builders read, so that a test can
// tell which one an element got. They never reach the GPU.
struct HandleImages
{
    HandleImages()
    {
        auto &registry = LibVellox::TextureRegistry::getInstance();
        registry.registerTexture(curve, SceneHandleImage::curve, 0);
        registry.registerTexture(horizontal, SceneHandleImage::horizontalLine, 0);
        registry.registerTexture(vertical, SceneHandleImage::verticalLine, 0);
        registry.registerTexture(move, SceneHandleImage::move, 0);
    }
    ~HandleImages()
    {
        auto &registry = LibVellox::TextureRegistry::getInstance();
        for (const int group : { SceneHandleImage::curve, SceneHandleImage::horizontalLine,
                 SceneHandleImage::verticalLine, SceneHandleImage::move })
            registry.registerTexture(nullptr, group, 0);
    }

    static std::shared_ptr<Texture2D> image(int side)
    {
        return std::make_shared<Texture2D>(0u, side, side, nullptr, nullptr, false, QByteArray());
    }

    std::shared_ptr<Texture2D> curve = image(28);
    std::shared_ptr<Texture2D> horizontal = image(30);
    std::shared_ptr<Texture2D> vertical = image(32);
    std::shared_ptr<Texture2D> move = image(34);
};

inline std::vector<int> childTypes(const LibVellox::SceneElement &element)
{
    std::vector<int> types;
    for (const auto &child : element.children())
        types.push_back(child->type());
    return types;
}

inline std::vector<int> childKeys(const LibVellox::SceneElement &element)
{
    std::vector<int> keys;
    for (const auto &child : element.children())
        keys.push_back(child->key());
    return keys;
}

constexpr double angleTolerance = 1e-6;

} // namespace SceneBuilderTest
