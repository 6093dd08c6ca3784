#include "EventLoopWait.h"
#include "QuickHostFixture.h"
#include "TestProgramPaths.h"

#include "commands/DeleteElementCommand.h"
#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "quick/VelloxEngine.h"
#include "quick/VelloxItem.h"
#include "quick/VelloxNode.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <QUrl>
#include <QtGui/private/qwindow_p.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace LibVellox;

namespace {

std::shared_ptr<ContentLayer> activeLayer(VelloxItem *item)
{
    const std::unique_ptr<SceneLock> lock = item->lockScene();
    return lock->scene() ? lock->scene()->activeContentLayer() : nullptr;
}

QColor colorAtScene(const QImage &frame, VelloxItem *item, float x, float y)
{
    const QPointF point = item->mapSceneToItem(QPointF(x, y)) * frame.devicePixelRatio();
    return frame.pixelColor(point.toPoint());
}

} // namespace

TEST_F(QuickHostTest, EngineStartsOnceAndSetsItsFolders)
{
    const QString data = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
    EXPECT_TRUE(engine->isEngineInitialized());
    EXPECT_EQ(dataPath(), data);
    EXPECT_EQ(cachePath(), data + "/cache");
    // The test program has no Resources folder beside it: the folder above the program stands in.
    EXPECT_EQ(
        QString::fromStdString(resourcesPath()), QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath());

    setCachePath("elsewhere");
    engine->initialize();
    EXPECT_EQ(cachePath(), "elsewhere");
    setCachePath(data + "/cache");
}

TEST_F(QuickHostTest, FirstFrameMakesDrawContextAndTools)
{
    item = makeItem();
    ASSERT_TRUE(item->isInitialized());
    EXPECT_FLOAT_EQ(item->contentScaleFactor(), 2.0f);
    ASSERT_TRUE(item->toolManager());
    EXPECT_EQ(item->toolManager()->toolCount(), ToolManager::slotCount);
    EXPECT_EQ(item->toolManager()->drawContext().lock(), item->viewDrawContext());
    EXPECT_TRUE(activeLayer(item));
    // The view drags selection boxes over empty canvas.
    const auto select
        = std::dynamic_pointer_cast<SelectTransformTool>(item->toolManager()->toolAt(ToolManager::SelectToolIndex));
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->isBoxSelectionEnabled());
}

TEST_F(QuickHostTest, ItemWithoutEngineGetsNoNode)
{
    auto *bare = new VelloxItem(window->contentItem());
    bare->setSize(QSizeF(100, 100));
    bare->update();
    grab();
    EXPECT_FALSE(bare->isInitialized());
    EXPECT_FLOAT_EQ(bare->zoomValue(), 1.0f);
    EXPECT_EQ(bare->sceneBounds(), QRectF(-500, -500, 1000, 1000));
    EXPECT_EQ(bare->mapItemToScene(QPointF(3, 4)), QPointF());
    bare->setWarpFactor(3.0f);
    EXPECT_FLOAT_EQ(bare->warpFactor(), 1.0f);
    const QFuture<QImage> snapshot = bare->takeSnapshot(QPointF(), QSize(4, 4), 1.0f, 1.0f);
    EXPECT_TRUE(snapshot.isFinished());
    EXPECT_TRUE(snapshot.result().isNull());
}

