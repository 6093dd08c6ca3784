// The last steps of a background upload job: the queued transfers drain under an inactivity watchdog,
// the document database acknowledges its writes, and the case gets its upload marker only when
// nothing of it is owed to the cloud any more.

#include "cloud/LMLocalCaseUploader.h"

#include "case/LMGalleryRoot.h"
#include "cloud/FbBridge.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/WithTimeout.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

namespace {

const int kUploadProgressLimitMs = 300000;
const int kDrainLimitMs = 3600000;
const int kUploadBudgetMs = 3601000;
const int kAcknowledgementLimitMs = 30000;
const int kOutboxSettleLimitMs = 30000;

const char *yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void LMLocalCaseUploader::waitForUploads(bool preparationOk)
{
    m_job->step = WaitForUploads;
    m_job->preparationOk = preparationOk;
    const std::uint64_t serial = m_job->serial;
    FirebaseCaseDataProvider &provider = *m_job->provider;

    if (FirebaseStorageTransferManager *transfers = provider.transferManager()) {
        connect(transfers, &FirebaseStorageTransferManager::fileUploaded, this,
            &LMLocalCaseUploader::onTransferActivity, Qt::UniqueConnection);
        connect(transfers, &FirebaseStorageTransferManager::fileDeleted, this, &LMLocalCaseUploader::onTransferActivity,
            Qt::UniqueConnection);
        connect(transfers, &FirebaseStorageTransferManager::fileAbsent, this, &LMLocalCaseUploader::onTransferActivity,
            Qt::UniqueConnection);
        connect(transfers, &FirebaseStorageTransferManager::taskFailed, this, &LMLocalCaseUploader::onTransferActivity,
            Qt::UniqueConnection);
    }
    m_stepTimer.start(scaled(kUploadProgressLimitMs));

    // A drain wait that ends in any way but cancellation counts as drained; the budget decides the rest.
    // The scene pushes under way end first: what they settle may still ask the queue for transfers.
    const std::shared_ptr<FirebaseCaseDataProvider> held = m_job->provider;
    const QFuture<void> transfersDrained = lmBindContinuation(this, provider.outboxSendsSettled(), [this, held] {
        return held->waitForTransfers(scaled(kDrainLimitMs));
    }).unwrap();
    const QFuture<bool> drained = lmBindContinuation(this, transfersDrained, [] { return true; });
    lmBindContinuation(this, withTimeout(drained, scaled(kUploadBudgetMs), false, this), [this, serial](bool ok) {
        if (isStale(serial))
            return;
        m_stepTimer.stop();
        if (!ok) {
            qCWarning(lmxLoggingCategory)
                << "Cloud reconcile: uploads for" << m_job->caseId << "exceeded the time budget";
            finishJob(CloudUnreachable);
            return;
        }
        m_job->step = WaitForAck;
        QFuture<bool> acknowledged = QtFuture::makeReadyFuture(true);
        if (firebase::firestore::Firestore *firestore = firebase::firestore::Firestore::GetInstance()) {
            acknowledged = lmBindContinuation(this, FbBridge::convert(firestore->WaitForPendingWrites(), this),
                [](const FbResult<void> &result) { return result.ok; });
        }
        lmBindContinuation(
            this, withTimeout(acknowledged, scaled(kAcknowledgementLimitMs), false, this), [this, serial](bool acked) {
                if (!isStale(serial))
                    completeUpload(acked);
            });
    });
}

void LMLocalCaseUploader::completeUpload(bool acknowledged)
{
    FirebaseCaseDataProvider &provider = *m_job->provider;
    const bool stalled = provider.transfersStalled();
    if (!acknowledged || stalled) {
        qCWarning(lmxLoggingCategory).nospace()
            << "Cloud reconcile: case " << m_job->caseId << " not fully synced (acked: " << yesNo(acknowledged)
            << " stalled: " << yesNo(stalled) << ")";
        finishJob(CloudUnreachable);
        return;
    }
    if (!m_job->preparationOk) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: thumbnail or scene preparation failed for" << m_job->caseId;
        finishJob(Failure);
        return;
    }
    // A drain cut short by its limit leaves transfers queued: the case is not whole in the cloud yet.
    const FirebaseStorageTransferManager *transfers = provider.transferManager();
    if (transfers && transfers->state() != FirebaseStorageTransferManager::Idle) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: case" << m_job->caseId
                                      << "not fully synced (transfers still queued)";
        finishJob(CloudUnreachable);
        return;
    }
    // The change records of finished transfers and the scene pushes take their outbox entries away
    // once they commit; an entry left after that is still owed.
    const std::uint64_t serial = m_job->serial;
    const QFuture<bool> settled = lmBindContinuation(this, provider.outboxSendsSettled(), [] { return true; });
    lmBindContinuation(
        this, withTimeout(settled, scaled(kOutboxSettleLimitMs), false, this), [this, serial](bool sendsEnded) {
            if (isStale(serial))
                return;
            if (!sendsEnded || m_job->provider->hasPendingOutboxEntries()) {
                qCWarning(lmxLoggingCategory)
                    << "Cloud reconcile: case" << m_job->caseId << "not fully synced (outbox not empty)";
                finishJob(CloudUnreachable);
                return;
            }
            writeUploadMarker(LMGalleryRoot::path(), m_job->caseId);
            if (LMUploadGallery *boundGallery = gallery())
                boundGallery->markCaseStoredInCloud(m_job->caseId);
            qCDebug(lmxLoggingCategory) << "Cloud reconcile: case" << m_job->caseId << "is now fully in the cloud";
            finishJob(Success);
        });
}

void LMLocalCaseUploader::onTransferActivity()
{
    if (m_job && m_job->step == WaitForUploads)
        m_stepTimer.start(scaled(kUploadProgressLimitMs));
}
