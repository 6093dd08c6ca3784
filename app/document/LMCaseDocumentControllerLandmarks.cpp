// The face landmarks of the frontal photo: the detector's answers, the busy flag isFeatureDetecting, and the
// frontal result stored in the case it was asked for.

#include "document/LMCaseDocumentController.h"

#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "platform/LMLogging.h"

#include <QThread>

#include <utility>

void LMCaseDocumentController::requestFaceLandmarks(const QImage &photo, int tag, const QString &caseId)
{
    requestFaceLandmarks(FirebaseFeatureDetector::ScaledPhoto { photo, photo.size() }, tag, caseId);
}

void LMCaseDocumentController::requestFaceLandmarks(
    const FirebaseFeatureDetector::ScaledPhoto &photo, int tag, const QString &caseId)
{
    if (m_featureDetector.isBusy()) {
        // The detector takes one request at a time: the newest waits for the running one's answer.
        m_waitingLandmarkRequest = LandmarkRequest { photo, tag, caseId, m_frontalPhotoGeneration };
        setFeatureDetecting(true);
        return;
    }
    m_landmarkCaseId = caseId;
    m_landmarkPhotoGeneration = m_frontalPhotoGeneration;
    m_featureDetector.requestFaceLandmarks(photo, tag);
}

void LMCaseDocumentController::sendWaitingLandmarkRequest()
{
    if (!m_waitingLandmarkRequest || m_featureDetector.isBusy())
        return;
    const LandmarkRequest waiting = *std::exchange(m_waitingLandmarkRequest, std::nullopt);
    // Only for the case still open, and for its frontal photo as it still is.
    if (!m_activeCase || m_activeCase->id() != waiting.caseId
        || (waiting.tag == RequiredFrontal && waiting.generation != m_frontalPhotoGeneration))
        return;
    m_landmarkCaseId = waiting.caseId;
    m_landmarkPhotoGeneration = waiting.generation;
    m_featureDetector.requestFaceLandmarks(waiting.photo, waiting.tag);
}

void LMCaseDocumentController::setFeatureDetecting(bool detecting)
{
    if (m_featureDetecting == detecting)
        return;
    m_featureDetecting = detecting;
    emit featureDetectingChanged();
}

void LMCaseDocumentController::faceLandmarksDetectionStarted()
{
    Q_ASSERT(thread() == QThread::currentThread());
    setFeatureDetecting(true);
}

void LMCaseDocumentController::faceLandmarksDetectionReady(int photoTag, bool hasFace, FaceData &faceData)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QString requestedFor = std::exchange(m_landmarkCaseId, QString());
    if (m_activeCase && photoTag == RequiredFrontal) {
        qCDebug(lmxLoggingCategory) << "Frontal face landmarks ready, hasFace=" << hasFace;
        if (m_landmarkPhotoGeneration != m_frontalPhotoGeneration) {
            // Asked for a frontal photo that another one replaced meanwhile: that one is asked for.
            qCDebug(lmxLoggingCategory) << "Face landmarks of a replaced frontal photo are dropped";
        } else if (m_activeCase->id() == requestedFor) {
            m_activeCase->setFrontalFaceData(faceData);
            // While a photo import runs, its own save at the end writes the landmarks.
            if (!m_photoImportInProgress && !m_activeCase->readOnly())
                m_activeCase->save(false);
        } else {
            // The case it was asked for is no longer open; it asks again when it is next opened without
            // landmarks.
            qCDebug(lmxLoggingCategory) << "Face landmarks of a case no longer open are dropped";
        }
    }
    sendWaitingLandmarkRequest();
    // A frontal photo still being decoded for another request keeps the flag.
    setFeatureDetecting(m_landmarkPhotoReads > 0 || m_featureDetector.isBusy());
}

void LMCaseDocumentController::faceLandmarksDetectionFailed(int photoTag, const QString &errMessage)
{
    Q_ASSERT(thread() == QThread::currentThread());
    Q_UNUSED(photoTag)
    qCDebug(lmxLoggingCategory).noquote() << "Failed to read face landmarks: " << errMessage;
    // A refused request leaves the running one, which still answers for its case: the flag stays up until
    // that answer, as does a frontal photo still being decoded for another request.
    if (!m_featureDetector.isBusy())
        m_landmarkCaseId.clear();
    sendWaitingLandmarkRequest();
    setFeatureDetecting(m_landmarkPhotoReads > 0 || m_featureDetector.isBusy());
}
