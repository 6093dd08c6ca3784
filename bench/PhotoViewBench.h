#pragma once

// A 1920 x 1080 engine view of a 4032 x 3024 tiled camera photo on an offscreen OpenGL 4.1 context,
// for the benchmarks that time work over a photo. Run them under an X server (xvfb-run).

#include "render/DrawContext.h"
#include "render/Engine.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <memory>

struct PhotoViewBench
{
    static constexpr int photoWidth = 4032;
    static constexpr int photoHeight = 3024;

    // Starts the engine on a new context, cuts the photo's tiles into a temporary cache and loads every
    // tile the view shows. False without an OpenGL 4.1 context or without tiles.
    bool setUpPhotoView()
    {
        if (!makeContext())
            return false;
        LibVellox::initializeEngine(false);
        LibVellox::setCachePath(dir.filePath("cache"));

        QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
        image.fill(QColor(180, 120, 110));
        QPainter painter(&image);
        painter.setBrush(QColor(240, 235, 220));
        painter.drawEllipse(QRect(1000, 1000, 2000, 900));
        painter.end();
        const QString path = dir.filePath("photo.jpg");
        if (!image.save(path, "JPEG", 90))
            return false;

        drawContext = std::make_unique<LibVellox::DrawContext>(1);
        drawContext->resizeBuffers(960, 540); // 1920 x 1080 at content scale 2
        scene = std::make_shared<LibVellox::Scene>();
        scene->addContentLayer();
        panel = std::make_shared<LibVellox::RenderPanel>();
        panel->scene = LibVellox::SynchronizingScene(scene);
        panel->viewBounds = { 0, 0, 960, 540 };
        // The whole photo height in view.
        panel->view.setZoom(float(photoHeight) / 1080.0f, false);
        drawContext->addRenderPanel(panel);

        auto coordinator = LibVellox::TextureCacheCoordinator::CacheCoordinator(path);
        photo = std::make_shared<LibVellox::Sprite>();
        photo->setTextureSplit(new LibVellox::Texture2DSplit(coordinator));
        scene->addElement(photo);
        QElapsedTimer waited;
        waited.start();
        while (!coordinator->isGenerationFinished() && waited.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!coordinator->isGenerationFinished())
            return false;

        // Load every visible tile before timing: the frames measured are steady frames.
        LibVellox::snapshotRendering = true;
        for (int i = 0; i < 4; ++i)
            drawContext->Render();
        LibVellox::snapshotRendering = false;
        return true;
    }

    void tearDownPhotoView()
    {
        drawContext.reset();
        LibVellox::deinitializeEngine();
    }

    QTemporaryDir dir;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<LibVellox::DrawContext> drawContext;
    std::shared_ptr<LibVellox::Scene> scene;
    std::shared_ptr<LibVellox::RenderPanel> panel;
    std::shared_ptr<LibVellox::Sprite> photo;

private:
    bool makeContext()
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
};
