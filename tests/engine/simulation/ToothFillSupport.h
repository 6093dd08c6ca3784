#pragma once

#include "gpu/Texture2D.h"
#include "math/Vector2.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationtexTextureInfo.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

// Tooth strokes and their fills as the simulation tool makes them.

// A closed tooth outline of count points on a circle of radius 40 around the origin of the stroke,
// the stroke placed at (10, 20) in the scene.
inline std::shared_ptr<LibVellox::Stroke> toothStroke(int count)
{
    auto stroke = std::make_shared<LibVellox::Stroke>(2);
    for (int i = 0; i < count; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(count);
        stroke->m_path.addPoint(Vector2(40.0f * std::cos(a), 40.0f * std::sin(a)));
    }
    stroke->m_path.setClosed(true);
    stroke->setToothTag("11");
    stroke->setPosition(Vector2(10.0f, 20.0f));
    stroke->updateTransform();
    return stroke;
}

// A fill made for the stroke as the simulation tool makes it, added as the stroke's first child.
inline std::shared_ptr<LibVellox::SimulationComponent> fillOf(const std::shared_ptr<LibVellox::Stroke> &stroke)
{
    auto fill = std::make_shared<LibVellox::SimulationComponent>(
        stroke->id(), LibVellox::SimulationtexTextureInfo("/data/tex/1/11.png"));
    fill->setInheritParentTransform(false);
    fill->useTextureMixEffect();
    fill->setNeedsUpdate(true);
    stroke->addChild(fill);
    return fill;
}

// The three extra textures of a fill after an update: all read from their file, loadedWidth pixels wide,
// or (loadedWidth 0) all slots empty.
inline void expectExtraTexturesRead(const LibVellox::SimulationComponent &fill, int loadedWidth)
{
    for (const auto &texture : { fill.whitenedTexture(), fill.highlightsTexture(), fill.whitenedHighlightsTexture() }) {
        if (loadedWidth == 0) {
            EXPECT_FALSE(texture);
            continue;
        }
        ASSERT_TRUE(texture);
        EXPECT_TRUE(texture->loadedFromFile);
        EXPECT_EQ(texture->width, loadedWidth);
    }
}
