/*
 * Supports tests of the design screen with a recording analytics client, a case store whose scene
 * writes can be held back, helpers that read and edit scenes, and a fixture tying a design
 * controller to a render item and an open case. The fixture builds host, case, item and controller
 * in that order, and a test then opens the screen before it looks at the shown scene. Edits go
 * through the scene's undo stack under a scene lock. Stroke counts can be taken from the shown
 * scene or read back through the case file, which is how a test tells an edit from a save.
 */
#include "DesignTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "commands/NewElementCommand.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "platform/LMPlatform.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "platform/QMixpanelEvent.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "strokes/Stroke.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QTest>

namespace DesignTest {

RecordedAnalytics::RecordedAnalytics()
    : m_client(std::make_unique<QMixpanel>(LMPlatform::instance()->networkAccessManager()))
{
    m_client->setToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    m_client->setDistinctId(QStringLiteral("device"));
    sharedMixpanel() = m_client.get();
}

// The shared pointer is cleared here because m_client is destroyed only after this body, so nobody
// can reach the client through it during destruction. An earlier client is not put back.
RecordedAnalytics::~RecordedAnalytics()
{
    sharedMixpanel() = nullptr;
}

QList<QVariantMap> RecordedAnalytics::events(const QString &name) const
{
    QList<QVariantMap> found;
    // Events are found as QObject children of the client, so one that has been deleted no longer
    // counts.
    for (const QMixpanelEvent *event : m_client->findChildren<QMixpanelEvent *>()) {
        if (event->event() == name)
            found << event->properties();
    }
    return found;
}

QStringList RecordedAnalytics::namesAmong(const QStringList &names) const
{
    QStringList found;
    for (const QMixpanelEvent *event : m_client->findChildren<QMixpanelEvent *>()) {
        if (names.contains(event->event()))
            found << event->event();
    }
    return found;
}

void RecordedAnalytics::clear()
{
    // findChildren returns a separate list, so deleting the events, which removes them from their
    // parent, does not disturb the walk.
    qDeleteAll(m_client->findChildren<QMixpanelEvent *>());
}

FaceData::Feature faceFeature(int type, const QList<QPoint> &points)
{
    FaceData::Feature made;
    made.setType(type);
    for (const QPoint &point : points)
        made.appendPoint(point);
    return made;
}

QList<std::shared_ptr<LibVellox::Stroke>> strokesShownIn(VelloxItem *item)
{
    QList<std::shared_ptr<LibVellox::Stroke>> strokes;
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    const std::shared_ptr<LibVellox::Scene> scene = item->viewDrawContext()->renderPanel()->scene.sharedScene();
    // A missing scene or one without content layers leaves the layer null, and the result is then
    // an empty list.
    const std::shared_ptr<LibVellox::ContentLayer> layer
        = scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer() : nullptr;
    if (const std::shared_ptr<LibVellox::DesignLayer> design = layer ? layer->activeDesignLayer() : nullptr) {
        for (const auto &child : design->children()) {
            if (const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child))
                strokes.append(stroke);
        }
    }
    return strokes;
}

void addStrokeToShownDesign(VelloxItem *item)
{
    addStrokeTo(item->viewDrawContext()->renderPanel()->scene);
}

// The stroke is a closed 20 by 20 square centred on the origin: four corners from -10 to 10, with
// the closed flag supplying the last side. It reaches the layer through a NewElementCommand, which
// names its target by layer tag and design layer id.
void addStrokeTo(const LibVellox::SynchronizingScene &design)
{
    const std::shared_ptr<LibVellox::Scene> scene = design.sharedScene();
    // A failed assertion returns from this function only; the calling test carries on.
    ASSERT_TRUE(scene);
    const SceneLock lock(design);
    const std::shared_ptr<LibVellox::ContentLayer> layer = scene->activeContentLayer();
    const std::shared_ptr<LibVellox::DesignLayer> designLayer = layer->activeDesignLayer();
    auto stroke = std::make_shared<LibVellox::Stroke>();
    stroke->initialize();
    for (const Vector2 &point : { Vector2(-10, -10), Vector2(10, -10), Vector2(10, 10), Vector2(-10, 10) })
        stroke->m_path.addPoint(point);
    stroke->m_path.setClosed(true);
    scene->undoStack()->push(
        std::make_shared<LibVellox::NewElementCommand>(scene.get(), layer->tag(), int(designLayer->id()), stroke));
}