TEST_F(QuickHostTest, ZoomIsLimitedAndRelativeFactorClamped)
{
    item = makeItem();
    struct Case
    {
        const char *name;
        std::function<void(VelloxItem *)> apply;
        float target;
    };
    const Case cases[] = {
        { "absolute below range", [](VelloxItem *i) { i->zoomAbsolute(0.01f); }, 0.05f },
        { "absolute above range", [](VelloxItem *i) { i->zoomAbsolute(10.0f); }, 6.0f },
        { "normalized 0", [](VelloxItem *i) { i->zoomAbsoluteNormalized(0.0f); }, 0.05f },
        { "normalized 1", [](VelloxItem *i) { i->zoomAbsoluteNormalized(1.0f); }, 6.0f },
        { "relative 1.25",
            [](VelloxItem *i) {
                i->zoomAbsolute(2.0f, false);
                i->zoomRelative(1.25f);
            },
            2.5f },
        { "relative 0 clamps to half",
            [](VelloxItem *i) {
                i->zoomAbsolute(2.0f, false);
                i->zoomRelative(0.0f);
            },
            1.0f },
        { "relative negative",
            [](VelloxItem *i) {
                i->zoomAbsolute(2.0f, false);
                i->zoomRelative(-2.0f);
            },
            1.0f },
        { "relative 10 clamps to 2",
            [](VelloxItem *i) {
                i->zoomAbsolute(1.0f, false);
                i->zoomRelative(10.0f);
            },
            2.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.apply(item);
        EXPECT_NEAR(item->zoomValue(), c.target, 1e-5);
    }

    item->zoomAbsolute(3.0f);
    item->zoomRelative(1.25f, false);
    EXPECT_FLOAT_EQ(item->curZoomActual(), item->zoomValue());
}

// With a selection and nothing else changing, the view's tick keeps the outline moving without drawing
// the scene again; a request draws it again.
TEST_F(QuickHostTest, TheSelectionOutlineAloneDoesNotRedrawTheScene)
{
    item = makeItem();
    const std::shared_ptr<ContentLayer> layer = activeLayer(item);
    ASSERT_TRUE(layer);
    const std::shared_ptr<Sprite> photo = photoSprite(twoBandImage(), 200, 200);
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        layer->setPrimaryPhoto(photo);
        lock->scene()->setSelection({ photo });
    }
    item->requestVelloxFrame();
    grab();
    // The first ticks after a new scene draw it whole (its undo index is new to the view).
    const std::shared_ptr<DrawContext> context = item->viewDrawContext();
    const quint64 first = context->reusedSceneCount();
    QTRY_VERIFY_WITH_TIMEOUT(context->reusedSceneCount() > first, 10000);
    const quint64 passes = context->scenePassCount();
    const quint64 reused = context->reusedSceneCount();
    const float phase = context->selectionAnimationAngle;
    QTRY_VERIFY_WITH_TIMEOUT(context->reusedSceneCount() >= reused + 3, 10000);
    EXPECT_EQ(context->scenePassCount(), passes);
    EXPECT_NE(context->selectionAnimationAngle, phase) << "the stripes move";

    item->requestVelloxFrame();
    QTRY_VERIFY_WITH_TIMEOUT(context->scenePassCount() > passes, 10000);
}

