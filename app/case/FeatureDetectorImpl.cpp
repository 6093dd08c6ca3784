/*
 * Hands each detection to the thread pool and lets a future watcher report its end. The finished
 * handler then takes the result, replaces the held face data and emits a signal.
 */
#include "case/FeatureDetectorImpl.h"

#include "base/VelloxLogging.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

FeatureDetectorImpl::FeatureDetectorImpl(QObject *parent)
    : FeatureDetector(parent)
{
    connect(&m_watcher, &QFutureWatcher<FaceData>::finished, this, &FeatureDetectorImpl::onDetectionFinished);
}

void FeatureDetectorImpl::detect(const QString &imagePath)
{
    // This error is emitted before detect returns and starts no task; the held face data stays as
    // it was.
    if (landmarkFilePath().isEmpty()) {
        emit processingError(QStringLiteral("Path to landmark file is empty."));
        return;
    }
    m_watcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &FeatureDetectorImpl::processImage, imagePath));
}

bool FeatureDetectorImpl::isRunning() const
{
    return m_watcher.isRunning();
}

bool FeatureDetectorImpl::hasFaceData() const
{
    return !isRunning() && !m_faceData.isEmpty();
}

FaceData FeatureDetectorImpl::processImage(const QString &imagePath)
{
    Q_UNUSED(imagePath);
    return FaceData();
}

void FeatureDetectorImpl::onDetectionFinished()
{
    try {
        QFuture<FaceData> future = m_watcher.future();
        // The task has finished: this only rethrows what it raised. A task that ended without a
        // result counts as one that found nothing.
        future.waitForFinished();
        // An empty result also overwrites the earlier landmarks. If the wait above rethrows, this
        // line is skipped and the old data stays.
        m_faceData = future.resultCount() > 0 ? future.resultAt(0) : FaceData();
        if (!m_faceData.isEmpty()) {
            emit featuresDataReady();
            return;
        }
    } catch (const std::exception &exception) {
        qCCritical(velloxLoggingCategory) << exception.what();
    }
    // Reached after an empty result and after a logged exception alike.
    emit processingError(QStringLiteral("Dlib Internal Error"));
}
