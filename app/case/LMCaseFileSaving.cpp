// Saving a case: the scenes due, then the case information with the scene list, one save at a time.
//
// A save looks at its writes. The case information, which names the scenes, is written only once every
// scene write of the save has succeeded, and stored scenes of deleted variations are deleted only once
// a list without them has been written. A failed write makes the save answer false without
// caseSavedSuccessfully and leaves everything due for the next save: the dirty bits, the scheduled
// scenes, and the failed scenes, which the next save writes even when their undo stacks say clean, as it
// does new scenes.

#include "case/LMCaseFile.h"

#include "case/CpuPool.h"
#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseDataKeys.h"
#include "case/ScenePayloadCodec.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentRun>

namespace Keys = LMCaseDataKeys;

// One scene to be written by one save; the pool fills an empty payload.
struct LMCaseFile::SceneWrite
{
    QString sceneId;
    QByteArray payload;
    LibVellox::SynchronizingScene scene;
    // Where the scene's history stood when the payload was taken.
    HistoryMark mark;
};

LMCaseFile::HistoryMark LMCaseFile::HistoryMark::of(const LibVellox::UndoStack &history)
{
    return HistoryMark { history.index(), history.currentCommand(), history.revision(), true };
}

bool LMCaseFile::HistoryMark::standsAt(const LibVellox::UndoStack &history) const
{
    // An undo followed by a new edit comes back to the same index with another step; a step still open
    // when the save began (an outline being drawn) may have grown since.
    return taken && history.index() == index && history.currentCommand() == step.lock()
        && history.revision() == revision;
}

namespace {

bool isSceneClean(const LibVellox::SynchronizingScene &scheduled)
{
    SceneLock lock(scheduled);
    const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
    return scene && scene->isClean() && scene->undoStack()->isClean();
}

// True when the write finished with neither an exception nor a cancellation.
bool succeeded(QFuture<void> write)
{
    try {
        write.waitForFinished();
    } catch (...) {
        return false;
    }
    return !write.isCanceled();
}

} // namespace

bool LMCaseFile::hasUnsavedSceneChanges() const
{
    for (auto it = m_scheduledScenes.cbegin(); it != m_scheduledScenes.cend(); ++it) {
        if (m_unwrittenScenes.contains(it.key()) || !isSceneClean(it.value()))
            return true;
    }
    return false;
}

QFuture<bool> LMCaseFile::save(bool forced)
{
    if (!isSavingInProgress()) {
        if (!forced && m_dirtyFlags == 0 && !hasUnsavedSceneChanges())
            return QtFuture::makeReadyFuture(false);
        if (forced)
            qCDebug(lmxLoggingCategory) << "Saving case file"
                                        << "(forced)"
                                        << "scheduled scenes:" << m_scheduledScenes.size();
        else
            qCDebug(lmxLoggingCategory) << "Saving case file"
                                        << "scheduled scenes:" << m_scheduledScenes.size();
        m_saveFuture = internalSave(forced);
        return m_saveFuture;
    }
    // Behind the last save requested; it runs only when there is something to do by then. A save before
    // it that failed with an exception or was cancelled passes that on.
    m_saveFuture = lmBindContinuation(this, m_saveFuture, [this, forced](bool) {
        if (forced || m_dirtyFlags != 0 || hasUnsavedSceneChanges())
            return internalSave(forced);
        return QtFuture::makeReadyFuture(false);
    }).unwrap();
    return m_saveFuture;
}

QFuture<bool> LMCaseFile::internalSave(bool forced)
{
    if (m_readOnly) {
        qCDebug(lmxLoggingCategory) << "internalSave: refused, case is read-only";
        return QtFuture::makeReadyFuture(false);
    }
    // The payload each scheduled scene had when the save began: one handed over again meanwhile stays
    // scheduled.
    QMap<QString, QByteArray> handedOver;
    QList<SceneWrite> writes;
    for (auto it = m_scheduledScenes.cbegin(); it != m_scheduledScenes.cend(); ++it) {
        const QByteArray payload = m_pendingSceneData.value(it.key());
        handedOver.insert(it.key(), payload);
        if (forced || m_unwrittenScenes.contains(it.key()) || !isSceneClean(it.value()))
            writes.append(SceneWrite { it.key(), payload, it.value(), m_pendingHistoryMarks.value(it.key()) });
    }
    QFuture<QList<SceneWrite>> serialised = QtConcurrent::run(cpuPool(), [writes]() mutable {
        for (SceneWrite &write : writes) {
            if (!write.payload.isEmpty())
                continue;
            SceneLock lock(write.scene);
            if (const std::shared_ptr<LibVellox::Scene> scene = lock.scene())
                write.mark = HistoryMark::of(*scene->undoStack());
            write.payload = serializeScene(Keys::sceneDataTypePortableBinary, write.scene);
        }
        return writes;
    });
    return lmBindContinuation(this, serialised, [this, handedOver](const QList<SceneWrite> &ready) {
        return writeScenes(ready, handedOver);
    }).unwrap();
}

