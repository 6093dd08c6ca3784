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
    if (!m_activeCase)
        return QtFuture::makeReadyFuture();
    qCDebug(lmxLoggingCategory) << "finalShutdownSave: forcing scene write to local+outbox";
    const std::shared_ptr<LMCaseFile> caseFile = m_activeCase;
    // Already finished (or finishing on this thread), the flush starts at once; a save that failed with
    // an exception passes it on and skips the flush.
    const QFuture<bool> saved = caseFile->save(true);
    return lmBindContinuation(this, saved, [caseFile](bool) {
        return caseFile->flushPendingWrites(finalFlushTimeoutMs);
    }).unwrap();
}

void LMCaseDocumentController::stopBackgroundWork()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_caseSynchronizer)
        m_caseSynchronizer->cancelSync();
    if (m_localCaseUploader)
        m_localCaseUploader->stop();
}
