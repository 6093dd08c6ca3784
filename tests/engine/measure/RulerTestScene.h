#pragma once

#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "layers/Layer.h"
#include "measure/RulerDimension.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// A drawn scene with one photo, and the three ruler handle images registered as the application
// registers them at start-up (the end handles 44 x 30, the circle 52 x 52).
class RulerSceneTest : public ::testing::Test
{
protected:
    static constexpr int arrowImage = 115;
    static constexpr int noArrowImage = 116;
    static constexpr int circleImage = 117;

    static void SetUpTestSuite()
    {
        auto &registry = LibVellox::TextureRegistry::getInstance();
        registry.registerTexture(image(44, 30), arrowImage, 0);
        registry.registerTexture(image(44, 30), noArrowImage, 0);
        registry.registerTexture(image(52, 52), circleImage, 0);
    }

    static std::shared_ptr<Texture2D> registered(int id)
    {
        return LibVellox::TextureRegistry::getInstance().getTexture(id, 0);
    }

    void SetUp() override
    {
        context = std::make_shared<LibVellox::DrawContext>(1);
        panel = context->renderPanel();
        scene = std::make_shared<LibVellox::Scene>();
        scene->addContentLayer();
        panel->scene = LibVellox::SynchronizingScene(scene);
    }

    // A ruler as the caliper makes it, placed in the measures layer without a command.
    std::shared_ptr<LibVellox::RulerDimension> addRuler(const Vector2 &start, const Vector2 &end)
    {
        auto ruler = std::make_shared<LibVellox::RulerDimension>(start, end);
        ruler->initialize();
        scene->activeMeasuresLayer()->addChild(ruler);
        return ruler;
    }

    void frame() { scene->Update(context.get(), panel); }

    // Runs the queued handlers, and the events they post in turn.
    static void deliverQueued()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    std::shared_ptr<LibVellox::DrawContext> context;
    std::shared_ptr<LibVellox::RenderPanel> panel;
    std::shared_ptr<LibVellox::Scene> scene;

private:
    static std::shared_ptr<Texture2D> image(int width, int height)
    {
        return std::make_shared<Texture2D>(0u, width, height, nullptr, nullptr, false, QByteArray());
    }
};