QFuture<bool> LMCaseFile::writeScenes(const QList<SceneWrite> &writes, const QMap<QString, QByteArray> &handedOver)
{
    // Made read-only while the scenes were serialised (deleted here or elsewhere): nothing is written.
    if (m_readOnly) {
        qCDebug(lmxLoggingCategory) << "internalSave: the case became read-only, nothing written";
        return QtFuture::makeReadyFuture(false);
    }
    QList<QFuture<void>> started;
    QStringList startedIds;
    for (const SceneWrite &write : writes) {
        if (write.payload.isEmpty()) {
            qCCritical(lmxLoggingCategory) << "internalSave: skipping empty scene payload" << write.sceneId;
            // Nothing to store, now or later.
            m_unwrittenScenes.remove(write.sceneId);
            continue;
        }
        qCDebug(lmxLoggingCategory) << "internalSave: writing scene" << write.sceneId
                                    << "bytes:" << write.payload.size();
        // The version the editor's scene came from: a store that follows other writers tells a save that
        // never saw their version.
        started.append(m_caseDataProvider->writeSceneData(
            QUuid::fromString(write.sceneId), write.payload, versionOf(write.sceneId, write.scene)));
        startedIds.append(write.sceneId);
        SceneLock lock(write.scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        if (scene && write.mark.standsAt(*scene->undoStack()))
            scene->undoStack()->setClean();
    }
    if (started.isEmpty())
        return writeCaseInformation(handedOver);

    QFuture<QList<QFuture<void>>> finished = QtFuture::whenAll(started.begin(), started.end());
    QList<SceneWrite> startedWrites;
    for (const SceneWrite &write : writes) {
        if (!write.payload.isEmpty())
            startedWrites.append(write);
    }
    return lmBindContinuation(this, finished,
        [this, startedIds, startedWrites, handedOver](const QList<QFuture<void>> &results) {
        bool allWritten = true;
        for (qsizetype i = 0; i < results.size(); ++i) {
            const QString &sceneId = startedIds[i];
            if (!succeeded(results[i])) {
                qCWarning(lmxLoggingCategory) << "internalSave: scene write failed" << sceneId;
                m_unwrittenScenes.insert(sceneId);
                allWritten = false;
                continue;
            }
            m_unwrittenScenes.remove(sceneId);
            // The scene stands on what it wrote from now on.
            noteVersion(sceneId, startedWrites[i].scene,
                QCryptographicHash::hash(startedWrites[i].payload, QCryptographicHash::Sha256));
            // The stored payload is in portable binary now, whatever the entry said.
            const int index = indexOfScene(sceneId);
            if (index >= 0) {
                m_scenes[index] = CaseSceneEntry { m_scenes[index].name, sceneId, Keys::sceneDataTypePortableBinary };
                m_dirtyFlags |= SceneListDirty;
            }
        }
        if (!allWritten)
            return QtFuture::makeReadyFuture(false);
        return writeCaseInformation(handedOver);
    }).unwrap();
}

QFuture<bool> LMCaseFile::writeCaseInformation(const QMap<QString, QByteArray> &handedOver)
{
    if (m_readOnly) {
        qCDebug(lmxLoggingCategory) << "internalSave: the case became read-only, its information is not written";
        return QtFuture::makeReadyFuture(false);
    }
    if (m_dirtyFlags == 0) {
        completeSave(handedOver);
        return QtFuture::makeReadyFuture(true);
    }
    QJsonObject caseInfo;
    writeCaseJson(caseInfo);
    qCDebug(lmxLoggingCategory) << "m_caseDataProvider->writeCaseMetaData...";
    const quint8 written = std::exchange(m_dirtyFlags, quint8(0));
    const QSet<QString> unlisted = m_scenesToDelete;
    return lmBindContinuation(this, m_caseDataProvider->writeCaseMetaData(caseInfo),
        [this, written, unlisted, handedOver](QFuture<void> write) {
            if (!succeeded(write)) {
                qCWarning(lmxLoggingCategory) << "internalSave: case information write failed";
                m_dirtyFlags |= written;
                return false;
            }
            for (const QString &sceneId : unlisted) {
                m_scenesToDelete.remove(sceneId);
                if (indexOfScene(sceneId) < 0)
                    m_caseDataProvider->deleteSceneData(QUuid::fromString(sceneId));
            }
            completeSave(handedOver);
            return true;
        });
}

void LMCaseFile::completeSave(const QMap<QString, QByteArray> &handedOver)
{
    for (auto it = handedOver.cbegin(); it != handedOver.cend(); ++it) {
        if (m_pendingSceneData.value(it.key()) == it.value() && !m_unwrittenScenes.contains(it.key())) {
            m_scheduledScenes.remove(it.key());
            m_pendingSceneData.remove(it.key());
            m_pendingHistoryMarks.remove(it.key());
        }
    }
    emit caseSavedSuccessfully();
}

QFuture<void> LMCaseFile::flushPendingWrites(int timeoutMs)
{
    if (!m_caseDataProvider)
        return QtFuture::makeReadyFuture();
    return m_caseDataProvider->flushPendingWrites(timeoutMs);
}

void LMCaseFile::stopSync()
{
    if (m_caseDataProvider)
        m_caseDataProvider->stopSync();
}
