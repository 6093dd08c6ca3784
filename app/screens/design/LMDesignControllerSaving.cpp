// The six ways in which the shown design reaches the case: the save with a follow-up, the plain save,
// the hand-over without save, the save on leaving, the idle save of a changed design and the forced
// save after a variation was added.
#include "screens/design/LMDesignController.h"

#include "case/LMCaseFile.h"
#include "platform/LMLogging.h"
#include "platform/LMShutdownState.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <QFutureWatcher>
#include <QThread>

#include <exception>

using namespace LibVellox;

namespace {

// How a save ended.
enum class SaveEnd {
    Result, // finished with a result, true or false
    Failed, // finished with an exception
    Cancelled, // cancelled, or finished without a result
};

SaveEnd saveEnd(QFuture<bool> save, bool *result = nullptr)
{
    // A failed future counts as cancelled too: waiting on it brings its exception back.
    try {
        if (save.resultCount() > 0) {
            const bool value = save.result();
            if (result)
                *result = value;
            return SaveEnd::Result;
        }
        save.waitForFinished();
        return SaveEnd::Cancelled;
    } catch (...) {
        return SaveEnd::Failed;
    }
}

// Calls handler with the finished save on the GUI thread: at once when it has finished already, else
// when it finishes, unless the controller is gone by then.
void whenSaveEnds(QObject *context, const QFuture<bool> &save, std::function<void(const QFuture<bool> &)> handler)
{
    if (save.isFinished()) {
        handler(save);
        return;
    }
    auto *watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, handler] {
        watcher->deleteLater();
        handler(watcher->future());
    });
    watcher->setFuture(save);
}

} // namespace

void LMDesignController::saveCurrentScene(std::function<void()> callback, std::function<void()> onFailure)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (m_context->remoteReloadInProgress || !caseFile || !velloxItem()) {
        if (callback)
            callback();
        return;
    }
    caseFile->setScene(activePanelScene(), m_context->currentSceneId);
    const QString sceneId = m_context->currentSceneId;
    whenSaveEnds(this, caseFile->save(false), [callback, onFailure, sceneId](const QFuture<bool> &save) {
        switch (saveEnd(save)) {
        case SaveEnd::Result:
            if (callback)
                callback();
            return;
        case SaveEnd::Failed:
            qCWarning(lmxLoggingCategory) << "Saving the design failed:" << sceneId;
            break;
        case SaveEnd::Cancelled:
            qCWarning(lmxLoggingCategory) << "Saving the design was cancelled:" << sceneId;
            break;
        }
        if (onFailure)
            onFailure();
    });
}

void LMDesignController::saveData()
{
    saveCurrentScene({});
}

void LMDesignController::flushSceneToCase()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (m_context->remoteReloadInProgress || m_context->readOnly || !velloxItem() || !caseFile)
        return;
    const SynchronizingScene scene = activePanelScene();
    if (!scene)
        return;
    qCDebug(lmxLoggingCategory) << "flushSceneToCase: scheduling scene" << m_context->currentSceneId;
    if (!caseFile->setScene(scene, m_context->currentSceneId))
        qCWarning(lmxLoggingCategory) << "flushSceneToCase: setScene failed for" << m_context->currentSceneId;
}

void LMDesignController::saveActiveScene()
{
    if (m_context->remoteReloadInProgress || LMShutdownState::flag().load())
        return;
    flushSceneToCase();
    // Nobody waits for the result: the case completes the save by itself.
    if (const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile())
        caseFile->save(false);
}

void LMDesignController::lightWeigthSave()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (m_context->remoteReloadInProgress || m_context->readOnly || !velloxItem() || !caseFile)
        return;
    const SynchronizingScene scene = activePanelScene();
    if (!scene || caseFile->isSavingInProgress())
        return;
    // Where the history stood when the save began: its index and the step there (an undo followed by a
    // new edit comes back to the same index with another step).
    int savedIndex = 0;
    std::weak_ptr<UndoCommand> savedStep;
    std::uint64_t savedRevision = 0;
    std::uint64_t handleDrags = 0;
    {
        const SceneLock lock(scene);
        const std::shared_ptr<Scene> shown = lock.scene();
        if (!shown)
            return;
        // Handle drags that leave no undo step (guides, calibration lines) count as edits too.
        handleDrags = shown->finishedHandleDrags();
        const std::uint64_t savedDrags = m_idleSavedHandleDrags.scene.lock() == shown ? m_idleSavedHandleDrags.count : 0;
        if (shown->undoStack()->isClean() && handleDrags == savedDrags)
            return;
        savedIndex = shown->undoStack()->index();
        savedStep = shown->undoStack()->currentCommand();
        savedRevision = shown->undoStack()->revision();
    }
    caseFile->setScene(scene, m_context->currentSceneId);
    const std::weak_ptr<Scene> saved = scene.sharedScene();
    // The drags are counted as saved from now on, not when the ending below runs: that comes through
    // the event loop after the save has finished, and an idle save in between would write them again.
    // A save that writes nothing gives them back to the next idle save.
    const SavedHandleDrags before = m_idleSavedHandleDrags;
    m_idleSavedHandleDrags = { saved, handleDrags };
    const auto giveBack = [this, before, saved, handleDrags] {
        if (m_idleSavedHandleDrags.scene.lock() == saved.lock() && m_idleSavedHandleDrags.count == handleDrags)
            m_idleSavedHandleDrags = before;
    };
    whenSaveEnds(this, caseFile->save(false), [saved, savedIndex, savedStep, savedRevision, giveBack](
                                                  const QFuture<bool> &save) {
        bool written = false;
        if (saveEnd(save, &written) != SaveEnd::Result) {
            qCWarning(lmxLoggingCategory) << "Lightweight Save: the save did not finish";
            giveBack();
            return;
        }
        if (!written) {
            giveBack();
            return;
        }
        qCDebug(lmxLoggingCategory) << "Lightweight Save: active scene saved";
        const SceneLock lock(saved);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene)
            return;
        // The save holds the design as it was when the save began: edits made since then stay unsaved,
        // and the next idle save writes them.
        UndoStack *history = scene->undoStack();
        const std::shared_ptr<UndoCommand> step = history->currentCommand();
        if (history->index() == savedIndex && step == savedStep.lock() && history->revision() == savedRevision)
            history->setClean();
        else
            qCDebug(lmxLoggingCategory) << "Lightweight Save: edits made while saving stay unsaved";
    });
}

void LMDesignController::forceSave()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile || m_context->readOnly)
        return;
    flushSceneToCase();
    caseFile->save(true);
}
