/*
 * Queues render tasks on a live view and checks the files they write, the reports they send and
 * that the scene and view end up as they were. Each test starts from a view that has already drawn
 * one frame of a small simulation scene. Most go through run(), which renders frames until the
 * single report arrives; tests about order, waiting or a vanishing view queue tasks themselves and
 * watch renderTaskDone. Files go to a temporary folder that belongs to the test.
 */
#include "../simulation/SimulationSceneSupport.h"
#include "EventLoopWait.h"
#include "QuickHostFixture.h"

#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "quick/RenderTask.h"
#include "quick/RenderTaskReports.h"
#include "quick/VelloxItem.h"
#include "quick/VelloxNode.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace LibVellox;

namespace {

// Without a size the task carries -1 x -1, and the image then comes out at the view's own buffer
// size.
RenderTask exportTask(const QString &path, const QString &format, const QSizeF &size = QSizeF(-1, -1))
{
    RenderTask task;
    task.setType(RenderTask::Export);
    task.setFormat(format);
    task.setPath(path);
    task.setSize(size);
    task.setScale(1.0f);
    return task;
}

} // namespace

// A view showing a simulation scene: a photo, a tooth outline with its fill, a lip mask.
class RenderTaskTest : public QuickHostTest
{
protected:
    void SetUp() override
    {
        QuickHostTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        item = makeItem();
        photo = photoSprite(twoBandImage(), 400, 400);
        scene.content->setPrimaryPhoto(photo);
        tooth = scene.addTooth("11", Vector2(0.0f, 0.0f), Vector2(50.0f, 80.0f), Vector2(20.0f, 10.0f));
        fill = SimulationScene::addFill(tooth);
        fill->Width = 120;
        fill->Height = 200;
        // Far from the tooth and clear of the photo, which spans -200 to 200: the fill is 120 wide
        // and so covers -560 to -440. It hides none of the pixels checked below, and a refit has
        // to move it.
        fill->setPosition(Vector2(-500.0f, 20.0f));
        scene.content->ensureStackingOrder();
        panel()->scene = SynchronizingScene(scene.scene);
        // Pixel positions checked in the exports count on a zoom of 1.
        item->zoomAbsolute(1.0f, false);
        item->requestVelloxFrame();
        grab();
    }

    // Looked up through the item on each call, so it must not be used once a test has deleted the
    // item.
    std::shared_ptr<RenderPanel> panel() const { return item->viewDrawContext()->renderPanelAt(0); }

    RenderTask run(const RenderTask &task) { return runTask(item, task); }

    QString file(const QString &name) const { return folder.filePath(name); }

    // TearDown deletes the view before these members are destroyed, so the folder and the scene
    // outlast it.
    QTemporaryDir folder;
    SimulationScene scene;
    std::shared_ptr<Sprite> photo;
    std::shared_ptr<Stroke> tooth;
    std::shared_ptr<SimulationComponent> fill;
};

// A binary STL file is an 80-byte header, a 4-byte triangle count and 50 bytes for each triangle,
// so a file with 2 triangles has 184 bytes.
TEST_F(RenderTaskTest, StlExportWritesTheHeaderAndTheTriangleCount)
{
    RenderTask task = exportTask(file("teeth.stl"), "stl");
    task.setText("carried along");
    const RenderTask done = run(task);
    EXPECT_TRUE(done.succeeded()) << done.errorString().toStdString();
    EXPECT_EQ(done.text(), "carried along");

    QFile stl(file("teeth.stl"));
    ASSERT_TRUE(stl.open(QIODevice::ReadOnly));
    const QByteArray bytes = stl.readAll();
    ASSERT_GE(bytes.size(), 84);
    QByteArray header("Created with Lumora");
    // The header text has 19 characters, so 61 zero bytes must follow it.
    header.append(QByteArray(80 - header.size(), '\0'));
    EXPECT_EQ(bytes.left(80), header);
    // The count is stored little-endian and is read that way whatever the host's byte order.
    const quint32 count = qFromLittleEndian<quint32>(bytes.constData() + 80);
    EXPECT_EQ(bytes.size(), 84 + qsizetype(count) * 50);

    const RenderTask failed = run(exportTask(file("missing/folder/teeth.stl"), "stl"));
    EXPECT_FALSE(failed.succeeded());
    EXPECT_FALSE(failed.errorString().isEmpty());
}

