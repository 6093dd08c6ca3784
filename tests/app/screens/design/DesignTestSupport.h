#pragma once

#include "../base/ScreenTestSupport.h"
#include "EventLoopWait.h"

#include "case/FaceData.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "scene/SynchronizingScene.h"
#include "screens/design/LMDesignController.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <memory>

class QMixpanel;
class VelloxItem;

namespace LibVellox {
class DesignLayer;
class Stroke;
} // namespace LibVellox

// Waits until the condition holds; a gtest failure (not a Qt Test one, which would only end the body
// silently) when it never does.
#define WAIT_FOR(condition) ASSERT_TRUE(lmtest::waitFor([&] { return bool(condition); }, 20000)) << #condition

namespace DesignTest {

// The log category of the program's own messages.
inline const QString lmx = QStringLiteral("lmx");

// The process-wide analytics client while it lives; it keeps every event it was given.
class RecordedAnalytics
{
public:
    RecordedAnalytics();
    ~RecordedAnalytics();
    RecordedAnalytics(const RecordedAnalytics &) = delete;
    RecordedAnalytics &operator=(const RecordedAnalytics &) = delete;

    // The properties of every event of that name, in the order recorded.
    QList<QVariantMap> events(const QString &name) const;
    // The names of the events recorded among `names`, in the order recorded.
    QStringList namesAmong(const QStringList &names) const;
    void clear();

private:
    std::unique_ptr<QMixpanel> m_client;
};

// A face landmark feature of the type with the points, in order.
FaceData::Feature faceFeature(int type, const QList<QPoint> &points);

// The strokes of the active design layer of the scene the item shows.
QList<std::shared_ptr<LibVellox::Stroke>> strokesShownIn(VelloxItem *item);
// One undoable edit of the scene the item shows: a closed stroke added to its active design layer.
void addStrokeToShownDesign(VelloxItem *item);
// The same, as one undoable step, in any scene.
void addStrokeTo(const LibVellox::SynchronizingScene &design);

// The design controller with the internals a test reaches.
class TestDesignController : public LMDesignController
{
    Q_OBJECT
public:
    using LMDesignController::applyCarriedLipPath;
    using LMDesignController::createFirstScene;
    using LMDesignController::finishSceneLoad;
    using LMDesignController::forceSave;
    using LMDesignController::loadSceneContent;
    using LMDesignController::makeNewScene;
    using LMDesignController::queueToothTextureRefit;
    using LMDesignController::saveCurrentScene;
    using LMDesignController::showScene;

    int loadsInFlight() const { return designContext().sceneLoadsInFlight; }
    void countLoad() { ++designContext().sceneLoadsInFlight; }
    void setCarriedLipPath(const LibVellox::Path<Vector2> &path) { designContext().carriedLipPath = path; }
    const LibVellox::Path<Vector2> &carriedLipPath() const { return designContext().carriedLipPath; }
    void setRemoteReloadInProgress(bool running) { designContext().remoteReloadInProgress = running; }
    // Variations and remote changes.
    void switchToVariation(const QString &sceneId, bool remote) { variations().switchToVariation(sceneId, remote); }
    bool remoteReloadInProgress() const { return designContext().remoteReloadInProgress; }
    bool remoteVariationsChangePending() { return variations().remoteVariationsChangePending(); }
};

// The application's document controller, recording the openings it abandoned because a design could not
// be read.
class RecordingDocumentController : public LMCaseDocumentController
{
    Q_OBJECT
public:
    RecordingDocumentController()
    {
        connect(this, &LMCaseDocumentController::sceneDeserializeFailed, this,
            [this](const QString &errorMessage) { abortedOpenings << errorMessage; });
    }

    QStringList abortedOpenings;
};

// The application controller with its signal that the application goes to the background.
class BackgroundingHost : public ScreenTest::TestScreenHost
{
    Q_OBJECT
signals:
    void applicationEnteringBackground();
};

// The local case folder whose scene writes wait, once held, until the test lets them go: a slow disk.
class HeldWritesProvider : public LMLocalFileCaseDataProvider
{
public:
    using LMLocalFileCaseDataProvider::LMLocalFileCaseDataProvider;

    QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &data) override;
    // Scene writes from now on wait for release().
    void hold() { m_holding = true; }
    // Writes the waiting scenes and stops holding.
    void release();
    // The scene writes held back.
    int heldWrites() const { return int(m_waiting.size()); }

private:
    struct Waiting
    {
        QUuid sceneId;
        QByteArray data;
        std::shared_ptr<QPromise<void>> done;
    };
    bool m_holding = false;
    QList<Waiting> m_waiting;
};

// A design screen in the suite's view, bound to an open case without designs as the editor page binds
// it (application controller and render item set, nothing shown yet).
class DesignViewTest : public ScreenTest::ScreenViewTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The case folder of the open case.
    QString caseFolder() const;
    // The page's first appearance: viewWillAppear, initSceneContent, viewDidAppear; the first design is
    // then made and shown (its teeth still hidden).
    void openDesignScreen();
    // Waits until the case has no save running.
    void waitForSaves() const;
    // The shown scene's active design layer and the strokes in it.
    std::shared_ptr<LibVellox::DesignLayer> shownDesignLayer() const;
    QList<std::shared_ptr<LibVellox::Stroke>> shownStrokes() const;
    // One undoable edit of the shown scene: a closed stroke added to the design layer.
    void editShownScene();
    // The page's way of switching the simulation on: the simulation tool chosen, then the switch.
    void switchSimulationOn();
    // The number of strokes in the design layer of a scene as the case stores it.
    int storedStrokeCount(const QString &sceneId) const;

    std::unique_ptr<TestDesignController> design;
    RecordingDocumentController *documents = nullptr; // the host's
    BackgroundingHost appHost;
};

} // namespace DesignTest
