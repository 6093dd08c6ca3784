/*
 * Drives a view item inside a real window and checks what reaches the screen, a snapshot future or
 * an exported image. A snapshot request returns a future that rendered frames complete, so the
 * tests ask for a frame, grab the window and repeat until it finishes. The later tests cover the
 * lifetime of what stands behind the view: the renderer released and made again, one scene shared
 * by two views, and buffers that follow a change of sample count. The view under test is held in
 * the fixture's item pointer, which a test clears after deleting the view itself.
 */
#include "QuickHostFixture.h"

#include "layers/ContentLayer.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "quick/VelloxNode.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace LibVellox;

namespace {

QImage solidImage(const QColor &color)
{
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(color);
    return image;
}

std::shared_ptr<Scene> sceneOf(VelloxItem *item)
{
    // Hands back shared ownership of the scene; callers then use it without keeping the lock
    // object.
    return item->lockScene()->scene();
}

// Renders frames until the future is finished.
QImage resolve(QQuickWindow *window, VelloxItem *item, const QFuture<QImage> &future)
{
    // The limit of 20 frames makes a request that never completes fail its test instead of hanging
    // it. A future that is already finished renders nothing.
    for (int frame = 0; frame < 20 && !future.isFinished(); ++frame) {
        item->requestVelloxFrame();
        window->grabWindow();
    }
    // Calling result() on an unfinished future would block, so a null image stands for that case.
    // A failed snapshot is null too, so a test that expects failure must check isFinished()
    // separately.
    return future.isFinished() ? future.result() : QImage();
}

} // namespace

TEST_F(QuickHostTest, ConcurrentSnapshotsGetTheirOwnImages)
{
    item = makeItem();
    sceneOf(item)->activeContentLayer()->setPrimaryPhoto(photoSprite(solidImage(Qt::red), 400, 400));

    // Both requests are pending before any frame is drawn, and their sizes differ so that swapped
    // results would show.
    const QFuture<QImage> small = item->takeSnapshot(QPointF(0, 0), QSize(16, 8), 1.0f, 1.0f);
    const QFuture<QImage> large = item->takeSnapshot(QPointF(0, 0), QSize(40, 30), 1.0f, 1.0f);
    const QImage smallImage = resolve(window, item, small);
    const QImage largeImage = resolve(window, item, large);
    ASSERT_FALSE(smallImage.isNull());
    ASSERT_FALSE(largeImage.isNull());
    EXPECT_EQ(smallImage.size(), QSize(16, 8));
    EXPECT_EQ(largeImage.size(), QSize(40, 30));
    EXPECT_TRUE(colorNear(largeImage.pixelColor(20, 15), Qt::red));
}

TEST_F(QuickHostTest, SnapshotSizesBeyondTheLimitFail)
{
    item = makeItem();
    // One pixel over the limit in width, a height far beyond it, and an empty width.
    const QSize sizes[] = { QSize(VelloxNode::maxSnapshotSide + 1, 4), QSize(4, 100000), QSize(0, 4) };
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QFuture<QImage> future = item->takeSnapshot(QPointF(), size, 1.0f, 1.0f);
        resolve(window, item, future);
        ASSERT_TRUE(future.isFinished());
        EXPECT_TRUE(future.result().isNull());
    }
}

TEST_F(QuickHostTest, ElementSnapshotShowsOnlyThatPhoto)
{
    item = makeItem();
    const std::shared_ptr<ContentLayer> layer = sceneOf(item)->activeContentLayer();
    auto primary = photoSprite(solidImage(Qt::blue), 100, 100);
    primary->setPhotoTag(3);
    auto secondary = photoSprite(solidImage(Qt::red), 100, 100);
    secondary->setPhotoTag(4);
    layer->setPrimaryPhoto(primary);
    layer->setSecondaryPhoto(secondary); // drawn over the primary photo in the whole scene

    // Both photos cover the centre, so red here would mean that the secondary photo was drawn as
    // well.
    const QImage image = resolve(window, item, item->takeElementSnapshot(QPointF(0, 0), QSize(20, 20), 3, 1.0f, 1.0f));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(colorNear(image.pixelColor(10, 10), Qt::blue));

    // No photo carries tag 9. The future must be finished on return, before any frame is rendered.
    const QFuture<QImage> unknown = item->takeElementSnapshot(QPointF(0, 0), QSize(20, 20), 9, 1.0f, 1.0f);
    ASSERT_TRUE(unknown.isFinished());
    EXPECT_TRUE(unknown.result().isNull());
}

