/*
 * Keeps one OpenGL window and one engine alive for the whole program and renders frames on demand
 * for the tests. startItem() ties a view to the engine and waits for its renderer, and runTask()
 * then alternates frame requests with grabs until the view reports its task. The basic render loop
 * draws on the calling thread, so a grab returns with its frame already rendered. Between tests
 * only the view items are deleted.
 */
#include "QuickHostFixture.h"

#include "quick/RenderTaskReports.h"

#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "quick/VelloxEngine.h"
#include "quick/VelloxItem.h"
#include "render/Sprite.h"

#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>

#include <cmath>
#include <cstdlib>

QQuickWindow *QuickHostTest::window = nullptr;
VelloxEngine *QuickHostTest::engine = nullptr;

void QuickHostTest::SetUpTestSuite()
{
    // Each suite built on this fixture calls this again, and later ones reuse the first window.
    if (window)
        return;
    // The render loop, graphics API and default format must be chosen before the first window
    // exists, as Qt Quick reads them when it sets the window up.
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);

    engine = new VelloxEngine();
    window = new QQuickWindow();
    window->resize(windowWidth, windowHeight);
    window->setColor(Qt::black);
    // The direct connection runs the engine's start inside the signal, where the window's context
    // is current. The signal comes with every frame, so initialize is called repeatedly.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, engine, &VelloxEngine::initialize, Qt::DirectConnection);
    // The engine stops with the window's context still current.
    QObject::connect(
        window, &QQuickWindow::sceneGraphInvalidated, engine, &VelloxEngine::deinitialize, Qt::DirectConnection);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("The test window was not exposed");
}

void QuickHostTest::TearDownTestSuite()
{
    // The window lives for the whole program: the engine's device belongs to its context.
}

void QuickHostTest::SetUp()
{
    ASSERT_TRUE(window);
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
}

void QuickHostTest::TearDown()
{
    // childItems() returns a list by value, so deleting the items does not disturb the loop.
    for (QQuickItem *child : window->contentItem()->childItems())
        delete child;
    item = nullptr;
    grab(); // lets the scene graph drop the nodes of the deleted items
}

VelloxItem *QuickHostTest::makeItem(QQuickItem *parent)
{
    auto *made = new VelloxItem(parent ? parent : window->contentItem());
    return startItem(made);
}

VelloxItem *QuickHostTest::startItem(VelloxItem *made)
{
    if (!made->parentItem())
        made->setParentItem(window->contentItem());
    made->setSize(QSizeF(windowWidth, windowHeight));
    // The spy must exist before the engine is set, or an early signal would be missed.
    QSignalSpy initialised(made, &VelloxItem::rendererInitialized);
    made->setVelloxEngine(engine);
    made->update();
    EXPECT_TRUE(initialised.wait(5000));
    return made;
}

QSize QuickHostTest::viewBufferSize()
{
    // Rounded to whole pixels: at a ratio of 1.5 the 320 x 240 window gives 480 x 360.
    const qreal ratio = window->effectiveDevicePixelRatio();
    return QSize(int(std::lround(windowWidth * ratio)), int(std::lround(windowHeight * ratio)));
}

QImage QuickHostTest::grab()
{
    return window->grabWindow();
}

QImage QuickHostTest::twoBandImage()
{
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(Qt::blue);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

RenderTask QuickHostTest::runTask(VelloxItem *item, const RenderTask &task)
{
    QSignalSpy done(item, &VelloxItem::renderTaskDone);
    item->queueRenderTask(task);
    const RenderTaskReports *reports = item->findChild<RenderTaskReports *>();
    // Stops as soon as a file is being written, since further frames would not help; the limit of
    // 20 keeps a lost task from hanging the test.
    for (int frame = 0; frame < 20 && done.isEmpty() && !reports->isWriting(); ++frame) {
        item->requestVelloxFrame();
        grab();
    }
    // An image export is reported once its file has been written, after the frame that rendered it.
    if (done.isEmpty() && reports->isWriting())
        done.wait(30000);
    EXPECT_EQ(done.count(), 1);
    return done.isEmpty() ? RenderTask() : done.first().first().value<RenderTask>();
}

std::shared_ptr<LibVellox::Sprite> QuickHostTest::photoSprite(const QImage &image, int width, int height)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    auto sprite = std::make_shared<LibVellox::Sprite>();
    // At four bytes a pixel the rows have no padding, so width and height are enough to describe
    // the data.
    sprite->setTexture(Texture2D::fromRawData(
        0x1908 /* RGBA */, rgba.constBits(), rgba.width(), rgba.height(), &filterNearest, &wrapClamp));
    sprite->Width = std::uint32_t(width);
    sprite->Height = std::uint32_t(height);
    return sprite;
}

::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected, int tolerance)
{
    // Alpha is not compared. With a tolerance of 2, an expected 26 accepts 24 to 28.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}
