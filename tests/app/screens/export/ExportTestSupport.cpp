/*
 * Sets up an export controller on a stored case and drives it frame by frame. SetUp stores a
 * variation and creates the controller, but binds no render item; showScreen does that and has to
 * run before switchLayout, which compares against the scene already in panel 0. Both wait through
 * renderUntil, which polls panelScene while it pumps frames and events.
 */
#include "ExportTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <QTest>

namespace ScreenTest {

void ExportScreenTest::SetUp()
{
    ScreenViewTest::SetUp();
    // The base fixture's controller would answer the item's signals too.
    controller.reset();
    // Stored scenes find their photos in the open case's folder under the engine's data folder: the case's
    // root here.
    const QString photo = openCase->photoPath(0);
    // Cuts the path before the slash that precedes the case id: with id "abc", "/root/abc/p.jpg"
    // gives "/root".
    LibVellox::setDataPath(photo.left(photo.indexOf(QLatin1Char('/') + openCase->caseFile->id())));
    LibVellox::setActiveCaseId(openCase->caseFile->id());
    variationId = storeVariation(caseScene(), QStringLiteral("Design 1"));
    exporter = std::make_unique<TestExportController>();
    exporter->setAppController(QVariant::fromValue<QObject *>(&host));
}

void ExportScreenTest::TearDown()
{
    // The controller was handed the host and the item, so it goes before the base fixture is torn
    // down.
    exporter.reset();
    ScreenViewTest::TearDown();
    LibVellox::setDataPath(QString());
    LibVellox::setActiveCaseId(QString());
}

// A failed or late save is recorded as a test failure, yet the id is still returned. The result is
// read only once the future has finished, since reading it earlier would block.
QString ExportScreenTest::storeVariation(const LibVellox::SynchronizingScene &variation, const QString &name)
{
    const std::shared_ptr<LMCaseFile> &caseFile = openCase->caseFile;
    const QString id = caseFile->addScene(variation, name);
    QFuture<bool> saved = caseFile->save(true);
    EXPECT_TRUE(lmtest::waitFor([&] { return saved.isFinished(); }, 30000));
    EXPECT_TRUE(saved.isFinished() && saved.result());
    return id;
}

void ExportScreenTest::showScreen()
{
    // The item starts with an empty scene of its own in panel 0.
    const std::shared_ptr<LibVellox::Scene> itemsOwn = panelScene(0);
    exporter->setRenderItem(QVariant::fromValue<QObject *>(item));
    exporter->initSceneContent();
    exporter->viewDidAppear();
    item->setBufferScalingFactor(1.0f);
    exporter->setLayoutSingle();
    ASSERT_TRUE(renderUntil([&] { return panelScene(0) && panelScene(0) != itemsOwn; }));
}

bool ExportScreenTest::renderUntil(const std::function<bool()> &condition)
{
    // The condition is tested before each frame, so one that already holds renders nothing; at
    // most 400 frames are drawn.
    for (int attempt = 0; attempt < 400 && !condition(); ++attempt) {
        item->requestVelloxFrame();
        grab();
        QCoreApplication::processEvents();
    }
    // Asked once more so that the last frame's effect counts; the condition must therefore bear
    // repeated calls.
    return condition();
}

void ExportScreenTest::switchLayout(void (LMExportViewController::*slot)())
{
    // Holding the old scene keeps its address from being reused, so the pointer comparison below
    // is reliable.
    const std::shared_ptr<LibVellox::Scene> firstScene = panelScene(0);
    QSignalSpy completed(exporter.get(), &LMExportViewController::layoutChanged);
    (exporter.get()->*slot)();
    // The slot may emit before it returns, and wait() only notices later emissions, hence the size
    // check first.
    ASSERT_TRUE(completed.size() > 0 || completed.wait(30000));
    // The horizontal split reloads panel 0's variation after it has completed.
    if (slot == &LMExportViewController::setLayoutHSplit) {
        ASSERT_TRUE(renderUntil([&] { return panelScene(0) != firstScene; }));
    }
}

std::shared_ptr<LibVellox::RenderPanel> ExportScreenTest::panel(unsigned index) const
{
    // An index past the last panel yields null, which panelScene passes on.
    const std::shared_ptr<LibVellox::DrawContext> context = item->viewDrawContext();
    return index < context->renderPanelCount() ? context->renderPanelAt(index) : nullptr;
}

std::shared_ptr<LibVellox::Scene> ExportScreenTest::panelScene(unsigned index) const
{
    const std::shared_ptr<LibVellox::RenderPanel> shown = panel(index);
    return shown ? shown->scene.sharedScene() : nullptr;
}

} // namespace ScreenTest
