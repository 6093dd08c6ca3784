#pragma once

#include "case/FaceData.h"
#include "case/FeatureDetector.h"

#include <QFutureWatcher>

// Runs each detection as a task on the global thread pool and hands its result back through a future.
// The task finds no landmarks, so every detection ends in processingError and clears the held face
// data; the landmarks the screens use come from the cloud service and the case, through setFaceData.
class FeatureDetectorImpl : public FeatureDetector
{
    Q_OBJECT
public:
    explicit FeatureDetectorImpl(QObject *parent = nullptr);

    // A new detection does not cancel the previous one: the result of the latest one is taken.
    void detect(const QString &imagePath) override;
    bool isRunning() const override;
    const FaceData &faceData() const override { return m_faceData; }
    FaceData &faceData() override { return m_faceData; }
    bool hasFaceData() const override;
    void setFaceData(const FaceData &faceData) override { m_faceData = faceData; }

private:
    // Runs on a pool thread and touches nothing but its argument.
    static FaceData processImage(const QString &imagePath);
    void onDetectionFinished();

    // Follows the latest task; destroying it leaves a running task to finish unobserved.
    QFutureWatcher<FaceData> m_watcher;
    FaceData m_faceData;
};
