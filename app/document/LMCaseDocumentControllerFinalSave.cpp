// The shutdown's hooks: the final save of the open case and the stop of the background helpers.

#include "document/LMCaseDocumentController.h"

#include "case/LMCaseFile.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/LMLocalCaseUploader.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QThread>

QFuture<void> LMCaseDocumentController::finalShutdownSave()
{
    Q_ASSERT(thread() == QThread::currentThread());
    QList<QFuture<void>> parts;
    // A case closed just before the quit is still saving: its writes are flushed once that save ends.
    for (const ClosingCase &closing : std::as_const(m_closingCases)) {
        parts.append(lmBindContinuation(
            this, closing.save, [caseFile = closing.caseFile, timeout = m_finalFlushTimeoutMs](const QFuture<bool> &) {
                return caseFile->flushPendingWrites(timeout);
            }).unwrap());
    }
    if (m_activeCase) {
        qCDebug(lmxLoggingCategory) << "finalShutdownSave: forcing scene write to local+outbox";
        const std::shared_ptr<LMCaseFile> caseFile = m_activeCase;
        // Already finished (or finishing on this thread), the flush starts at once; a save that failed
        // with an exception passes it on and skips the flush.
        const QFuture<bool> saved = caseFile->save(true);
        parts.append(lmBindContinuation(this, saved, [caseFile, timeout = m_finalFlushTimeoutMs](bool) {
            return caseFile->flushPendingWrites(timeout);
        }).unwrap());
    }
    if (parts.isEmpty())
        return QtFuture::makeReadyFuture();
    if (parts.size() == 1)
        return parts.constFirst();
    // Finished when every part has; the open case's failure is passed on.
    return QtFuture::whenAll(parts.begin(), parts.end()).then([](QList<QFuture<void>> done) {
        for (QFuture<void> &part : done)
            part.waitForFinished();
    });
}

void LMCaseDocumentController::stopBackgroundWork()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // What cancelDownload does: a download before an open ends (a sync that only refreshes a local copy
    // keeps its pending open, the synchroniser is cancelled below).
    cancelDownload();
    if (m_caseSynchronizer)
        m_caseSynchronizer->cancelSync();
    if (m_localCaseUploader)
        m_localCaseUploader->stop();
}
