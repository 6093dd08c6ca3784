/*
 * Brings the gallery's local cases up to date with the cloud, one job at a time. A scan queues the
 * cases that lack an upload marker, or that have a frontal photo but no frontal face data, and
 * startNextJob takes them from the front. finishJob records how a job ended, sets any retry delay
 * and posts the next start. Losing the network empties the queue, and a later scan rebuilds it
 * from what is on disk. A case open in the editor is left alone and looked at again once it
 * closes.
 */
#include "cloud/LMLocalCaseUploader.h"

#include "case/FaceData.h"
#include "case/LMCaseMetadata.h"
#include "case/LMGalleryRoot.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "platform/LMLogging.h"
#include "platform/LMPlatform.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMShutdownState.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <limits>
#include <utility>

namespace {

const int kScanDelayMs = 3000;

} // namespace

LMLocalCaseUploader::LMLocalCaseUploader(QObject *parent)
    : QObject(parent)
{
    m_scanTimer.setSingleShot(true);
    m_scanTimer.setInterval(kScanDelayMs);
    m_retryTimer.setSingleShot(true);
    m_stepTimer.setSingleShot(true);
    connect(&m_scanTimer, &QTimer::timeout, this, &LMLocalCaseUploader::runScan);
    connect(&m_retryTimer, &QTimer::timeout, this, &LMLocalCaseUploader::runScan);
    connect(&m_stepTimer, &QTimer::timeout, this, &LMLocalCaseUploader::onStepTimeout);
    connect(&m_detector, &FirebaseFeatureDetector::detectionFinished, this, &LMLocalCaseUploader::onLandmarksReady);
    connect(&m_detector, &FirebaseFeatureDetector::detectionFailed, this, &LMLocalCaseUploader::onLandmarksFailed);
    if (LMPlatform *platform = LMPlatform::instance())
        connect(platform, &LMPlatform::connectedToNetworkChanged, this, &LMLocalCaseUploader::onConnectivityChanged);
}

// The record leaves m_job before the provider is stopped, so anything that reacts during stopSync
// finds no running job. Unlike finishJob, this emits no signals and schedules nothing.
LMLocalCaseUploader::~LMLocalCaseUploader()
{
    m_serverBack.reset();
    if (m_job) {
        const std::unique_ptr<Job> job = std::move(m_job);
        if (job->provider)
            job->provider->stopSync();
    }
}

void LMLocalCaseUploader::setTimeScale(int divisor)
{
    // At least 1, because scaled() divides by it.
    m_timeScale = qMax(1, divisor);
    m_scanTimer.setInterval(scaled(kScanDelayMs));
}

int LMLocalCaseUploader::scaled(int ms) const
{
    // Never below 1 ms: with a divisor of 1000, the 3000 ms scan delay becomes 3 ms, and 500 ms
    // becomes 1 rather than 0.
    return qMax(1, ms / m_timeScale);
}

int LMLocalCaseUploader::armedRetryInterval() const
{
    return m_retryTimer.isActive() ? m_retryTimer.interval() : -1;
}

void LMLocalCaseUploader::setGalleryModel(LMUploadGallery *gallery)
{
    if (this->gallery() == gallery)
        return;
    // The running job is ended while the old gallery is still set; only then are the pointer and
    // the per-case records replaced. Setting the same gallery again returned above and keeps
    // failures and retry times.
    stop();
    m_serverBack.reset();
    m_gallery = gallery;
    m_galleryObject = gallery ? gallery->galleryObject() : nullptr;
    m_pauseCount = 0;
    m_failures.clear();
    m_nextRetryAt.clear();
    m_scanOnReconnect = false;
    // A server that was down or out of reach answers again: what paused meanwhile goes now, not when
    // the pause runs out. Bound with the gallery, as the signed-in user's cloud is the one it reaches.
    if (firebase::App *app = gallery ? firebase::App::GetInstance() : nullptr)
        m_serverBack = app->core()->whenReachableAgain([this] {
            // The notification is queued to this object's thread, so the handler runs from the
            // event loop and not inside the notifying call.
            QMetaObject::invokeMethod(this, [this] { onServerReachableAgain(); }, Qt::QueuedConnection);
        });
}

