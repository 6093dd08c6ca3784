#pragma once

#include "quick/RenderTask.h"

#include <QColor>
#include <QImage>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

class VelloxEngine;
class VelloxItem;

namespace LibVellox {
class Sprite;
}

// One Qt Quick window on OpenGL (basic render loop) shared by the suite, with the engine started
// before its first frame. Each test gets a fresh view item filling the window.
class QuickHostTest : public ::testing::Test
{
protected:
    static constexpr int windowWidth = 320;
    static constexpr int windowHeight = 240;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new item with the engine, waited until its renderer is initialised.
    VelloxItem *makeItem(QQuickItem *parent = nullptr);
    // The same for an item the test made, put into the window.
    static VelloxItem *startItem(VelloxItem *made);
    // A frame rendered and grabbed from the window.
    static QImage grab();
    // The size of a view's frame buffer that fills the window: the screen's pixels of the window.
    static QSize viewBufferSize();
    // Top half red, bottom half blue, 8 x 8 pixels: a photo drawn upside down shows.
    static QImage twoBandImage();
    // Queues the task on the item and renders frames until it is reported; a default task when it never is.
    static RenderTask runTask(VelloxItem *item, const RenderTask &task);
    // A sprite showing the image, Width x Height scene units centred on the origin.
    static std::shared_ptr<LibVellox::Sprite> photoSprite(const QImage &image, int width, int height);

    static QQuickWindow *window;
    static VelloxEngine *engine;
    VelloxItem *item = nullptr;
};

::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected, int tolerance = 2);