TEST_F(QuickHostTest, SnapshotStrokesFollowTheLineWidthFactor)
{
    item = makeItem();
    auto stroke = std::make_shared<Stroke>(2);
    for (const Vector2 &point : { Vector2(-40, 0), Vector2(0, 2), Vector2(40, 0) })
        stroke->m_path.addPoint(point);
    stroke->setBrushRadius(2.0f);
    stroke->setBrushColor(QColor(Qt::white));
    {
        // The lock lives only in this block, so the frames rendered below do not run while it is
        // held.
        SceneLock lock(item->viewDrawContext()->renderPanelAt(0)->scene);
        lock.scene()->addElement(stroke);
    }
    const auto coveredPixels = [&](float factor) {
        const QImage image = resolve(window, item, item->takeSnapshot(QPointF(0, 0), QSize(100, 60), 1.0f, factor));
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a lambda
        // returning int does not allow.
        EXPECT_FALSE(image.isNull());
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                covered += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        }
        return covered;
    };
    const int plain = coveredPixels(1.0f);
    EXPECT_GT(plain, 0);
    // The bound of two leaves room for edge rounding: if the plain stroke covers 400 pixels, this
    // one must cover more than 800.
    EXPECT_GT(coveredPixels(3.0f), plain * 2) << "three times the factor, about three times the width";
    EXPECT_EQ(coveredPixels(0.0f), plain) << "a factor of 0 or below counts as 1";
    EXPECT_EQ(coveredPixels(-2.0f), plain);
    EXPECT_EQ(item->viewDrawContext()->lineWidthScale, 1.0f) << "the frames keep their own factor";
}

TEST_F(QuickHostTest, DisabledRenderingKeepsSnapshotsUntilReleased)
{
    item = makeItem();
    item->setRenderingEnabled(false);
    const QFuture<QImage> future = item->takeSnapshot(QPointF(), QSize(8, 8), 1.0f, 1.0f);
    // Even an explicit request and a grabbed window must leave the snapshot pending while
    // rendering is off.
    item->requestVelloxFrame();
    grab();
    EXPECT_FALSE(future.isFinished());

    item->setParentItem(nullptr); // releases the item's resources
    ASSERT_TRUE(future.isFinished());
    EXPECT_TRUE(future.result().isNull());
    delete item;
    item = nullptr;
}

TEST_F(QuickHostTest, ViewMadeAfterReleaseGetsNewToolManager)
{
    item = makeItem();
    // Holding the old context keeps its address from being used again, so the comparison with the
    // new one below is meaningful.
    const std::shared_ptr<DrawContext> first = item->viewDrawContext();
    item->setParentItem(nullptr);
    EXPECT_FALSE(item->isInitialized());

    // The spy is connected before the item returns to the window, so that the signal cannot be
    // missed.
    QSignalSpy initialised(item, &VelloxItem::rendererInitialized);
    item->setParentItem(window->contentItem());
    item->update();
    ASSERT_TRUE(initialised.wait(5000));
    ASSERT_TRUE(item->viewDrawContext());
    EXPECT_NE(item->viewDrawContext(), first);
    // The tool manager refers to its context weakly; it must now point at the new one, not at the
    // released one.
    EXPECT_EQ(item->toolManager()->drawContext().lock(), item->viewDrawContext());
}