// A frame the window draws for its other items (a hover, a blinking cursor) shows the view's last picture
// without drawing the scenes or the outline again; the next frame the view asks for draws them.
TEST_F(QuickHostTest, FramesTheViewDidNotAskForKeepItsPicture)
{
    for (const bool selected : { false, true }) {
        SCOPED_TRACE(selected ? "a selection" : "no selection");
        item = makeItem();
        const std::shared_ptr<Sprite> photo = photoSprite(twoBandImage(), 200, 200);
        {
            const std::unique_ptr<SceneLock> lock = item->lockScene();
            activeLayer(item)->setPrimaryPhoto(photo);
            if (selected)
                lock->scene()->setSelection({ photo });
        }
        item->requestVelloxFrame();
        const QImage asked = grab();
        const std::shared_ptr<DrawContext> context = item->viewDrawContext();
        const quint64 passes = context->scenePassCount();
        const quint64 reused = context->reusedSceneCount();
        const float phase = context->selectionAnimationAngle;

        const QImage unasked = grab();
        EXPECT_EQ(context->scenePassCount(), passes);
        EXPECT_EQ(context->reusedSceneCount(), reused);
        EXPECT_EQ(context->selectionAnimationAngle, phase);
        EXPECT_EQ(unasked, asked) << "the window shows the view's last picture";

        item->requestVelloxFrame();
        grab();
        EXPECT_EQ(context->scenePassCount() + context->reusedSceneCount(), passes + reused + 1);

        // A change made by a call that asks for no frame (a layer hidden from a panel) is drawn by the
        // window's next frame, and so is the change back.
        const auto photoPixels = [&](const QImage &image) {
            return std::pair(colorAtScene(image, item, 0.0f, -50.0f), colorAtScene(image, item, 0.0f, 50.0f));
        };
        {
            const std::unique_ptr<SceneLock> lock = item->lockScene();
            photo->setActive(false, false);
        }
        EXPECT_NE(photoPixels(grab()), photoPixels(asked)) << "the hidden photo still shows";
        {
            const std::unique_ptr<SceneLock> lock = item->lockScene();
            photo->setActive(true, false);
        }
        EXPECT_EQ(photoPixels(grab()), photoPixels(asked)) << "the photo shown again does not show";
        // So is an element that is not saved (a caliper the measure tool puts up), coming and going.
        QImage green(8, 8, QImage::Format_RGBA8888);
        green.fill(Qt::green);
        const std::shared_ptr<Sprite> mark = photoSprite(green, 40, 40);
        mark->setPosition(Vector2(0.0f, 50.0f));
        mark->setPersistent(false);
        const QColor under = colorAtScene(asked, item, 0.0f, 50.0f);
        {
            const std::unique_ptr<SceneLock> lock = item->lockScene();
            activeLayer(item)->addChild(mark);
        }
        EXPECT_NE(colorAtScene(grab(), item, 0.0f, 50.0f), under) << "the unsaved element does not show";
        {
            const std::unique_ptr<SceneLock> lock = item->lockScene();
            activeLayer(item)->removeChild(mark);
        }
        EXPECT_EQ(colorAtScene(grab(), item, 0.0f, 50.0f), under) << "the unsaved element stays";

        // An edit the view was not told of (an undo step before the tick has seen it) is drawn by the
        // window's next frame all the same: the photo goes.
        {
            const std::unique_ptr<SceneLock> lock = item->lockScene();
            lock->scene()->undoStack()->push(std::make_shared<DeleteElementCommand>(photo));
        }
        EXPECT_NE(grab(), asked);
        delete item;
        item = nullptr;
        grab();
    }
}

