#include "screens/design/variations/LMDesignVariations.h"

#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"

#include "case/LMCaseFile.h"
#include "case/VariationTitle.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseDeviceContext.h"
#include "models/LMSnapshotListModel.h"
#include "platform/LMLogging.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxItem.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/AbstractTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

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

// Where a scene's history stood: its step count and the step there (an undo followed by a new edit comes
// back to the same count with another step), and its revision (an open step grows in place).
struct HistoryMark
{
    std::weak_ptr<Scene> scene;
    int index = -1;
    std::weak_ptr<UndoCommand> step;
    std::uint64_t revision = 0;
};

HistoryMark historyMarkOf(const SynchronizingScene &scene)
{
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> shown = lock.scene();
    if (!shown)
        return {};
    return { shown, shown->undoStack()->index(), shown->undoStack()->currentCommand(), shown->undoStack()->revision() };
}

// Whether the scene was edited (or undone) since the mark was taken of it.
bool editedSince(const SynchronizingScene &scene, const HistoryMark &mark)
{
    const HistoryMark now = historyMarkOf(scene);
    return now.scene.lock() == mark.scene.lock() && now.scene.lock()
        && (now.index != mark.index || now.step.lock() != mark.step.lock() || now.revision != mark.revision);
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

LMDesignVariations::LMDesignVariations(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

LMDesignVariations::~LMDesignVariations() = default;

LMDesignVariations::Removal LMDesignVariations::removalOf(int row, int count)
{
    if (row < 0 || row >= count)
        return {};
    if (row > 0)
        return { true, row - 1, -1 };
    return { true, -1, 0 };
}

int LMDesignVariations::shownVariationRow() const
{
    return m_context.currentSceneId.isEmpty() ? -1 : m_context.snapshots()->findScene(m_context.currentSceneId);
}

void LMDesignVariations::addVariation()
{
    if (!m_context.readOnly && hasRoomForVariation(m_context.snapshots()->rowCount()))
        m_design.createNewSnapshot();
}

void LMDesignVariations::duplicateVariation(int row)
{
    if (!m_context.readOnly && hasRoomForVariation(m_context.snapshots()->rowCount()))
        m_design.duplicateSnapshot(row);
}

void LMDesignVariations::renameVariation(int row, const QString &typed)
{
    const QString name = variationName(typed);
    if (m_context.readOnly || name.isEmpty())
        return;
    m_design.renameSnapshot(row, name);
    // The list copies the case's names: it reads them again.
    m_context.snapshots()->reset();
}

void LMDesignVariations::removeVariation(int row)
{
    const Removal removal = removalOf(row, m_context.snapshots()->rowCount());
    if (m_context.readOnly || !removal.deletes)
        return;
    if (removal.showBefore >= 0)
        m_design.snapshotSelected(removal.showBefore);
    m_design.deleteSnapshot(row);
    if (removal.showAfter >= 0)
        m_design.snapshotSelected(removal.showAfter);
}

bool LMDesignVariations::showVariation(int row)
{
    // While a switch runs, the row shown is not the one the page is heading for (a delete switches to the
    // design before the deleted one): a click on it then still wins over that switch.
    if (row < 0 || row >= m_context.snapshots()->rowCount()
        || (row == shownVariationRow() && m_context.sceneLoadsInFlight <= 0))
        return false;
    m_design.setCurrentVariation(row);
    return true;
}

void LMDesignVariations::switchToVariation(const QString &sceneId, bool remote)
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    if (sceneId.isEmpty())
        return;
    ++m_context.sceneLoadsInFlight;
    // Saves and reads of overlapping switches may end in any order: only the last request shows its design.
    const quint64 request = ++m_showRequests;
    const QPointer<LMDesignVariations> self(this);
    const auto followUp = [this, sceneId, remote, request] {
        const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
        if (!caseFile || request != m_showRequests) {
            m_context.finishSceneLoad();
            return;
        }
        m_context.saveDisplayState();
        const std::weak_ptr<LMCaseFile> weakCase = caseFile;
        const HistoryMark beforeRead = historyMarkOf(m_context.shownScene());
        readVariation(this, caseFile, sceneId,
            [this, sceneId, remote, weakCase, request, beforeRead](const VariationRead &read, bool failed) {
                const std::shared_ptr<LMCaseFile> loadedCase = weakCase.lock();
                if (request != m_showRequests) {
                    qCDebug(lmxLoggingCategory) << "Variation switch overtaken by a later one, not showing" << sceneId;
                } else if (read.scene && remote && gestureOpen()) {
                    // A gesture begun while the design was read: the other device's change is shown once it
                    // has ended (the shown design on its new photo, or the variation chosen there).
                    qCDebug(lmxLoggingCategory) << "Remote switch met a gesture, waiting for its end" << sceneId;
                    if (sceneId == m_context.currentSceneId)
                        m_heldPhotoTag = std::max(m_heldPhotoTag, 0);
                    else
                        m_pendingRemoteVariationsChange = true;
                } else if (read.scene) {
                    // The shown design read again (to show it on a photo replaced elsewhere) and edited
                    // while it was read: the copy read lacks those edits.
                    const bool editedWhileReadAgain = sceneId == m_context.currentSceneId
                        && editedSince(m_context.shownScene(), beforeRead) && hasUnsavedEdits(m_context.shownScene());
                    // The design leaving the screen as it is now, edits made during the read included.
                    const bool handedOver = handOverLeavingDesign(remote) && loadedCase;
                    if (handedOver)
                        loadedCase->save(false);
                    if (handedOver && editedWhileReadAgain) {
                        // Those edits were just stored: the design is read once more rather than the older
                        // copy shown over them.
                        qCDebug(lmxLoggingCategory) << "The design was edited while it was read again, reading it anew"
                                                    << sceneId;
                        switchToVariation(sceneId, remote);
                        m_context.finishSceneLoad();
                        return;
                    }
                    // The lips belong to the photo: an outline drawn on a design shown in this session
                    // goes on to every design shown after it. An outline a design was only opened with
                    // goes nowhere: it may be older than the next design's (a kill before the outline
                    // carried to it was written), and would replace a newer one.
                    const Path<Vector2> leaving = LMDesignContext::lipOutlineOf(m_context.shownScene());
                    if (!(leaving == m_context.shownLipPath))
                        m_drawnLipPath = leaving;
                    m_context.carriedLipPath = m_drawnLipPath;
                    m_context.carriedLipPath.markDirty();
                    m_context.remoteSwitchInProgress = remote;
                    m_context.showScene(read.scene, sceneId);
                    m_context.remoteSwitchInProgress = false;
                    // The variation shown keeps its own simulation as it was stored with it, and while that
                    // shows, its outlines stay clear as they were when it was switched on. One followed from
                    // another computer keeps the guide's lock it was saved with there.
                    m_context.restoreDisplayState(LMDesignContext::DisplayState::AllButTheDesignsOwn,
                        remote ? LMDesignContext::GuideLock::AsRead : LMDesignContext::GuideLock::Restored);
                    if (m_design.simulationLayerActive())
                        m_design.setDesignLayersActive(false);
                } else if (remote) {
                    qCWarning(lmxLoggingCategory)
                        << "Remote variation load failed, staying on" << m_context.currentSceneId;
                } else if (failed) {
                    // A store that cannot be read now (offline, a failing disk) does not mean the variation is
                    // gone: it stays listed and the shown design stays.
                    qCCritical(lmxLoggingCategory) << "Variation load failed, not replacing it:" << read.failure;
                } else if (loadedCase) {
                    const QString error = loadedCase->lastSceneDeserializeError();
                    if (!error.isEmpty()) {
                        qCCritical(lmxLoggingCategory) << "TEMP: snapshot deserialize failed, not replacing scene";
                        m_context.abortOpenAfterSceneFailure(error);
                    } else {
                        // Stored without data: the variation is replaced by a new first design.
                        loadedCase->deleteScene(sceneId);
                        m_context.createFirstScene();
                        m_context.snapshots()->setCaseFile(loadedCase);
                    }
                }
                m_context.finishSceneLoad();
            });
    };
    // Following another device, a design left as it was read is not written back: the store holds it
    // already, and writing it again would race that device's own changes (a variation it deleted
    // meanwhile would come back as a conflict copy).
    if (remote && !hasUnsavedEdits(m_context.shownScene())) {
        followUp();
        return;
    }
    // A save that fails leaves the design where it is: the switch ends without loading anything.
    m_context.saveCurrentScene(followUp, [self] {
        if (self)
            self->m_context.finishSceneLoad();
    });
}

bool LMDesignVariations::handOverLeavingDesign(bool remote)
{
    // A switch saves the shown design when it starts; edits made after that, while the other design was
    // being read, belong to the design they were made on. Following another device, a design left as it
    // was read is not written back.
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (m_context.readOnly || m_context.remoteReloadInProgress || !caseFile || m_context.currentSceneId.isEmpty()
        || caseFile->indexOfScene(m_context.currentSceneId) < 0
        || (remote && !hasUnsavedEdits(m_context.shownScene())))
        return false;
    return caseFile->setScene(m_context.shownScene(), m_context.currentSceneId);
}

void LMDesignVariations::snapshotSelected(int index)
{
    switchToVariation(m_context.snapshots()->sceneIdAtIndex(index), false);
}

void LMDesignVariations::setCurrentVariation(int index)
{
    m_context.snapshots()->setCaseFile(m_context.caseFile());
    m_design.clearSelection();
    m_design.setActiveToolByIndex(ToolManager::SelectToolIndex);
    m_design.snapshotSelected(index);
}

void LMDesignVariations::createNewSnapshot()
{
    if (m_context.readOnly)
        return;
    // The new design is shown, not a variation whose switch is still under way.
    ++m_showRequests;
    m_context.saveCurrentScene([this] {
        const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
        if (!caseFile)
            return;
        // Written by the save below, before the list that names the new design: a save begun here would
        // write that list before the new design itself.
        handOverLeavingDesign(false);
        m_context.createFirstScene();
        m_context.snapshots()->setCaseFile(caseFile);
        caseFile->setCurrentVariationIndex(int(caseFile->sceneIds().size()) - 1);
        m_context.forceSave();
        recordEvent(QStringLiteral("Create New Design"));
    });
}

void LMDesignVariations::duplicateSnapshot(int index)
{
    if (m_context.readOnly)
        return;
    m_design.clearSelection();
    m_design.setActiveToolByIndex(ToolManager::SelectToolIndex);
    m_context.saveCurrentScene([this, index] {
        const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
        if (!caseFile)
            return;
        const QString sourceId = m_context.snapshots()->sceneIdAtIndex(index);
        const QString name = QStringLiteral(" %1").arg(m_context.snapshots()->rowCount() + 1);
        // A cancelled or failed duplication skips this: nothing is refreshed, saved or recorded.
        caseFile->duplicateScene(sourceId, name).then(this, [this](const QString &) {
            m_context.snapshots()->setCaseFile(m_context.caseFile());
            m_context.forceSave();
            recordEvent(QStringLiteral("Duplicate Design"));
        });
    });
}

void LMDesignVariations::deleteSnapshot(int index)
{
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (m_context.readOnly || !caseFile)
        return;
    if (index > 0 && index == caseFile->currentVariationIndex())
        caseFile->setCurrentVariationIndex(index - 1);
    caseFile->deleteScene(m_context.snapshots()->sceneIdAtIndex(index));
    if (caseFile->sceneIds().isEmpty())
        m_context.createFirstScene();
    m_context.snapshots()->setCaseFile(caseFile);
    recordEvent(QStringLiteral("Delete Variation"));
}

void LMDesignVariations::deleteVariation(int index)
{
    if (m_context.readOnly)
        return;
    m_design.setActiveToolByIndex(ToolManager::SelectToolIndex);
    m_context.currentSceneId.clear();
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (!caseFile)
        return;
    if (index > 0 && index == caseFile->currentVariationIndex())
        caseFile->setCurrentVariationIndex(index - 1);
    caseFile->deleteScene(m_context.snapshots()->sceneIdAtIndex(index));
    m_context.snapshots()->setCaseFile(caseFile);
    if (caseFile->sceneIds().isEmpty()) {
        caseFile->setCurrentVariationIndex(0);
        m_context.createFirstScene();
    }
    const int count = int(caseFile->sceneIds().size());
    m_design.setCurrentVariation(std::min(index, count - 1));
}

void LMDesignVariations::setShownSceneName(const QString &name, int index)
{
    m_shownSceneName = variationTitle(name, index);
}

void LMDesignVariations::renameSnapshot(int index, const QVariant &newName)
{
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (m_context.readOnly || !caseFile)
        return;
    const QString sceneId = m_context.snapshots()->sceneIdAtIndex(index);
    caseFile->renameScene(sceneId, newName.toString());
    if (sceneId == m_context.currentSceneId)
        setShownSceneName(newName.toString(), index);
    caseFile->save(false);
}

void LMDesignVariations::followCaseChanges(const std::shared_ptr<LMCaseFile> &caseFile)
{
    connect(caseFile.get(), &LMCaseFile::remoteSceneUpdated, this, &LMDesignVariations::onRemoteSceneUpdated,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::remoteVariationsChanged, this, &LMDesignVariations::onRemoteVariationsChanged,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::photoReplacedElsewhere, this, &LMDesignVariations::onPhotoReplacedElsewhere,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::variationVersionKept, this, &LMDesignVariations::onVariationVersionKept,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::photoKeptAsCopy, this, &LMDesignVariations::onPhotoKeptAsCopy,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::variationRenameLost, this, &LMDesignVariations::onVariationRenameLost,
        Qt::UniqueConnection);
    connect(caseFile.get(), &LMCaseFile::variationTooLargeForCloud, this,
        &LMDesignVariations::onVariationTooLargeForCloud, Qt::UniqueConnection);
}

void LMDesignVariations::setSyncNotice(const QString &notice)
{
    if (m_syncNotice == notice)
        return;
    m_syncNotice = notice;
    emit m_design.syncNoticeChanged();
}

void LMDesignVariations::dismissSyncNotice()
{
    setSyncNotice(QString());
}

void LMDesignVariations::onVariationVersionKept(QString sceneId, QString copyId, QString copyName, bool ownEditMoved)
{
    Q_UNUSED(copyId)
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    const int index = caseFile ? int(caseFile->sceneIds().indexOf(sceneId)) : -1;
    // As the variation bar shows it ("Design 2" for a design left unnamed).
    const QString name = index >= 0 ? variationTitle(caseFile->sceneNames().at(index), index) : copyName;
    setSyncNotice(ownEditMoved
            ? QCoreApplication::translate("LMDesignController",
                "\u201C%1\u201D was changed on another device while your changes waited to be sent. Yours are "
                "kept as \u201C%2\u201D.")
                  .arg(name, copyName)
            : QCoreApplication::translate("LMDesignController",
                "Another device changed \u201C%1\u201D at the same time. Your changes stay here; its version is "
                "kept as \u201C%2\u201D.")
                  .arg(name, copyName));
}

void LMDesignVariations::onPhotoKeptAsCopy(int slotTag, int copyTag, QString copyName)
{
    Q_UNUSED(slotTag)
    Q_UNUSED(copyTag)
    setSyncNotice(QCoreApplication::translate("LMDesignController",
        "Another device replaced a photo of this case at the same time. Yours is kept as "
        "\u201C%1\u201D.")
                      .arg(copyName));
}

void LMDesignVariations::onVariationTooLargeForCloud(QString sceneId, qint64 bytes)
{
    Q_UNUSED(sceneId)
    setSyncNotice(QCoreApplication::translate("LMDesignController",
        "This design is too large for the cloud (%1 MB); it is kept on this computer only.")
                      .arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1));
}