TEST_F(RenderTaskTest, ImageExportFormatsAndEffects)
{
    struct Case
    {
        const char *name;
        const char *format;
        const char *effect;
        bool succeeds;
        QImage::Format savedFormat;
    };
    // Effects and formats are matched by exact case: "B&W" turns the image grey while "b&w" leaves
    // it in colour, and "STL" is taken for an image format that cannot be written.
    const Case cases[] = {
        { "colour png", "png", "", true, QImage::Format_ARGB32 },
        { "B&W is grey", "png", "B&W", true, QImage::Format_Grayscale8 },
        { "b&w is another effect", "png", "b&w", true, QImage::Format_ARGB32 },
        { "upper-case STL is an image format", "STL", "", false, QImage::Format_Invalid },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both effect cases use export-effect.png, so the "b&w" case finds colour only if its
        // export replaced the grey file from the case before.
        const QString path = file(QString("export-%1.%2").arg(c.effect[0] ? "effect" : "plain", c.format));
        RenderTask task = exportTask(path, c.format);
        if (c.effect[0])
            task.addEffects(c.effect);
        const RenderTask done = run(task);
        EXPECT_EQ(done.succeeded(), c.succeeds) << done.errorString().toStdString();
        if (!c.succeeds) {
            EXPECT_FALSE(done.errorString().isEmpty());
            continue;
        }
        const QImage saved(path);
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), viewBufferSize()) << "the view's own buffer size";
        // Only grey or not grey is compared, because a reader may return a colour PNG in more than
        // one format. ARGB32 in the table just stands for colour.
        EXPECT_EQ(saved.format() == QImage::Format_Grayscale8, c.savedFormat == QImage::Format_Grayscale8);
    }
}

// Exports are written off the frame pass: each is reported once its file is complete, and the reports
// keep the order in which the tasks ran, also for tasks that had their outcome at once.
TEST_F(RenderTaskTest, ReportsComeInTheOrderTheTasksRanEachExportOnceWritten)
{
    RenderTask unknown;
    unknown.setType(7);
    // Four times the window on each side, 16 times its pixels. Being first and largest, this
    // export gives the tasks behind it the chance to finish earlier, which must not change the
    // order of the reports.
    const QSize large(windowWidth * 4, windowHeight * 4);
    const QSize own = viewBufferSize();
    const QList<RenderTask> queued { exportTask(file("first.png"), "png", large), unknown,
        exportTask(file("second.jpg"), "jpg"), exportTask(file("missing/folder/third.png"), "png") };

    struct Report
    {
        RenderTask task;
        QSize fileSize; // the size of the file at the task's path when it was reported
    };
    QList<Report> reports;
    // The connection ends with this object. It is declared after the list, so it is destroyed
    // first and the lambda cannot run on a list that is gone, although the item lives on until
    // TearDown.
    QObject receiver;
    QObject::connect(item, &VelloxItem::renderTaskDone, &receiver, [&](const RenderTask &task) {
        // The size is read inside the handler, so it shows that the file was complete at the
        // moment of the report and not merely by the end of the test.
        reports.append({ task, QImageReader(task.path()).size() });
    });
    for (const RenderTask &task : queued)
        item->queueRenderTask(task);
    // runTask() expects exactly one report, so this test renders its own frames until all four
    // have come.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            item->requestVelloxFrame();
            grab();
            return reports.size() == queued.size();
        },
        30000));

    const QStringList paths { file("first.png"), QString(), file("second.jpg"), file("missing/folder/third.png") };
    // An invalid QSize() is what the reader gives when there is no file, as for the unknown task
    // without a path and the export into a missing folder.
    const QList<QSize> sizes { large, QSize(), own, QSize() };
    const QList<bool> succeeded { true, false, true, false };
    for (qsizetype i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].task.type(), queued[i].type());
        EXPECT_EQ(reports[i].task.path(), paths[i]);
        EXPECT_EQ(reports[i].task.succeeded(), succeeded[i]) << reports[i].task.errorString().toStdString();
        EXPECT_EQ(reports[i].fileSize, sizes[i]);
    }
    EXPECT_TRUE(reports[3].task.errorString().contains(file("missing/folder/third.png")));
}