void LMLocalCaseUploader::setEditorCase(const QString &caseId)
{
    m_editorCaseId = caseId;
    // Only a running job needs handing over here. A case still waiting in the queue is skipped by
    // startNextJob when its turn comes.
    if (!caseId.isEmpty() && isRunningJobFor(caseId))
        caseOpening(caseId);
}

bool LMLocalCaseUploader::canRun() const
{
    if (!gallery() || LMShutdownState::flag().load())
        return false;
    LMPlatform *platform = LMPlatform::instance();
    return platform && platform->connectedToNetwork() && firebase::App::GetInstance() != nullptr;
}

bool LMLocalCaseUploader::isStale(std::uint64_t serial) const
{
    // Work started for one job compares the serial it was given: a job that ended, or was followed
    // by another, no longer matches, and shutdown makes every serial stale.
    return !m_job || m_job->serial != serial || LMShutdownState::flag().load();
}

bool LMLocalCaseUploader::isRunningJobFor(const QString &caseId) const
{
    return m_job && m_job->caseId == caseId;
}

int LMLocalCaseUploader::backoffDelay(int count)
{
    // Doubles from 30 s up to ten minutes: counts 0 to 4 give 30, 60, 120, 240 and 480 s, and 5
    // would give 960 s but is cut to 600. Bounding the shift keeps large counts from overflowing.
    const int shift = qBound(0, count, 10);
    return int(qMin<qint64>(qint64(30000) << shift, 600000));
}

void LMLocalCaseUploader::armRetryTimer(int ms)
{
    // One timer serves all waiting cases, so an earlier wake-up wins; the scan it starts arms the
    // timer again for those not yet due.
    if (m_retryTimer.isActive() && m_retryTimer.remainingTime() <= ms)
        return;
    m_retryTimer.start(ms);
}

QDateTime LMLocalCaseUploader::nextRetryTime(const QString &caseId) const
{
    return m_nextRetryAt.value(caseId);
}

void LMLocalCaseUploader::scheduleScan()
{
    if (canRun())
        m_scanTimer.start();
}

void LMLocalCaseUploader::runScan()
{
    if (!canRun())
        return;
    const QString root = LMGalleryRoot::path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LMUploadGallery *scanned = gallery();
    const int rows = scanned->count();
    for (int row = 0; row < rows; ++row) {
        const QPointer<LMCaseMetadata> metadata = scanned->caseAt(row);
        if (!metadata || metadata->isSampleCase())
            continue;
        const QString caseId = metadata->id().toString(QUuid::WithBraces);
        if (!scanned->isAvailableLocally(row) || !LMGalleryRoot::hasBundle(caseId))
            continue;
        // Checked apart from the marker: a case that was already uploaded is still queued when its
        // photo has no face data yet.
        const bool needsLandmarks
            = !metadata->hasFrontalFaceData() && QFileInfo::exists(frontalPhotoPath(root, caseId));
        const bool uploaded = hasUploadMarker(root, caseId);
        if (!needsLandmarks && uploaded)
            continue;
        if (m_queue.contains(caseId) || isRunningJobFor(caseId))
            continue;
        if (caseId == m_editorCaseId) {
            // Remembered so that caseClosed knows a new scan is due.
            m_handedOver.insert(caseId);
            continue;
        }
        // Reached after five failures. The return of the network or server clears retry times but
        // not this count, so such a case stays out.
        if (m_failures.value(caseId) > 4)
            continue;
        const QDateTime retryAt = nextRetryTime(caseId);
        if (retryAt.isValid() && retryAt > now) {
            // The wait is cut to the largest int before narrowing, as a timer takes an int while
            // the difference is 64-bit.
            armRetryTimer(int(qMin<qint64>(now.msecsTo(retryAt), std::numeric_limits<int>::max())));
            continue;
        }
        m_handedOver.remove(caseId);
        m_queue.append(caseId);
    }
    startNextJob();
}