// A click that only selects puts the selection's frame over the scene the last frame drew, without drawing
// the scene again, and shows what a whole frame shows; a click after a change, or a drag, draws it all.
TEST_F(QuickHostTest, AClickThatOnlySelectsDrawsItsFrameOverTheKeptScene)
{
    item = makeItem();
    ASSERT_TRUE(item->toolManager()->setActiveTool(ToolManager::SelectToolIndex));
    const std::shared_ptr<ContentLayer> layer = activeLayer(item);
    const std::shared_ptr<Sprite> photo = photoSprite(twoBandImage(), 120, 120);
    photo->setPosition(Vector2(-40.0f, 0.0f));
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        layer->setPrimaryPhoto(photo);
    }
    item->requestVelloxFrame();
    grab();
    const std::shared_ptr<DrawContext> context = item->viewDrawContext();
    // The first ticks after a new scene draw it whole (its undo index is new to the view).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const quint64 passes = context->scenePassCount();
            grab();
            return context->scenePassCount() == passes;
        }(),
        10000);
    const QImage unselected = grab();
    const auto selected = [&] {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        return lock->scene()->selection().size() == 1 && lock->scene()->selection().front() == photo
            && layer->manipLayer()->childCount() > 0;
    };
    const auto click = [&](Vector2 scenePoint) {
        const QPointF at = item->mapSceneToItem(QPointF(scenePoint.x, scenePoint.y));
        item->onPressed(float(at.x()), float(at.y()), Qt::LeftButton);
        item->onReleased(float(at.x()), float(at.y()), Qt::LeftButton);
    };

    const quint64 passes = context->scenePassCount();
    const quint64 reused = context->reusedSceneCount();
    click(Vector2(-40.0f, 30.0f));
    const QImage clicked = grab();
    ASSERT_TRUE(selected());
    EXPECT_EQ(context->scenePassCount(), passes) << "the scene is not drawn again";
    EXPECT_EQ(context->reusedSceneCount(), reused + 1);
    const QDir screenshots(testpaths::inBuildFolder("screenshots"));
    EXPECT_TRUE(screenshots.mkpath(".") && clicked.save(screenshots.filePath("click_selects_over_kept_scene.png")));
    EXPECT_NE(clicked, unselected) << "the frame shows";
    // Away from the photo and its frame the picture is the scene's, and all of it is what a whole frame
    // draws.
    for (const Vector2 away : { Vector2(100.0f, 0.0f), Vector2(60.0f, -90.0f) }) {
        EXPECT_EQ(colorAtScene(clicked, item, away.x, away.y), colorAtScene(unselected, item, away.x, away.y));
    }
    item->requestVelloxFrame();
    const QImage whole = grab();
    EXPECT_EQ(context->scenePassCount(), passes + 1);
    // The photo's striped outline is in both, at phases of its own.
    for (const Vector2 inside : { Vector2(-40.0f, -30.0f), Vector2(-40.0f, 30.0f) })
        EXPECT_EQ(colorAtScene(clicked, item, inside.x, inside.y), colorAtScene(whole, item, inside.x, inside.y));
    EXPECT_NE(colorAtScene(clicked, item, -40.0f, -62.0f), colorAtScene(unselected, item, -40.0f, -62.0f))
        << "the outline shows";

    // A change the view was asked to draw, then a click in the same frame: the frame draws the scene again.
    const QColor before = colorAtScene(whole, item, -40.0f, 30.0f);
    click(Vector2(100.0f, 0.0f));
    grab();
    ASSERT_FALSE(selected());
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        photo->setColor(Sprite::Color { 255, 255, 255, 0 }, false);
    }
    item->requestVelloxFrame();
    click(Vector2(-40.0f, 30.0f));
    const QImage faded = grab();
    EXPECT_GT(context->scenePassCount(), passes + 1);
    EXPECT_FALSE(colorNear(colorAtScene(faded, item, -40.0f, 30.0f), before)) << "the photo faded";
    EXPECT_TRUE(colorNear(colorAtScene(faded, item, 100.0f, 0.0f), colorAtScene(whole, item, 100.0f, 0.0f)));
}

TEST_F(QuickHostTest, SceneBoundsFollowTheFramingPhoto)
{
    item = makeItem();
    EXPECT_EQ(item->sceneBounds(), QRectF(-500, -500, 1000, 1000));

    const std::shared_ptr<ContentLayer> layer = activeLayer(item);
    auto primary = photoSprite(twoBandImage(), 2000, 1500);
    primary->setPosition(Vector2(300.0f, -200.0f));
    layer->setPrimaryPhoto(primary);
    EXPECT_EQ(item->sceneBounds(), QRectF(-1000, -750, 2000, 1500));

    auto secondary = photoSprite(twoBandImage(), 1600, 1200);
    layer->setSecondaryPhoto(secondary);
    primary->setColor(Sprite::Color { 255, 255, 255, 0 }, false);
    EXPECT_EQ(item->sceneBounds(), QRectF(-800, -600, 1600, 1200));
    secondary->Width = 0;
    EXPECT_EQ(item->sceneBounds(), QRectF(-1000, -750, 2000, 1500));
}