void LMDesignVariations::onVariationRenameLost(QString sceneId, QString name)
{
    Q_UNUSED(sceneId)
    setSyncNotice(QCoreApplication::translate(
        "LMDesignController", "\u201C%1\u201D was deleted on another device; its new name was not kept.")
                      .arg(name));
}

bool LMDesignVariations::keepEditsOfDeletedVariation(const std::shared_ptr<LMCaseFile> &caseFile)
{
    const SynchronizingScene shown = m_context.shownScene();
    if (m_context.currentSceneId.isEmpty() || caseFile->sceneIds().contains(m_context.currentSceneId)
        || !hasUnsavedEdits(shown))
        return false;
    const QString name = FirebaseCaseDataProvider::conflictCopyName(
        m_shownSceneName, FirebaseDeviceContext::current().deviceName, QDateTime::currentDateTime());
    qCWarning(lmxLoggingCategory) << "The shown design was deleted on another device; its unsaved edits are kept as"
                                  << name;
    const QString kept = caseFile->addScene(shown, name);
    setSyncNotice(QCoreApplication::translate(
        "LMDesignController", "\u201C%1\u201D was deleted on another device. Your changes are kept as \u201C%2\u201D.")
                      .arg(m_shownSceneName, name));
    m_context.currentSceneId = kept;
    m_context.snapshots()->setCaseFile(caseFile);
    caseFile->setCurrentVariationIndex(int(caseFile->sceneIds().indexOf(kept)));
    caseFile->startWatchingScene(kept);
    caseFile->setActiveSceneId(kept);
    caseFile->save(false);
    return true;
}

