// The start of a background upload job: the case is loaded through a fresh cloud provider, and the
// outcome of the load decides whether the job goes on, pauses the uploader or counts against the case.

#include "cloud/LMLocalCaseUploader.h"

#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/WithTimeout.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QFileInfo>
#include <QUuid>

namespace {

const int kLoadLimitMs = 30000;

} // namespace

QFuture<int> LMLocalCaseUploader::loadCode(const QFuture<bool> &load, QObject *context)
{
    // A load that fails with an exception is a failed load of this case, not a cloud that did not
    // answer: it backs off like any other corrupt case instead of pausing the whole uploader.
    return lmBindContinuation(context, load, [](QFuture<bool> finished) -> int {
        try {
            finished.waitForFinished();
        } catch (...) {
            return LoadFailed;
        }
        return finished.resultCount() > 0 && finished.result() ? Loaded : LoadFailed;
    });
}

void LMLocalCaseUploader::startJob(const QString &caseId)
{
    auto job = std::make_unique<Job>();
    job->caseId = caseId;
    job->serial = ++m_jobCounter;
    job->step = LoadCase;
    job->provider = std::make_shared<FirebaseCaseDataProvider>(caseId);
    // The job's own reconcile sends what the cloud lacks.
    job->provider->leaveRepairToOwner();
    job->caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(caseId));
    m_job = std::move(job);
    const std::uint64_t serial = m_job->serial;

    qCDebug(lmxLoggingCategory) << "Cloud reconcile: starting case" << caseId;
    emit caseUploadStarted(caseId);
    emit busyChanged();
    // A receiver of the signals may have ended the job already.
    if (isStale(serial))
        return;

    const QFuture<int> loaded = withTimeout(
        loadCode(m_job->caseFile->loadCase(m_job->provider), this), scaled(kLoadLimitMs), int(LoadTimedOut), this);
    lmBindContinuation(this, loaded, [this, serial](int code) {
        if (!isStale(serial))
            handleLoadCode(code);
    });
}

void LMLocalCaseUploader::handleLoadCode(int loadCode)
{
    const QString caseId = m_job->caseId;
    if (loadCode == LoadTimedOut) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: timed out loading case" << caseId;
        finishJob(CloudUnreachable);
        return;
    }
    if (loadCode != Loaded) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: failed to load case" << caseId;
        finishJob(Failure);
        return;
    }
    if (m_job->provider->isDeletedInCloud()) {
        // Nothing of it may reach the cloud again; the gallery drops it at its next cloud listing. Given
        // up like a case that failed five times, until the next launch or its removal.
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: case" << caseId << "was deleted in the cloud";
        m_failures.insert(caseId, 5);
        finishJob(Cancelled);
        return;
    }
    if (m_job->provider->remoteDocumentState() == FirebaseCaseDataProvider::DocumentUnknown) {
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: case document unavailable (offline?) for" << caseId;
        finishJob(CloudUnreachable);
        return;
    }
    if (m_job->caseFile->isSampleCase()) {
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: skipping sample case" << caseId;
        finishJob(Success);
        return;
    }
    const QString photoPath = m_job->caseFile->localCasePhotoPath(RequiredFrontal);
    if (m_job->caseFile->frontalFaceData().isEmpty() && !photoPath.isEmpty() && QFileInfo::exists(photoPath))
        detectLandmarks(photoPath);
    else
        afterLandmarks();
}