// A view that is not shown (its page lies under the one on top) is not drawn, so a change it has not drawn
// yet stays undrawn: its ticks do not ask the window for a frame for it, which would have the window draw
// frames without end. Shown again, it draws the change.
TEST_F(QuickHostTest, AHiddenViewAsksTheWindowForNoFramesAndDrawsWhatChangedOnceShown)
{
    item = makeItem();
    const std::shared_ptr<Sprite> photo = photoSprite(twoBandImage(), 200, 200);
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        activeLayer(item)->setPrimaryPhoto(photo);
    }
    item->requestVelloxFrame();
    const QColor photoColor = colorAtScene(grab(), item, 0.0f, -50.0f);

    int tickTimer = 0;
    for (const QAbstractEventDispatcher::TimerInfo &timer : QAbstractEventDispatcher::instance()->registeredTimers(item)) {
        if (timer.interval == VelloxItem::tickInterval)
            tickTimer = timer.timerId;
    }
    ASSERT_NE(tickTimer, 0);
    const auto framePending = [] { return QWindowPrivate::get(window)->updateRequestPending; };

    item->setVisible(false);
    grab();
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        photo->setActive(false, false);
    }
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        ASSERT_TRUE(lmtest::waitFor([&] { return !framePending(); }, 10000));
        QTimerEvent event(tickTimer);
        QCoreApplication::sendEvent(item, &event);
        EXPECT_FALSE(framePending()) << "the hidden view asks for a frame it is not drawn in";
    }

    item->setVisible(true);
    EXPECT_NE(colorAtScene(grab(), item, 0.0f, -50.0f), photoColor) << "the photo hidden meanwhile still shows";
}

// The item's own fit leaves the whole framing photo in the view: a photo taller than the view's shape
// fills its height, a wider one its width, centred on the photo.
TEST_F(QuickHostTest, FitShowsTheWholePhotoByItsWidthOrItsHeight)
{
    item = makeItem();
    const std::shared_ptr<ContentLayer> layer = activeLayer(item);
    const float viewWidth = float(item->width()) * item->viewDrawContext()->contentScaleFactor;
    const float viewHeight = float(item->height()) * item->viewDrawContext()->contentScaleFactor;
    struct Case
    {
        int width;
        int height;
        float zoom;
    };
    const Case cases[] = {
        { 3000, 100, 3000.0f / viewWidth },
        { 3024, 4032, 4032.0f / viewHeight },
        { 100, 3000, 3000.0f / viewHeight },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        auto photo = photoSprite(twoBandImage(), c.width, c.height);
        photo->setPosition(Vector2(40.0f, -30.0f));
        layer->setPrimaryPhoto(photo);
        item->zoomFitToView();
        const SceneView &view = item->viewDrawContext()->renderPanel()->view;
        EXPECT_FLOAT_EQ(view.targetZoom, c.zoom);
        EXPECT_FLOAT_EQ(view.targetPosition.x, 40.0f);
        EXPECT_FLOAT_EQ(view.targetPosition.y, -30.0f);
    }
}

TEST_F(QuickHostTest, PhotoRotationAndSecondaryAlpha)
{
    item = makeItem();
    const std::shared_ptr<ContentLayer> layer = activeLayer(item);
    auto primary = photoSprite(twoBandImage(), 200, 200);
    auto secondary = photoSprite(twoBandImage(), 200, 200);
    layer->setPrimaryPhoto(primary);
    layer->setSecondaryPhoto(secondary);

    item->setPhotoRotation(90.0f);
    EXPECT_FLOAT_EQ(primary->angle(), 0.0f);
    item->setPhotoRotation(0.0f);
    EXPECT_FLOAT_EQ(primary->angle(), -std::numbers::pi_v<float> / 2.0f);

    item->setSecondaryPhotoAlpha(0.5f);
    EXPECT_EQ(secondary->color(), (Sprite::Color { 127, 127, 127, 127 }));
}