void LMDesignVariations::onRemoteSceneUpdated(QString sceneId)
{
    if (sceneId != m_context.currentSceneId || m_context.remoteReloadInProgress)
        return;
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (!caseFile)
        return;
    if (gestureOpen()) {
        qCDebug(lmxLoggingCategory) << "Remote scene changed during a gesture, waiting for its end" << sceneId;
        m_heldSceneUpdate = sceneId;
        return;
    }
    if (!m_context.readOnly && hasUnsavedEdits(m_context.shownScene())) {
        // The edits on screen are never thrown away: they are saved over the other device's version,
        // which the store keeps beside them.
        qCDebug(lmxLoggingCategory) << "Remote scene changed while edited here, saving the edits over it" << sceneId;
        m_context.saveCurrentScene({});
        return;
    }
    qCDebug(lmxLoggingCategory) << "Remote scene changed, reloading" << sceneId;
    m_context.remoteReloadInProgress = true;
    m_context.saveDisplayState();
    // Not counted as a scene load: a remote variation change meanwhile waits for its end instead.
    readVariation(this, caseFile, sceneId, [this, sceneId](const VariationRead &read, bool) {
        if (sceneId == m_context.currentSceneId && read.scene && gestureOpen()) {
            // A gesture begun while the other version was read: that version is read again once it ends.
            m_context.remoteReloadInProgress = false;
            m_heldSceneUpdate = sceneId;
        } else if (sceneId == m_context.currentSceneId && read.scene && hasUnsavedEdits(m_context.shownScene())) {
            // Edited while the other version was read: the edits stay, and are saved over it.
            m_context.remoteReloadInProgress = false;
            m_context.saveCurrentScene({});
        } else if (sceneId == m_context.currentSceneId && read.scene) {
            m_context.showScene(read.scene, sceneId);
            // The guide's lock (accepted or not, "Lock Guides") is part of the design: the version read
            // keeps the one it was saved with on the other computer.
            m_context.restoreDisplayState(
                LMDesignContext::DisplayState::Everything, LMDesignContext::GuideLock::AsRead);
            m_context.remoteReloadInProgress = false;
        } else {
            // A scene that arrives after the user switched to another variation is dropped.
            m_context.remoteReloadInProgress = false;
            if (!read.scene)
                qCCritical(lmxLoggingCategory) << "Remote scene reload failed for" << sceneId;
        }
        if (m_context.sceneLoadsInFlight <= 0)
            runPendingRemoteVariationsChange();
    });
}

