// The variations of a case on the design screen: new, copied, deleted, renamed and switched designs,
// and the changes another device makes to the shown design and to the variation list.
#include "screens/design/LMDesignController.h"

#include "case/LMCaseFile.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseDeviceContext.h"
#include "models/LMSnapshotListModel.h"
#include "platform/LMLogging.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxItem.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QThread>

#include <algorithm>
#include <exception>

using namespace LibVellox;

namespace {

void recordEvent(const QString &name)
{
    if (QMixpanel *client = sharedMixpanel())
        client->insertEvent(name);
}

// What a variation read delivered: a scene; nothing with no failure (the store holds no data for it, or
// the case went); or the text of a failure (the store could not be read).
struct VariationRead
{
    SynchronizingScene scene;
    QString failure;
};

VariationRead takeRead(const QFuture<SynchronizingScene> &future)
{
    VariationRead read;
    QFuture<SynchronizingScene> loaded = future;
    // A failed future counts as cancelled too: waiting on it brings its exception back.
    try {
        if (loaded.resultCount() > 0)
            read.scene = loaded.result();
        else
            loaded.waitForFinished();
    } catch (const std::exception &error) {
        read.failure = QString::fromUtf8(error.what());
    } catch (...) {
    }
    return read;
}

// Whether the scene has edits its undo history has not marked saved.
bool hasUnsavedEdits(const SynchronizingScene &scene)
{
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> shown = lock.scene();
    return shown && !shown->undoStack()->isClean();
}

// Reads a variation of the case and hands the outcome to done on the GUI thread, unless the controller
// is gone by then. The case is held until the read has ended.
void readVariation(QObject *context, const std::shared_ptr<LMCaseFile> &caseFile, const QString &sceneId,
    std::function<void(const VariationRead &, bool failed)> done)
{
    auto *watcher = new QFutureWatcher<SynchronizingScene>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, caseFile, done] {
        watcher->deleteLater();
        const VariationRead read = takeRead(watcher->future());
        const bool failed = !read.scene && !read.failure.isEmpty();
        done(read, failed);
    });
    watcher->setFuture(caseFile->getScene(sceneId));
}

} // namespace

void LMDesignController::switchToVariation(const QString &sceneId, bool remote)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (sceneId.isEmpty())
        return;
    ++m_sceneLoadsInFlight;
    // Saves and reads of overlapping switches may end in any order: only the last request shows its design.
    const quint64 request = ++m_showRequests;
    const QPointer<LMDesignController> self(this);
    const auto followUp = [this, sceneId, remote, request] {
        const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
        if (!caseFile || request != m_showRequests) {
            finishSceneLoad();
            return;
        }
        if (const std::shared_ptr<LipMaskTool> lipMask = LMScreenTools::lipMaskTool(toolManager())) {
            m_carriedLipPath = lipMask->currentMaskPath();
            m_carriedLipPath.markDirty();
        }
        saveDisplayState();
        const std::weak_ptr<LMCaseFile> weakCase = caseFile;
        readVariation(this, caseFile, sceneId,
            [this, sceneId, remote, weakCase, request](const VariationRead &read, bool failed) {
                const std::shared_ptr<LMCaseFile> loadedCase = weakCase.lock();
                if (request != m_showRequests) {
                    qCDebug(lmxLoggingCategory) << "Variation switch overtaken by a later one, not showing" << sceneId;
                } else if (read.scene) {
                    m_remoteSwitchInProgress = remote;
                    showScene(read.scene, sceneId);
                    m_remoteSwitchInProgress = false;
                    // The variation shown keeps its own simulation as it was stored with it, and while that
                    // shows, its outlines stay clear as they were when it was switched on.
                    restoreDisplayState(DisplayState::AllButTheDesignsOwn);
                    if (simulationLayerActive())
                        setDesignLayersActive(false);
                } else if (remote) {
                    qCWarning(lmxLoggingCategory) << "Remote variation load failed, staying on" << m_currentSceneId;
                } else if (failed) {
                    // A store that cannot be read now (offline, a failing disk) does not mean the variation is
                    // gone: it stays listed and the shown design stays.
                    qCCritical(lmxLoggingCategory) << "Variation load failed, not replacing it:" << read.failure;
                } else if (loadedCase) {
                    const QString error = loadedCase->lastSceneDeserializeError();
                    if (!error.isEmpty()) {
                        qCCritical(lmxLoggingCategory) << "TEMP: snapshot deserialize failed, not replacing scene";
                        abortOpenAfterSceneFailure(error);
                    } else {
                        // Stored without data: the variation is replaced by a new first design.
                        loadedCase->deleteScene(sceneId);
                        createFirstScene();
                        snapshotModel()->setCaseFile(loadedCase);
                    }
                }
                finishSceneLoad();
            });
    };
    // Following another device, a design left as it was read is not written back: the store holds it
    // already, and writing it again would race that device's own changes (a variation it deleted
    // meanwhile would come back as a conflict copy).
    if (remote && !hasUnsavedEdits(activePanelScene())) {
        followUp();
        return;
    }
    // A save that fails leaves the design where it is: the switch ends without loading anything.
    saveCurrentScene(followUp, [self] {
        if (self)
            self->finishSceneLoad();
    });
}