TEST_F(QuickHostTest, SceneOutlivesItsViews)
{
    item = makeItem();
    VelloxItem *second = makeItem();
    second->setSize(QSizeF(windowWidth / 2, windowHeight / 2));

    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    scene->activeContentLayer()->setPrimaryPhoto(photoSprite(solidImage(Qt::red), 4000, 4000));
    // Both views' panels are switched to the same scene before either is asked for a frame.
    for (VelloxItem *view : { item, second }) {
        std::shared_ptr<RenderPanel> panel = view->viewDrawContext()->renderPanelAt(0);
        panel->scene = SynchronizingScene(scene);
    }
    item->requestVelloxFrame();
    second->requestVelloxFrame();
    grab();
    EXPECT_TRUE(scene->drawContext());

    // The remaining view must still draw the shared scene after the other one goes.
    delete second;
    const QImage frame = grab();
    // The grabbed image is in device pixels: with a ratio of 2, a point 5 units from the corner is
    // 10 pixels from it.
    EXPECT_TRUE(
        colorNear(frame.pixelColor(QPoint(windowWidth - 5, windowHeight - 5) * frame.devicePixelRatio()), Qt::red));

    delete item;
    item = nullptr;
    grab();
    // With the last view gone the scene has no context, but the test's own pointer keeps the scene
    // and its photo alive.
    EXPECT_EQ(scene->drawContext(), nullptr);
    EXPECT_TRUE(scene->activeContentLayer()->primaryPhoto());
}

namespace {

// A view whose render node the test can switch to multisampling.
class MultisampledItem : public VelloxItem
{
public:
    VelloxNode *node() const { return renderNode(); }
};

} // namespace

TEST_F(QuickHostTest, MultisampledViewShowsResolvedFramesAndExports)
{
    // The downcast is valid because startItem is given a MultisampledItem; view and item then
    // point at the same object.
    auto *view = static_cast<MultisampledItem *>(startItem(new MultisampledItem()));
    item = view;
    sceneOf(item)->activeContentLayer()->setPrimaryPhoto(photoSprite(twoBandImage(), 300, 300));
    item->zoomAbsolute(1.0f, false);
    ASSERT_TRUE(view->node());
    view->node()->setMultisampling(true);
    const std::shared_ptr<DrawContext> context = item->viewDrawContext();
    // The sample count changes at once, while the buffers wait for the next frame.
    EXPECT_EQ(context->sampleCount, 4);

    // The photo is 300 high, so scene y -100 and 100 fall well inside its two bands, red and blue.
    const auto expectPhoto = [&](const QImage &frame, const QPointF &red, const QPointF &blue) {
        EXPECT_TRUE(colorNear(frame.pixelColor(red.toPoint()), Qt::red));
        EXPECT_TRUE(colorNear(frame.pixelColor(blue.toPoint()), Qt::blue));
    };
    item->requestVelloxFrame();
    const QImage frame = grab();
    // The buffers are made by the frame's pass, where the view's GL calls belong.
    ASSERT_TRUE(context->multisampleBuffer);
    const qreal ratio = frame.devicePixelRatio();
    expectPhoto(frame, item->mapSceneToItem(QPointF(0, -100)) * ratio, item->mapSceneToItem(QPointF(0, 100)) * ratio);

    // An export at the view's size reads the multisampled frame once it is resolved.
    QTemporaryDir folder;
    RenderTask task;
    task.setType(RenderTask::Export);
    task.setFormat("png");
    task.setPath(folder.filePath("view.png"));
    const RenderTask done = runTask(item, task);
    ASSERT_TRUE(done.succeeded()) << done.errorString().toStdString();
    const QImage exported(folder.filePath("view.png"));
    // Buffer pixels: the screen's pixels of the item.
    expectPhoto(
        exported, item->mapSceneToItem(QPointF(0, -100)) * ratio, item->mapSceneToItem(QPointF(0, 100)) * ratio);

    // Switching back works in the same two steps: the count drops immediately, and the multisample
    // buffer is gone once the next frame has been drawn.
    view->node()->setMultisampling(false);
    EXPECT_EQ(context->sampleCount, 1);
    item->requestVelloxFrame();
    expectPhoto(grab(), item->mapSceneToItem(QPointF(0, -100)) * ratio, item->mapSceneToItem(QPointF(0, 100)) * ratio);
    EXPECT_EQ(context->multisampleBuffer, nullptr);
}