void LMDesignVariations::onPhotoReplacedElsewhere(int tag)
{
    // A load under way reads the photo files as they are now.
    if (!m_context.viewActive || !m_context.renderItem() || m_context.currentSceneId.isEmpty()
        || m_context.sceneLoadsInFlight > 0 || m_context.remoteReloadInProgress)
        return;
    if (gestureOpen()) {
        qCDebug(lmxLoggingCategory) << "Photo replaced on another device during a gesture, waiting for its end" << tag;
        m_heldPhotoTag = tag;
        return;
    }
    // The design is shown again on the new photo: its edits are saved first, and the view stays as it is.
    qCDebug(lmxLoggingCategory) << "Photo replaced on another device, showing the design on it" << tag;
    switchToVariation(m_context.currentSceneId, true);
}

void LMDesignVariations::onRemoteVariationsChanged()
{
    if (!m_context.viewActive || !m_context.renderItem())
        return;
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (!caseFile)
        return;
    if (m_context.sceneLoadsInFlight > 0 || m_context.remoteReloadInProgress || m_design.isLayerSetupActive()
        || gestureOpen()) {
        m_pendingRemoteVariationsChange = true;
        return;
    }
    if (keepEditsOfDeletedVariation(caseFile))
        return;
    m_context.snapshots()->setCaseFile(caseFile);
    const QStringList sceneIds = caseFile->sceneIds();
    if (sceneIds.isEmpty())
        return;
    QString target;
    if (sceneIds.contains(caseFile->activeSceneId()))
        target = caseFile->activeSceneId();
    else if (sceneIds.contains(m_context.currentSceneId))
        target = m_context.currentSceneId;
    else
        target = sceneIds.at(std::max(0, std::min(caseFile->currentVariationIndex(), int(sceneIds.size()) - 1)));
    if (target == m_context.currentSceneId) {
        caseFile->setCurrentVariationIndex(int(sceneIds.indexOf(target)));
        return;
    }
    qCDebug(lmxLoggingCategory) << "Remote variation change, switching to" << target;
    m_design.clearSelection();
    m_design.setActiveToolByIndex(ToolManager::SelectToolIndex);
    switchToVariation(target, true);
}