void LMDesignController::snapshotSelected(int index)
{
    switchToVariation(snapshotModel()->sceneIdAtIndex(index), false);
}

void LMDesignController::setCurrentVariation(int index)
{
    snapshotModel()->setCaseFile(activeCaseFile());
    clearSelection();
    setActiveToolByIndex(ToolManager::SelectToolIndex);
    snapshotSelected(index);
}

void LMDesignController::createNewSnapshot()
{
    if (m_readOnly)
        return;
    // The new design is shown, not a variation whose switch is still under way.
    ++m_showRequests;
    saveCurrentScene([this] {
        const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
        if (!caseFile)
            return;
        createFirstScene();
        snapshotModel()->setCaseFile(caseFile);
        caseFile->setCurrentVariationIndex(int(caseFile->sceneIds().size()) - 1);
        forceSave();
        recordEvent(QStringLiteral("Create New Design"));
    });
}

void LMDesignController::duplicateSnapshot(int index)
{
    if (m_readOnly)
        return;
    clearSelection();
    setActiveToolByIndex(ToolManager::SelectToolIndex);
    saveCurrentScene([this, index] {
        const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
        if (!caseFile)
            return;
        const QString sourceId = snapshotModel()->sceneIdAtIndex(index);
        const QString name = QStringLiteral(" %1").arg(snapshotModel()->rowCount() + 1);
        // A cancelled or failed duplication skips this: nothing is refreshed, saved or recorded.
        caseFile->duplicateScene(sourceId, name).then(this, [this](const QString &) {
            snapshotModel()->setCaseFile(activeCaseFile());
            forceSave();
            recordEvent(QStringLiteral("Duplicate Design"));
        });
    });
}

void LMDesignController::deleteSnapshot(int index)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (m_readOnly || !caseFile)
        return;
    if (index > 0 && index == caseFile->currentVariationIndex())
        caseFile->setCurrentVariationIndex(index - 1);
    caseFile->deleteScene(snapshotModel()->sceneIdAtIndex(index));
    if (caseFile->sceneIds().isEmpty())
        createFirstScene();
    snapshotModel()->setCaseFile(caseFile);
    recordEvent(QStringLiteral("Delete Variation"));
}

void LMDesignController::deleteVariation(int index)
{
    if (m_readOnly)
        return;
    setActiveToolByIndex(ToolManager::SelectToolIndex);
    m_currentSceneId.clear();
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    if (index > 0 && index == caseFile->currentVariationIndex())
        caseFile->setCurrentVariationIndex(index - 1);
    caseFile->deleteScene(snapshotModel()->sceneIdAtIndex(index));
    snapshotModel()->setCaseFile(caseFile);
    if (caseFile->sceneIds().isEmpty()) {
        caseFile->setCurrentVariationIndex(0);
        createFirstScene();
    }
    const int count = int(caseFile->sceneIds().size());
    setCurrentVariation(std::min(index, count - 1));
}

void LMDesignController::renameSnapshot(int index, QVariant newName)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (m_readOnly || !caseFile)
        return;
    const QString sceneId = snapshotModel()->sceneIdAtIndex(index);
    caseFile->renameScene(sceneId, newName.toString());
    if (sceneId == m_currentSceneId)
        m_shownSceneName = newName.toString();
    caseFile->save(false);
}

void LMDesignController::followCaseChanges(const std::shared_ptr<LMCaseFile> &caseFile)
{
    connect(caseFile.get(), &LMCaseFile::remoteSceneUpdated, this, &LMDesignController::onRemoteSceneUpdated,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::remoteVariationsChanged, this, &LMDesignController::onRemoteVariationsChanged,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::variationVersionKept, this, &LMDesignController::onVariationVersionKept,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::photoKeptAsCopy, this, &LMDesignController::onPhotoKeptAsCopy,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::variationRenameLost, this, &LMDesignController::onVariationRenameLost,
        Qt::UniqueConnection);
}

void LMDesignController::setSyncNotice(const QString &notice)
{
    if (m_syncNotice == notice)
        return;
    m_syncNotice = notice;
    emit syncNoticeChanged();
}

void LMDesignController::dismissSyncNotice()
{
    setSyncNotice(QString());
}

void LMDesignController::onVariationVersionKept(
    QString sceneId, QString copyId, QString copyName, bool ownEditMoved)
{
    Q_UNUSED(copyId)
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    const int index = caseFile ? int(caseFile->sceneIds().indexOf(sceneId)) : -1;
    const QString name = index >= 0 ? caseFile->sceneNames().at(index) : copyName;
    setSyncNotice(ownEditMoved
            ? tr("\u201C%1\u201D was changed on another device while your changes waited to be sent. Yours are "
                 "kept as \u201C%2\u201D.")
                  .arg(name, copyName)
            : tr("Another device changed \u201C%1\u201D at the same time. Your changes stay here; its version is "
                 "kept as \u201C%2\u201D.")
                  .arg(name, copyName));
}