void LMLocalCaseUploader::startNextJob()
{
    if (m_job || !canRun())
        return;
    // Time may have passed since the scan, so each case is checked again: it may have been opened,
    // removed or lost its bundle. Those are dropped from the queue and the first that still
    // qualifies is started.
    while (!m_queue.isEmpty()) {
        const QString caseId = m_queue.takeFirst();
        if (caseId == m_editorCaseId) {
            m_handedOver.insert(caseId);
            continue;
        }
        const QPointer<LMCaseMetadata> metadata = gallery()->caseMetadata(QUuid::fromString(caseId));
        if (!metadata || metadata->isSampleCase())
            continue;
        if (!LMGalleryRoot::hasBundle(caseId))
            continue;
        startJob(caseId);
        return;
    }
}

void LMLocalCaseUploader::finishJob(JobOutcome outcome)
{
    if (!m_job)
        return;
    m_stepTimer.stop();
    // Taking the record out first makes m_job null for everything below, so a nested call to
    // finishJob returns at once and slots of the signals see no running job.
    std::unique_ptr<Job> job = std::move(m_job);
    const QString caseId = job->caseId;
    if (job->provider)
        job->provider->stopSync();
    // The case and the provider go with the record here, before anything else is started.
    job.reset();

    switch (outcome) {
    case Success:
        m_failures.remove(caseId);
        m_nextRetryAt.remove(caseId);
        m_pauseCount = 0;
        break;
    case Failure: {
        // The count before this failure picks the delay: the first failure waits 30 s, the fourth
        // 240 s. The fifth finds 4 here, and no timer is armed for it.
        const int failuresBefore = m_failures.value(caseId);
        m_failures.insert(caseId, failuresBefore + 1);
        const int delay = backoffDelay(failuresBefore);
        m_nextRetryAt.insert(caseId, QDateTime::currentDateTimeUtc().addMSecs(scaled(delay)));
        if (failuresBefore > 3) {
            qCWarning(lmxLoggingCategory) << "Cloud reconcile: giving up on" << caseId << "until the next launch";
        } else {
            qCDebug(lmxLoggingCategory) << "Cloud reconcile: retrying" << caseId << "in" << delay / 1000 << "s";
            armRetryTimer(scaled(delay));
        }
        break;
    }
    case CloudUnreachable: {
        const int pausesBefore = m_pauseCount;
        m_pauseCount = qMin(pausesBefore + 1, 10);
        // The other queued cases would meet the same unreachable cloud, so all wait for the scan
        // after the pause. The case itself is not charged with a failure; the pause grows with
        // m_pauseCount instead, reaching ten minutes at the sixth in a row.
        m_queue.clear();
        const int delay = backoffDelay(pausesBefore);
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: cloud unreachable, pausing for" << delay / 1000 << "s";
        armRetryTimer(scaled(delay));
        break;
    }
    case Cancelled:
        break;
    }

    emit caseUploadFinished(caseId, outcome == Success);
    emit busyChanged();
    if (!LMShutdownState::flag().load())
        QTimer::singleShot(0, this, &LMLocalCaseUploader::startNextJob);
}

void LMLocalCaseUploader::caseOpening(QString caseId)
{
    if (caseId.isEmpty())
        return;
    // Set before the job is ended, so the start that finishJob posts cannot pick this case again.
    m_editorCaseId = caseId;
    m_queue.removeAll(caseId);
    m_handedOver.insert(caseId);
    if (isRunningJobFor(caseId)) {
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: editor is opening" << caseId << "- handing over";
        finishJob(Cancelled);
    }
}

void LMLocalCaseUploader::caseClosed(QString caseId)
{
    if (caseId.isEmpty())
        return;
    if (caseId == m_editorCaseId)
        m_editorCaseId.clear();
    // A case that was never held back for the editor needs no new scan.
    if (!m_handedOver.remove(caseId))
        return;
    if (canRun())
        m_scanTimer.start();
}

void LMLocalCaseUploader::caseRemoved(QString caseId)
{
    if (caseId.isEmpty())
        return;
    m_queue.removeAll(caseId);
    m_handedOver.remove(caseId);
    // The case's history goes too, and ending its job as Cancelled below adds nothing back to it.
    m_failures.remove(caseId);
    m_nextRetryAt.remove(caseId);
    if (caseId == m_editorCaseId)
        m_editorCaseId.clear();
    if (isRunningJobFor(caseId)) {
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: case" << caseId << "deleted while syncing";
        finishJob(Cancelled);
    }
}

