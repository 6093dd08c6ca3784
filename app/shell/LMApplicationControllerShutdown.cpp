// The ordered shutdown. shutdown() stops the gallery's cloud updates, hands the scene on show to its case,
// starts the final save, tells QML and the background helpers to stop and writes the analytics queue;
// finishShutdown(), when the save is done or its watchdog fires, tears down the cloud gallery, lets the
// cloud database push its last writes and stop within its own watchdog, and emits shutdownComplete.

#include "shell/LMApplicationController.h"

#include "cloud/FbBridge.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/LMShutdownState.h"
#include "platform/QMixpanel.h"
#include "screens/base/LMViewControllerBase.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QThread>
#include <QWindow>

namespace {

// A window that keeps the application running while it is open: visible, not a transient of another
// window, and an ordinary window rather than a popup, tool window, tooltip or splash screen.
bool keepsApplicationOpen(const QWindow *window)
{
    if (!window->isVisible() || window->transientParent())
        return false;
    switch (window->type()) {
    case Qt::Popup:
    case Qt::Tool:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return false;
    default:
        return true;
    }
}

} // namespace

void LMApplicationController::setShutdownWatchdogIntervals(int finalSaveMs, int cloudMs)
{
    m_finalSaveWatchdogMs = finalSaveMs;
    m_cloudWatchdogMs = cloudMs;
}

void LMApplicationController::closeMainWindow()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_shutdownStarted)
        return;
    if (m_window && m_window->isVisible())
        m_window->close();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window != m_window && window->isVisible())
            window->close();
    }
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (keepsApplicationOpen(window))
            return; // it refused to close: the application goes on
    }
    shutdown();
}

void LMApplicationController::shutdown()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_shutdownStarted)
        return;
    m_shutdownStarted = true;
    LMShutdownState::flag().store(true);
    qCDebug(lmxLoggingCategory) << "Application shutdown started";

    if (m_documentController && m_documentController->galleryModel())
        m_documentController->galleryModel()->stopCloudUpdates();
    flushShownScene();
    const QFuture<void> saved = startFinalSave();
    emit applicationShuttingDown();
    if (m_documentController)
        m_documentController->stopBackgroundWork();
    // No sign-in change reaches the controller from here on.
    if (m_auth) {
        m_auth->RemoveAuthStateListener(this);
        m_auth = nullptr;
    }
    saveAnalyticsCache();

    if (saved.isFinished())
        QTimer::singleShot(0, Qt::PreciseTimer, this, &LMApplicationController::finishShutdown);
    else
        lmBindContinuation(this, saved, [this] { finishShutdown(); });
    QTimer::singleShot(m_finalSaveWatchdogMs, Qt::CoarseTimer, this, &LMApplicationController::finishShutdown);
}

QFuture<void> LMApplicationController::startFinalSave()
{
    return m_documentController ? m_documentController->finalShutdownSave() : QtFuture::makeReadyFuture();
}

void LMApplicationController::finishShutdown()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_shutdownFinishing)
        return;
    m_shutdownFinishing = true;
    qCDebug(lmxLoggingCategory) << "Application shutdown finishing";

    if (m_documentController && m_documentController->galleryModel())
        m_documentController->galleryModel()->teardownCloudGallery();
    if (!m_firestore) {
        emitShutdownCompleteOnce();
        return;
    }
    firebase::firestore::Firestore *firestore = std::exchange(m_firestore, nullptr);
    // Terminate follows the wait whether the wait succeeded or failed; its own result is not looked at.
    const QFuture<FbResult<void>> terminated = lmBindContinuation(
        this, FbBridge::convert(firestore->WaitForPendingWrites(), this), [this, firestore](const FbResult<void> &) {
            return FbBridge::convert(firestore->Terminate(), this);
        }).unwrap();
    lmBindContinuation(this, terminated, [this](const FbResult<void> &) { emitShutdownCompleteOnce(); });
    QTimer::singleShot(m_cloudWatchdogMs, Qt::CoarseTimer, this, &LMApplicationController::emitShutdownCompleteOnce);
}

void LMApplicationController::emitShutdownCompleteOnce()
{
    if (m_shutdownCompleteEmitted)
        return;
    m_shutdownCompleteEmitted = true;
    emit shutdownComplete();
}

void LMApplicationController::flushShownScene()
{
    if (!m_window)
        return;
    // The page on show names its screen controller, which hands its scene to the open case.
    auto *controller = qobject_cast<LMViewControllerBase *>(m_window->property("currentController").value<QObject *>());
    if (!controller)
        return;
    qCDebug(lmxLoggingCategory) << "Flushing active scene to case before quit";
    controller->flushSceneToCase();
}

void LMApplicationController::saveAnalyticsCache()
{
    QMixpanel *client = sharedMixpanel();
    if (!client)
        return;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (path.isEmpty())
        return;
    // The queue files are named by the path followed directly by "events.qmp" and "profiles.qmp".
    if (!makePrivateFolder(path) || !client->save(path))
        qCDebug(lmxLoggingCategory).noquote() << "Error writing mixpanel cache to " + path;
}
