#pragma once

#include "../math/MathPrinters.h"

#include "gpu/Texture2D.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "math/Vector2.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

inline ::testing::AssertionResult near(const Vector2 &actual, const Vector2 &expected, float tolerance = 1e-4f)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not near (" << expected.x
                                         << ", " << expected.y << ")";
}

// A handle image of the given pixel size that never touches the GPU.
inline std::shared_ptr<Texture2D> handleTexture(int width, int height)
{
    return std::make_shared<Texture2D>(0u, width, height, nullptr, nullptr, false, QByteArray());
}

// A scene with one content layer and its guides layer, drawn through the first panel of a draw
// context whose camera sits at the scene origin with zoom 1 and pixel scale 1 (a scene point p is at
// the view point p).
class GuideSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_shared<LibVellox::DrawContext>(1);
        panel = context->renderPanel();
        scene = std::make_shared<LibVellox::Scene>();
        scene->addContentLayer();
        panel->scene = LibVellox::SynchronizingScene(scene);
        layer = scene->activeContentLayer();
        layer->ensureStackingOrder();
        guides = layer->guidesLayer();
    }

    // A vertical midline with a handle, under its key.
    std::shared_ptr<LibVellox::GuideLine> addMidline()
    {
        auto midline = std::make_shared<LibVellox::GuideLine>(LibVellox::GuideLine::vertical);
        midline->createHandle(handleTexture(28, 28));
        guides->addGuide(midline, LibVellox::GuidesLayer::midlineKey);
        return midline;
    }

    // A proportion guide with its children (and no smile curve yet), under its key.
    std::shared_ptr<LibVellox::ProportionGuide> addProportionGuide(unsigned midlineId = 0)
    {
        auto guide = std::make_shared<LibVellox::ProportionGuide>(midlineId);
        guide->createChildren(handleTexture(28, 28), handleTexture(28, 28));
        guides->addGuide(guide, LibVellox::GuidesLayer::proportionGuideKey);
        return guide;
    }

    void frame() { scene->Update(context.get(), panel); }

    std::shared_ptr<LibVellox::DrawContext> context;
    std::shared_ptr<LibVellox::RenderPanel> panel;
    std::shared_ptr<LibVellox::Scene> scene;
    std::shared_ptr<LibVellox::ContentLayer> layer;
    std::shared_ptr<LibVellox::GuidesLayer> guides;
};