// A view that goes away right after the frame that rendered an export still writes it and reports it.
TEST_F(RenderTaskTest, AnExportRenderedJustBeforeTheViewGoesIsStillWrittenAndReported)
{
    QSignalSpy done(item, &VelloxItem::renderTaskDone);
    item->queueRenderTask(exportTask(file("last.png"), "png", QSizeF(windowWidth * 4, windowHeight * 4)));
    // Leaves the loop once writing has begun and does not wait for it to end, so the deletion
    // below can meet an unfinished file.
    for (int frame = 0; frame < 20 && done.isEmpty() && !item->findChild<RenderTaskReports *>()->isWriting(); ++frame) {
        item->requestVelloxFrame();
        grab();
    }
    delete item;
    item = nullptr;
    // No event loop runs between the deletion and this check, so the report must have been sent
    // before the delete returned.
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.first().first().value<RenderTask>().succeeded());
    EXPECT_EQ(QImageReader(file("last.png")).size(), QSize(windowWidth * 4, windowHeight * 4));
}

TEST_F(RenderTaskTest, LargerExportShowsTheSameViewAndLeavesTheViewsAlone)
{
    const SceneView before = panel()->view;
    const RenderPanel::ViewBounds bounds = panel()->viewBounds;
    // Comparing values afterwards would miss a change that was made and taken back. The spies
    // catch it if it was announced.
    QSignalSpy panelMoved(panel().get(), &RenderPanel::viewBoundsChanged);
    QSignalSpy contextMoved(item->viewDrawContext().get(), &DrawContext::viewBoundsChanged);
    RenderBuffer *const ownMain = item->viewDrawContext()->mainBuffer;

    const QSize size(windowWidth * 4, windowHeight * 4);
    const RenderTask done = run(exportTask(file("large.png"), "png", size));
    ASSERT_TRUE(done.succeeded()) << done.errorString().toStdString();
    const QImage saved(file("large.png"));
    ASSERT_EQ(saved.size(), size);
    // The photo spans 400 scene units around the origin at zoom 1: rows at -100 and 100 scene units
    // from the centre show red above and blue below.
    const QPoint centre(size.width() / 2, size.height() / 2);
    EXPECT_TRUE(colorNear(saved.pixelColor(centre + QPoint(0, -200)), Qt::red));
    EXPECT_TRUE(colorNear(saved.pixelColor(centre + QPoint(0, 200)), Qt::blue));
    // The image is 960 rows high, so 440 below the centre is row 920: past the photo but still
    // inside the image, where the background shows.
    EXPECT_TRUE(colorNear(saved.pixelColor(centre + QPoint(0, 440)), QColor(26, 26, 26)))
        << "the photo ends 200 units below the centre";

    EXPECT_EQ(panelMoved.count(), 0);
    EXPECT_EQ(contextMoved.count(), 0);
    EXPECT_EQ(panel()->view.zoom, before.zoom);
    EXPECT_EQ(panel()->view.targetZoom, before.targetZoom);
    EXPECT_EQ(panel()->viewBounds.width, bounds.width);
    EXPECT_EQ(panel()->viewBounds.height, bounds.height);
    EXPECT_EQ(item->viewDrawContext()->mainBuffer, ownMain);
    // Signals left blocked would keep later view changes from being announced.
    EXPECT_FALSE(panel()->signalsBlocked());
}

TEST_F(RenderTaskTest, ExportsBeyondTheRenderLimitFail)
{
    // One pixel over the limit on one side is enough to fail, however small the other side is.
    const RenderTask done = run(exportTask(file("huge.png"), "png", QSizeF(VelloxNode::maxSnapshotSide + 1, 10)));
    EXPECT_FALSE(done.succeeded());
    EXPECT_FALSE(QFile::exists(file("huge.png")));
}