TEST_F(QuickHostTest, PhotoShowsUprightUnderQmlItems)
{
    item = makeItem();
    activeLayer(item)->setPrimaryPhoto(photoSprite(twoBandImage(), 400, 400));
    item->zoomAbsolute(2.0f, false);

    QQmlEngine qml;
    QQmlComponent component(&qml);
    component.setData("import QtQuick\nRectangle { x: 10; y: 10; width: 30; height: 30; color: \"#00ff00\" }", {});
    std::unique_ptr<QQuickItem> rectangle(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(rectangle) << component.errorString().toStdString();
    rectangle->setParentItem(window->contentItem());

    item->requestVelloxFrame();
    const QImage frame = grab();
    EXPECT_TRUE(colorNear(colorAtScene(frame, item, 0.0f, -100.0f), Qt::red));
    EXPECT_TRUE(colorNear(colorAtScene(frame, item, 0.0f, 100.0f), Qt::blue));
    EXPECT_TRUE(colorNear(frame.pixelColor(QPoint(25, 25) * frame.devicePixelRatio()), QColor(0, 255, 0)));
}

TEST_F(QuickHostTest, ContentScaleFactorIsPinnedAtTwo)
{
    item = makeItem();
    const std::shared_ptr<DrawContext> context = item->viewDrawContext();
    EXPECT_FLOAT_EQ(context->devicePixelRatio, float(window->effectiveDevicePixelRatio()));
    EXPECT_FLOAT_EQ(context->frameDensity, float(window->effectiveDevicePixelRatio()) / 2.0f)
        << "the frame has the screen's own pixels";
    EXPECT_EQ(context->mainBuffer->width, viewBufferSize().width());
    EXPECT_EQ(context->mainBuffer->height, viewBufferSize().height());
    QSignalSpy changed(item, &VelloxItem::contentScaleFactorChanged);
    context->contentScaleFactor = 1.0f;
    item->requestVelloxFrame();
    grab();
    EXPECT_FLOAT_EQ(item->contentScaleFactor(), 2.0f);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(context->mainBuffer->width, viewBufferSize().width()) << "the buffers are rebuilt";

    item->requestVelloxFrame();
    grab();
    EXPECT_EQ(changed.count(), 1) << "nothing to correct any more";
}

// Frames in which the view makes or resizes its buffers while Qt Quick uploads a new picture over it: the
// view's GL work leaves Qt Quick's state alone, so the picture, a rectangle and the view all show.
TEST_F(QuickHostTest, QtQuickItemsOverTheViewShowInFramesThatRebuildItsBuffers)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(255, 255, 0));
    const QString picturePath = temp.filePath("picture.png");
    ASSERT_TRUE(picture.save(picturePath));

    struct Case
    {
        const char *name;
        std::function<void(VelloxItem *)> change;
    };
    const Case cases[] = {
        { "view made in the frame", [](VelloxItem *) {} },
        { "view resized in the frame", [](VelloxItem *view) { view->setSize(QSizeF(windowWidth - 20, windowHeight)); } },
    };
    QQmlEngine qml;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        item = makeItem();
        activeLayer(item)->setPrimaryPhoto(photoSprite(twoBandImage(), 400, 400));
        item->zoomAbsolute(2.0f, false);
        grab();

        QQmlComponent component(&qml);
        component.setData(QStringLiteral("import QtQuick\n"
                                         "Item {\n"
                                         "  Rectangle { x: 10; y: 10; width: 30; height: 30; color: \"#00ff00\" }\n"
                                         "  Image { x: 60; y: 10; width: 30; height: 30; cache: false;\n"
                                         "          asynchronous: false; source: \"%1\" }\n"
                                         "}\n")
                              .arg(QUrl::fromLocalFile(picturePath).toString())
                              .toUtf8(),
            {});
        std::unique_ptr<QQuickItem> overlay(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(overlay) << component.errorString().toStdString();
        c.change(item);
        overlay->setParentItem(window->contentItem());
        item->requestVelloxFrame();
        const QImage frame = grab();
        const qreal ratio = frame.devicePixelRatio();
        EXPECT_TRUE(colorNear(frame.pixelColor(QPoint(25, 25) * ratio), QColor(0, 255, 0)));
        EXPECT_TRUE(colorNear(frame.pixelColor(QPoint(75, 25) * ratio), QColor(255, 255, 0)));
        EXPECT_TRUE(colorNear(colorAtScene(frame, item, 0.0f, 100.0f), Qt::blue));
        overlay.reset();
        delete item;
        item = nullptr;
        grab();
    }
}