QFuture<void> HeldWritesProvider::writeSceneData(const QUuid &sceneId, const QByteArray &data)
{
    if (!m_holding)
        return LMLocalFileCaseDataProvider::writeSceneData(sceneId, data);
    // QPromise can only be moved, so a shared pointer lets the copyable Waiting entry hold it. The
    // caller's future stays unfinished until release() finishes this promise.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_waiting.append(Waiting { sceneId, data, done });
    return done->future();
}

void HeldWritesProvider::release()
{
    // Holding ends and the list is emptied before the first write, so a write arriving meanwhile
    // goes straight to the base class and cannot change the list being walked.
    m_holding = false;
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &write : waiting) {
        // The qualified call skips the override. Each write is waited for before its promise
        // finishes, so the writes keep their order.
        QFuture<void> written = LMLocalFileCaseDataProvider::writeSceneData(write.sceneId, write.data);
        written.waitForFinished();
        write.done->finish();
    }
}

void DesignViewTest::SetUp()
{
    ASSERT_TRUE(view);
    delete appHost.documents.data();
    documents = new RecordingDocumentController();
    appHost.documents = documents;
    openCase = std::make_unique<ScreenTest::TestCase>();
    appHost.documents->setActiveCaseFile(openCase->caseFile);
    item = makeItem();
    ASSERT_TRUE(item->isInitialized());
    design = std::make_unique<TestDesignController>();
    // As the editor page binds them: QML hands both over as plain objects.
    design->setAppController(QVariant::fromValue<QObject *>(&appHost));
    design->setRenderItem(QVariant::fromValue<QObject *>(item));
}

void DesignViewTest::TearDown()
{
    // Saves must end while the controller and item still exist; the controller then goes before
    // the item it was given.
    waitForSaves();
    design.reset();
    delete item;
    item = nullptr;
    grab(); // lets the scene graph drop the node of the deleted item
    appHost.documents->setActiveCaseFile(nullptr);
}

QString DesignViewTest::caseFolder() const
{
    const QString photo = openCase->photoPath(RequiredFrontal);
    // The cut keeps the trailing separator: "a/b/requiredImages/c" gives "a/b/".
    return photo.left(photo.indexOf(QStringLiteral("requiredImages")));
}

void DesignViewTest::openDesignScreen()
{
    design->viewWillAppear();
    design->initSceneContent();
    design->viewDidAppear();
    ASSERT_FALSE(design->currentSceneId().isEmpty());
}

void DesignViewTest::waitForSaves() const
{
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the case may not have been
    // opened yet.
    if (!openCase || !openCase->caseFile)
        return;
    EXPECT_TRUE(lmtest::waitFor([&] { return !openCase->caseFile->isSavingInProgress(); }, 20000));
}

std::shared_ptr<LibVellox::DesignLayer> DesignViewTest::shownDesignLayer() const
{
    const std::shared_ptr<LibVellox::ContentLayer> layer = shownLayer();
    return layer ? layer->activeDesignLayer() : nullptr;
}

QList<std::shared_ptr<LibVellox::Stroke>> DesignViewTest::shownStrokes() const
{
    return strokesShownIn(item);
}

void DesignViewTest::editShownScene()
{
    addStrokeToShownDesign(item);
}

void DesignViewTest::switchSimulationOn()
{
    const std::shared_ptr<LibVellox::SimulationTool> simulation = LMScreenTools::simulationTool(item);
    ASSERT_TRUE(simulation);
    // The controller selects tools by index, so the index is looked up from the item's own tool
    // manager.
    design->setActiveToolByIndex(item->toolManager()->toolIndex(simulation.get()));
    design->setSimulationActive(true);
    ASSERT_TRUE(design->simulationActive());
}

// Returns -1 when the scene cannot be read in time, gives no result or has no active content
// layer, which keeps failure apart from 0, a stored design without strokes.
int DesignViewTest::storedStrokeCount(const QString &sceneId) const
{
    QFuture<LibVellox::SynchronizingScene> reading = openCase->caseFile->getScene(sceneId);
    if (!lmtest::waitFor([&] { return reading.isFinished(); }, 20000) || reading.resultCount() == 0)
        return -1;
    const LibVellox::SynchronizingScene stored = reading.result();
    const SceneLock lock(stored);
    const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
    if (!scene || !scene->activeContentLayer())
        return -1;
    int count = 0;
    for (const auto &child : scene->activeContentLayer()->activeDesignLayer()->children())
        count += child->type() == LibVellox::ElementType::Stroke ? 1 : 0;
    return count;
}

} // namespace DesignTest
