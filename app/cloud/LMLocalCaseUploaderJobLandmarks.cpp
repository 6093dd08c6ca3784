// The landmark step of a background upload job: a case without frontal face data has its frontal
// photo read off the GUI thread and sent to the uploader's own detector; the result, its failure or the
// watchdog lets the job go on, with or without landmarks.

#include "cloud/LMLocalCaseUploader.h"

#include "base/ImageDecoding.h"
#include "case/CpuPool.h"
#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const int kLandmarkLimitMs = 90000;

} // namespace

void LMLocalCaseUploader::detectLandmarks(const QString &photoPath)
{
    m_job->step = DetectLandmarks;
    if (m_detector.isBusy()) {
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: landmark detector busy, skipping detection for"
                                      << m_job->caseId;
        afterLandmarks();
        return;
    }
    const std::uint64_t serial = m_job->serial;
    const QFuture<QImage> photo = QtConcurrent::run(cpuPool(), [photoPath] {
        QImageReader reader(photoPath);
        reader.setAutoTransform(true);
        return LibVellox::decodeImage(reader);
    });
    lmBindContinuation(this, photo, [this, serial](const QImage &image) {
        if (isStale(serial))
            return;
        if (image.isNull()) {
            qCWarning(lmxLoggingCategory) << "Cloud reconcile: frontal photo unreadable for" << m_job->caseId;
            afterLandmarks();
            return;
        }
        qCDebug(lmxLoggingCategory) << "Cloud reconcile: detecting face landmarks for" << m_job->caseId;
        // Set before the request: a refusal is reported from inside the call.
        m_landmarkSerial = serial;
        m_job->landmarksPending = true;
        m_stepTimer.start(scaled(kLandmarkLimitMs));
        m_detector.requestFaceLandmarks(image, 0);
    });
}

bool LMLocalCaseUploader::takeLandmarkResult()
{
    // The detector's signals carry no job: only the outstanding request of the running job counts.
    if (!m_job || !m_job->landmarksPending || m_job->serial != m_landmarkSerial)
        return false;
    m_job->landmarksPending = false;
    m_stepTimer.stop();
    return true;
}

void LMLocalCaseUploader::onLandmarksReady(int photoTag, bool hasFace, FaceData &faceData)
{
    Q_UNUSED(photoTag)
    if (!takeLandmarkResult())
        return;
    qCDebug(lmxLoggingCategory) << "Cloud reconcile: landmarks ready for" << m_job->caseId << "hasFace=" << hasFace;
    m_job->lastModifiedBefore = m_job->caseFile->lastModified();
    m_job->caseFile->setFrontalFaceData(faceData);
    m_job->faceDataUpdated = true;
    afterLandmarks();
}

void LMLocalCaseUploader::onLandmarksFailed(int photoTag, QString message)
{
    Q_UNUSED(photoTag)
    if (!takeLandmarkResult())
        return;
    qCWarning(lmxLoggingCategory) << "Cloud reconcile: landmark detection failed for" << m_job->caseId << ":"
                                  << message;
    afterLandmarks();
}