void LMDesignVariations::onLayerSetupActiveChanged()
{
    if (m_context.sceneLoadsInFlight <= 0)
        runPendingRemoteVariationsChange();
}

void LMDesignVariations::runPendingRemoteVariationsChange()
{
    if (!m_pendingRemoteVariationsChange || m_context.remoteReloadInProgress || m_design.isLayerSetupActive()
        || gestureOpen())
        return;
    m_pendingRemoteVariationsChange = false;
    onRemoteVariationsChanged();
}

void LMDesignVariations::dropPendingRemoteVariationsChange()
{
    m_pendingRemoteVariationsChange = false;
    m_heldSceneUpdate.clear();
    m_heldPhotoTag = -1;
}

bool LMDesignVariations::gestureOpen() const
{
    // A tooth outline is drawn until its tooth is named: the picker asks about the outline by its id,
    // which the design read again would not know.
    const ToolManager *tools = m_context.toolManager();
    return m_context.toothNamesAwaited || (tools && tools->hasOpenGesture());
}

void LMDesignVariations::onOpenGestureEnded()
{
    // Announced after the input that ended it: another gesture may have begun since.
    if (!m_context.viewActive || gestureOpen())
        return;
    const int photoTag = std::exchange(m_heldPhotoTag, -1);
    const QString sceneId = std::exchange(m_heldSceneUpdate, QString());
    // Showing the design on the new photo reads it again, with the other device's change of it.
    if (photoTag >= 0)
        onPhotoReplacedElsewhere(photoTag);
    else if (!sceneId.isEmpty())
        onRemoteSceneUpdated(sceneId);
    if (m_context.sceneLoadsInFlight <= 0)
        runPendingRemoteVariationsChange();
}