void LMLocalCaseUploader::stop()
{
    // Failure counts and retry times survive a stop. The start posted by finishJob finds the queue
    // already emptied.
    m_scanTimer.stop();
    m_retryTimer.stop();
    m_queue.clear();
    m_handedOver.clear();
    m_editorCaseId.clear();
    if (m_job)
        finishJob(Cancelled);
}

void LMLocalCaseUploader::onConnectivityChanged(bool online)
{
    if (online) {
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: network is back, resuming";
        m_pauseCount = 0;
        m_nextRetryAt.clear();
        m_retryTimer.stop();
        if (!canRun())
            return;
        // Set when the server answered while the network still read as lost. It is used up here,
        // so just this one return skips the 3 s delay.
        if (std::exchange(m_scanOnReconnect, false)) {
            m_scanTimer.stop();
            runScan();
        } else {
            m_scanTimer.start();
        }
        return;
    }
    qCDebug(lmxLoggingCategory) << "Cloud reconcile: network lost, pausing";
    // A fresh loss cancels that promise: unless the server reports again, the next return waits
    // the usual delay.
    m_scanOnReconnect = false;
    m_scanTimer.stop();
    m_retryTimer.stop();
    m_queue.clear();
    if (m_job)
        finishJob(Cancelled);
}

void LMLocalCaseUploader::onServerReachableAgain()
{
    qCDebug(lmxLoggingCategory) << "Cloud reconcile: the server answers again, resuming";
    m_pauseCount = 0;
    m_nextRetryAt.clear();
    m_retryTimer.stop();
    // The server answering is no burst to wait out. Where the network's state follows the server, it
    // may still read lost here: its return then scans at once.
    if (!canRun()) {
        // Without a gallery there is nothing to scan, so nothing is remembered for the reconnect.
        m_scanOnReconnect = gallery() != nullptr;
        return;
    }
    m_scanTimer.stop();
    runScan();
}

void LMLocalCaseUploader::onStepTimeout()
{
    if (!m_job)
        return;
    // The one step timer covers both waits. Missing landmarks do not stop the upload, so the job
    // goes on without them; stalled uploads are put down to the cloud and not to the case, so they
    // bring a pause and no failure count.
    if (m_job->landmarksPending) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: landmark detection timed out for" << m_job->caseId;
        m_job->landmarksPending = false;
        afterLandmarks();
    } else if (m_job->step == WaitForUploads) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: no upload progress for" << m_job->caseId << "in" << 300
                                      << "s";
        finishJob(CloudUnreachable);
    }
}

QString LMLocalCaseUploader::uploadMarkerPath(const QString &root, const QString &caseId)
{
    return QDir::cleanPath(root + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/upload_complete"));
}

bool LMLocalCaseUploader::hasUploadMarker(const QString &root, const QString &caseId)
{
    // Only the marker's existence counts; the time written into it is not read here.
    return QFileInfo::exists(uploadMarkerPath(root, caseId));
}

void LMLocalCaseUploader::writeUploadMarker(const QString &root, const QString &caseId)
{
    const QString path = uploadMarkerPath(root, caseId);
    makePrivateFolder(QFileInfo(path).absolutePath());
    // QSaveFile puts the file in place on commit, so a write that breaks off leaves no half-made
    // marker to be taken for a finished upload. Without a marker the next scan finds the case not
    // uploaded.
    QSaveFile file(path);
    if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: failed to write upload marker for" << caseId;
        return;
    }
    file.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8());
    file.commit();
}

QString LMLocalCaseUploader::frontalPhotoPath(const QString &root, const QString &caseId)
{
    // The photo lies in the case's own folder under the root, whereas the marker is kept under
    // cloud_cache.
    return QDir(QDir(root).filePath(caseId)).filePath(QStringLiteral("requiredImages/RequiredFrontal.jpg"));
}

// The meta-object is compiled here, with the class's own functions, rather than with the library's
// other meta-objects.
#include "moc_LMLocalCaseUploader.cpp"
