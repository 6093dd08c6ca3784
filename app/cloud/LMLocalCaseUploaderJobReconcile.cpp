// The comparison step of a background upload job: the case's local files against the cloud manifest
// of its change log, the frontal thumbnail and the scene documents. What the cloud lacks is queued;
// the job then waits for it in the drain step.

#include "cloud/LMLocalCaseUploader.h"

#include "case/LMCaseFile.h"
#include "case/LMGalleryRoot.h"
#include "cloud/FbResult.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/WithTimeout.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSize>
#include <QUuid>

namespace {

const int kManifestLimitMs = 30000;
const int kSceneProbeLimitMs = 30000;

// The value a cloud read yields once its limit has passed. It does not set ok, so the callers'
// failure branches rely on a new FbResult starting out as not ok.
template<typename T> FbResult<T> timedOut()
{
    FbResult<T> result;
    result.errorCode = -1;
    result.errorMessage = QStringLiteral("timeout");
    return result;
}

// Every preparation ended with a value, and every value is true.
bool allSucceeded(const QList<QFuture<bool>> &futures)
{
    for (QFuture<bool> future : futures) {
        // The futures have ended by the time whenAll passes them on, so this does not block; it is
        // called because it rethrows an exception kept in the future.
        try {
            future.waitForFinished();
        } catch (...) {
            return false;
        }
        // The order matters: result() may only be asked of a future that holds a result, which a
        // cancelled one may lack.
        if (!future.isValid() || future.isCanceled() || future.resultCount() == 0 || !future.result())
            return false;
    }
    return true;
}

} // namespace

void LMLocalCaseUploader::reconcileFiles()
{
    const QString root = LMGalleryRoot::path();
    // A marker from an earlier job ends this one before any cloud read; without it every local
    // file would be compared again.
    if (hasUploadMarker(root, m_job->caseId)) {
        finishJob(Success);
        return;
    }
    m_job->step = ReadManifest;
    // The manifest may arrive after this job has ended, when m_job is null or another case's job;
    // the copied serial tells the two apart.
    const std::uint64_t serial = m_job->serial;
    const auto manifest = withTimeout(
        m_job->provider->fetchRemoteFileManifest(), scaled(kManifestLimitMs), timedOut<QSet<QString>>(), this);
    lmBindContinuation(this, manifest, [this, serial](const FbResult<QSet<QString>> &result) {
        if (isStale(serial))
            return;
        if (result.ok) {
            enqueueMissing(result.value);
            return;
        }
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: failed to read cloud manifest for" << m_job->caseId << ":"
                                      << result.errorMessage;
        // An unread manifest must not pass for an empty one, which would queue every local file
        // again.
        finishJob(CloudUnreachable);
    });
}

void LMLocalCaseUploader::enqueueMissing(const QSet<QString> &manifest)
{
    m_job->step = EnqueueMissing;
    const QString caseId = m_job->caseId;
    const std::uint64_t serial = m_job->serial;
    FirebaseCaseDataProvider &provider = *m_job->provider;

    const QStringList localFiles = provider.listLocalFiles();
    int missing = 0;
    // Only paths are compared, and only in one direction: with local files a, b, c and a manifest
    // of b, c, d, a is queued and d is left alone.
    for (const QString &path : localFiles) {
        if (!manifest.contains(path)) {
            provider.enqueueFileUpload(path);
            ++missing;
        }
    }
    qCDebug(lmxLoggingCategory) << "Cloud reconcile:" << missing << "of" << localFiles.size()
                                << "local files missing in the cloud for" << caseId;

    QList<QFuture<bool>> preparations;
    const QString root = LMGalleryRoot::path();
    const QString thumbnailPath
        = QDir(QDir(root).filePath(caseId)).filePath(QStringLiteral("thumbnails/RequiredFrontal.jpg"));
    if (QFileInfo::exists(frontalPhotoPath(root, caseId)) && !QFileInfo::exists(thumbnailPath)) {
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: generating frontal thumbnail for" << caseId;
        preparations.append(
            lmBindContinuation(this, m_job->caseFile->updateThumbnailForRequiredImage(RequiredFrontal, QSize(-1, -1)),
                [](const QImage &thumbnail) { return !thumbnail.isNull(); }));
    }

    for (const QUuid &sceneId : provider.listLocalSceneIds()) {
        // The probes run side by side, each under its own limit.
        const auto probe
            = withTimeout(provider.sceneDocumentExists(sceneId), scaled(kSceneProbeLimitMs), timedOut<bool>(), this);
        // A failed probe does not end the job. With three scenes and one probe timing out, the
        // other two are still handled and the files still upload; the false value then reaches
        // completeUpload() as preparationOk, which ends the job as Failure without a marker.
        preparations.append(lmBindContinuation(this, probe, [this, serial, sceneId](const FbResult<bool> &exists) {
            if (isStale(serial))
                return false;
            if (!exists.ok) {
                qCWarning(lmxLoggingCategory)
                    << "Cloud reconcile: scene probe failed for" << sceneId << ":" << exists.errorMessage;
                return false;
            }
            if (!exists.value) {
                qCDebug(lmxLoggingCategory) << "Cloud reconcile: pushing scene" << sceneId << "for" << m_job->caseId;
                m_job->provider->enqueueScenePush(sceneId);
            }
            return true;
        }));
    }

    if (preparations.isEmpty()) {
        waitForUploads(true);
        return;
    }
    // The drain may start only after the last probe, because the probes' continuations queue the
    // scene pushes it has to wait for.
    lmBindContinuation(this, QtFuture::whenAll(preparations.begin(), preparations.end()),
        [this, serial](const QList<QFuture<bool>> &prepared) {
            if (!isStale(serial))
                waitForUploads(allSucceeded(prepared));
        });
}
