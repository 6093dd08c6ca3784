#pragma once

// What the GL benchmarks share: a context to draw with and a full-HD frame over a scene. Run them under
// an X server (xvfb-run) like the GL tests.

#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <memory>

struct BenchGlContext
{
    // An OpenGL 4.1 core context made current on an offscreen surface; false when there is none.
    bool make()
    {
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setVersion(4, 1);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(format);
        surface->create();
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        return surface->isValid() && context->create() && context->makeCurrent(surface.get());
    }

    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
};

// A draw context with a 1920 x 1080 frame (960 x 540 at content scale 2) and one panel showing the
// whole frame of the scene, centred on the scene's origin.
inline std::unique_ptr<LibVellox::DrawContext> fullHdDrawContext(const std::shared_ptr<LibVellox::Scene> &scene)
{
    auto drawContext = std::make_unique<LibVellox::DrawContext>(1);
    drawContext->resizeBuffers(960, 540);
    auto panel = std::make_shared<LibVellox::RenderPanel>();
    panel->scene = LibVellox::SynchronizingScene(scene);
    panel->viewBounds = { 0, 0, 960, 540 };
    drawContext->addRenderPanel(panel);
    return drawContext;
}
