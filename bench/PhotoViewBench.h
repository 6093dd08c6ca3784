#pragma once

// A 1920 x 1080 engine view of a 4032 x 3024 tiled camera photo on an offscreen OpenGL 4.1 context,
// for the benchmarks that time work over a photo. Run them under an X server (xvfb-run).

#include "BenchSupport.h"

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
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

struct PhotoViewBench
{
    static constexpr int photoWidth = 4032;
    static constexpr int photoHeight = 3024;

    // Writes the camera photo the benchmarks time: skin tone with a lighter oval where the teeth are.
    static bool writePhoto(const QString &path)
    {
        QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
        image.fill(QColor(180, 120, 110));
        QPainter painter(&image);
        painter.setBrush(QColor(240, 235, 220));
        painter.drawEllipse(QRect(1000, 1000, 2000, 900));
        painter.end();
        return image.save(path, "JPEG", 90);
    }

    // Starts the engine on a new context, cuts the photo's tiles into a temporary cache and loads every
    // tile the view shows. False without an OpenGL 4.1 context or without tiles.
    bool setUpPhotoView()
    {
        if (!gl.make())
            return false;
        LibVellox::initializeEngine(false);
        LibVellox::setCachePath(dir.filePath("cache"));

        const QString path = dir.filePath("photo.jpg");
        if (!writePhoto(path))
            return false;

        scene = std::make_shared<LibVellox::Scene>();
        scene->addContentLayer();
        drawContext = fullHdDrawContext(scene);
        panel = drawContext->renderPanel();
        // The whole photo height in view.
        panel->view.setZoom(float(photoHeight) / 1080.0f, false);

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
    BenchGlContext gl;
    std::unique_ptr<LibVellox::DrawContext> drawContext;
    std::shared_ptr<LibVellox::Scene> scene;
    std::shared_ptr<LibVellox::RenderPanel> panel;
    std::shared_ptr<LibVellox::Sprite> photo;
};
