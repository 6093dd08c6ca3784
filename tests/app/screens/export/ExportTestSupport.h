#pragma once

#include "ScreenTestSupport.h"
#include "screens/export/LMExportViewController.h"

#include <QSignalSpy>

#include <functional>
#include <memory>

namespace ScreenTest {

struct PanelDisplay;

// The export controller with the members a test reaches.
class TestExportController : public LMExportViewController
{
    Q_OBJECT
public:
    using LMExportViewController::loadInitialScene;
    using LMExportViewController::preparePanelScene;
    using LMExportViewController::viewSyncTasksStarted;
    using LMExportViewController::waitForViewSyncTasks;
};

// The export page's controller bound as the page binds it, on a case whose first variation is stored.
class ExportScreenTest : public ScreenViewTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the scene as a variation of the open case and saves the case; the new variation's id.
    QString storeVariation(const LibVellox::SynchronizingScene &variation, const QString &name);
    // The page's start: render item, initSceneContent, viewDidAppear, buffer factor 1, "Single"; waits until
    // panel 0 shows the case's scene.
    void showScreen();
    // Renders frames until the condition holds; false when it never did.
    bool renderUntil(const std::function<bool()> &condition);
    // Switches the layout with the slot and waits for its completion (layoutChanged).
    void switchLayout(void (LMExportViewController::*slot)());
    std::shared_ptr<LibVellox::RenderPanel> panel(unsigned index) const;
    std::shared_ptr<LibVellox::Scene> panelScene(unsigned index) const;
    // What the panel's design shows (LMExportViewControllerTest.cpp).
    PanelDisplay displayOf(unsigned panelIndex) const;

    std::unique_ptr<TestExportController> exporter;
    QString variationId;
};

} // namespace ScreenTest