void LMDesignController::onPhotoKeptAsCopy(int slotTag, int copyTag, QString copyName)
{
    Q_UNUSED(slotTag)
    Q_UNUSED(copyTag)
    setSyncNotice(tr("Another device replaced a photo of this case at the same time. Yours is kept as "
                     "\u201C%1\u201D.")
                      .arg(copyName));
}

void LMDesignController::onVariationRenameLost(QString sceneId, QString name)
{
    Q_UNUSED(sceneId)
    setSyncNotice(tr("\u201C%1\u201D was deleted on another device; its new name was not kept.").arg(name));
}

bool LMDesignController::keepEditsOfDeletedVariation(const std::shared_ptr<LMCaseFile> &caseFile)
{
    const SynchronizingScene shown = activePanelScene();
    if (m_currentSceneId.isEmpty() || caseFile->sceneIds().contains(m_currentSceneId) || !hasUnsavedEdits(shown))
        return false;
    const QString name = FirebaseCaseDataProvider::conflictCopyName(
        m_shownSceneName, FirebaseDeviceContext::current().deviceName, QDateTime::currentDateTime());
    qCWarning(lmxLoggingCategory) << "The shown design was deleted on another device; its unsaved edits are kept as"
                                  << name;
    const QString kept = caseFile->addScene(shown, name);
    setSyncNotice(tr("\u201C%1\u201D was deleted on another device. Your changes are kept as \u201C%2\u201D.")
                      .arg(m_shownSceneName, name));
    m_currentSceneId = kept;
    snapshotModel()->setCaseFile(caseFile);
    caseFile->setCurrentVariationIndex(int(caseFile->sceneIds().indexOf(kept)));
    caseFile->startWatchingScene(kept);
    caseFile->setActiveSceneId(kept);
    caseFile->save(false);
    return true;
}

void LMDesignController::onRemoteSceneUpdated(QString sceneId)
{
    if (sceneId != m_currentSceneId || m_remoteReloadInProgress)
        return;
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    if (!m_readOnly && hasUnsavedEdits(activePanelScene())) {
        // The edits on screen are never thrown away: they are saved over the other device's version,
        // which the store keeps beside them.
        qCDebug(lmxLoggingCategory) << "Remote scene changed while edited here, saving the edits over it" << sceneId;
        saveCurrentScene({});
        return;
    }
    qCDebug(lmxLoggingCategory) << "Remote scene changed, reloading" << sceneId;
    m_remoteReloadInProgress = true;
    saveDisplayState();
    // Not counted as a scene load: a remote variation change meanwhile waits for its end instead.
    readVariation(this, caseFile, sceneId, [this, sceneId](const VariationRead &read, bool) {
        if (sceneId == m_currentSceneId && read.scene && hasUnsavedEdits(activePanelScene())) {
            // Edited while the other version was read: the edits stay, and are saved over it.
            m_remoteReloadInProgress = false;
            saveCurrentScene({});
        } else if (sceneId == m_currentSceneId && read.scene) {
            showScene(read.scene, sceneId);
            restoreDisplayState();
            m_remoteReloadInProgress = false;
        } else {
            // A scene that arrives after the user switched to another variation is dropped.
            m_remoteReloadInProgress = false;
            if (!read.scene)
                qCCritical(lmxLoggingCategory) << "Remote scene reload failed for" << sceneId;
        }
        if (m_sceneLoadsInFlight <= 0)
            runPendingRemoteVariationsChange();
    });
}

void LMDesignController::onRemoteVariationsChanged()
{
    if (!m_viewActive || !velloxItem())
        return;
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    if (m_sceneLoadsInFlight > 0 || m_remoteReloadInProgress || isLayerSetupActive()) {
        m_pendingRemoteVariationsChange = true;
        return;
    }
    if (keepEditsOfDeletedVariation(caseFile))
        return;
    snapshotModel()->setCaseFile(caseFile);
    const QStringList sceneIds = caseFile->sceneIds();
    if (sceneIds.isEmpty())
        return;
    QString target;
    if (sceneIds.contains(caseFile->activeSceneId()))
        target = caseFile->activeSceneId();
    else if (sceneIds.contains(m_currentSceneId))
        target = m_currentSceneId;
    else
        target = sceneIds.at(std::max(0, std::min(caseFile->currentVariationIndex(), int(sceneIds.size()) - 1)));
    if (target == m_currentSceneId) {
        caseFile->setCurrentVariationIndex(int(sceneIds.indexOf(target)));
        return;
    }
    qCDebug(lmxLoggingCategory) << "Remote variation change, switching to" << target;
    clearSelection();
    setActiveToolByIndex(ToolManager::SelectToolIndex);
    switchToVariation(target, true);
}

void LMDesignController::onLayerSetupActiveChanged()
{
    if (m_sceneLoadsInFlight <= 0)
        runPendingRemoteVariationsChange();
}

void LMDesignController::runPendingRemoteVariationsChange()
{
    if (!m_pendingRemoteVariationsChange || m_remoteReloadInProgress || isLayerSetupActive())
        return;
    m_pendingRemoteVariationsChange = false;
    onRemoteVariationsChanged();
}