TEST_F(RenderTaskTest, ImageSetWritesFourImagesAndRestoresTheScene)
{
    // The set shows and hides parts of the scene for its four images, so the states are noted here
    // and compared at the end.
    const std::shared_ptr<MaskLayer> lipMask = scene.content->lipMaskLayer();
    const QColor toothColor = tooth->brushColor();
    const bool guidesActive = scene.content->guidesLayer()->isActive();
    const bool lipMaskActive = lipMask->isActive();
    const bool simulationActive = scene.simulation->isActive();
    const bool fillActive = fill->isActive();

    // An existing folder with a file of its own: both are kept.
    const QString setFolder = file("0b5f3b2e-6c1f-4b8e-9a51-3f0c4e2b7d10");
    QDir().mkpath(setFolder);
    QFile own(setFolder + "/notes.txt");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("keep me");
    own.close();

    RenderTask task;
    task.setType(RenderTask::ImageSet);
    task.setFormat("JPG");
    task.setSize(QSizeF(2000, 2000));
    // For an image set the path names a folder, and the four files get fixed names inside it.
    task.setPath(setFolder);
    const RenderTask done = run(task);
    ASSERT_TRUE(done.succeeded()) << done.errorString().toStdString();

    for (const char *name : { VelloxNode::imageSetBefore, VelloxNode::imageSetSimulation, VelloxNode::imageSetTeeth,
             VelloxNode::imageSetLipMask }) {
        SCOPED_TRACE(name);
        const QImageReader reader(setFolder + "/" + name);
        EXPECT_EQ(reader.size().height(), 2000);
        // The requested 2000 x 2000 sets the height, and the width follows the window's shape:
        // 2000 * 320 / 240 gives 2667 after rounding.
        EXPECT_EQ(reader.size().width(), qRound(2000.0 * windowWidth / windowHeight));
    }
    EXPECT_TRUE(QFile::exists(setFolder + "/notes.txt"));
    const QImage before(setFolder + "/" + VelloxNode::imageSetBefore);
    // Row 2000 / 4 + 50 = 550 lies above the centre at 1000, in the photo's red half. The wider
    // tolerance of 12 allows for JPEG's lossy colours.
    EXPECT_TRUE(colorNear(before.pixelColor(before.width() / 2, before.height() / 4 + 50), Qt::red, 12));

    EXPECT_EQ(tooth->brushColor(), toothColor);
    EXPECT_EQ(photo->color(), Sprite::opaqueWhiteColor);
    EXPECT_TRUE(photo->isActive());
    EXPECT_EQ(scene.content->guidesLayer()->isActive(), guidesActive);
    EXPECT_EQ(lipMask->isActive(), lipMaskActive);
    EXPECT_EQ(scene.simulation->isActive(), simulationActive);
    EXPECT_EQ(fill->isActive(), fillActive);
}

TEST_F(RenderTaskTest, RefitFitsTheFillOfTheNamedToothOnly)
{
    RenderTask task;
    task.setType(RenderTask::RefitStrokeTexture);
    task.setElementId(int(tooth->id()));
    const RenderTask done = run(task);
    EXPECT_TRUE(done.succeeded()) << done.errorString().toStdString();
    EXPECT_EQ(fill->position(), Vector2(20.0f, 10.0f)) << "centred on the outline's box";

    // The fill is an element of the scene too, but not an outline, so naming it must fail and not
    // refit anything.
    task.setElementId(int(fill->id()));
    const RenderTask notATooth = run(task);
    EXPECT_FALSE(notATooth.succeeded());
}

TEST_F(RenderTaskTest, UnknownKindsAndDroppedTasksAreReportedFailed)
{
    RenderTask unknown;
    unknown.setType(7);
    EXPECT_FALSE(run(unknown).succeeded());

    QSignalSpy done(item, &VelloxItem::renderTaskDone);
    item->setRenderingEnabled(false);
    item->queueRenderTask(exportTask(file("never.png"), "png"));
    grab();
    EXPECT_EQ(done.count(), 0) << "tasks wait while rendering is off";
    // Leaving the window drops the waiting task, and its failure is reported during this call. The
    // report keeps the path, so a receiver can tell which export was lost.
    item->setParentItem(nullptr);
    ASSERT_EQ(done.count(), 1);
    const RenderTask dropped = done.first().first().value<RenderTask>();
    EXPECT_FALSE(dropped.succeeded());
    EXPECT_EQ(dropped.path(), file("never.png"));
    EXPECT_FALSE(QFile::exists(file("never.png")));

    // Without a parent the item is no longer among the window's children, which are what TearDown
    // deletes, so it has to be deleted here.
    delete item;
    item = nullptr;
}

TEST_F(RenderTaskTest, TasksQueuedBeforeTheViewHasItsNodeRunInItsFirstFrame)
{
    // An item not yet in a window has no node: the task waits in it.
    auto *early = new VelloxItem();
    early->setVelloxEngine(engine);
    early->setSize(QSizeF(windowWidth, windowHeight));
    QSignalSpy done(early, &VelloxItem::renderTaskDone);
    early->queueRenderTask(exportTask(file("early.png"), "png"));
    // Gives queued events a chance to run, so that a count of 0 means the task is really waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);

    // Joining the window gives the item its node. No further request is made here, so the waiting
    // task must run by itself while the wait below spins the event loop.
    early->setParentItem(window->contentItem());
    ASSERT_TRUE(done.wait(5000));
    const RenderTask ran = done.first().first().value<RenderTask>();
    EXPECT_TRUE(ran.succeeded()) << ran.errorString().toStdString();
    EXPECT_TRUE(QFile::exists(file("early.png")));
    EXPECT_EQ(done.count(), 1) << "the task ran once";
    delete early;
}
