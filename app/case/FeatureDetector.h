#pragma once

#include <QObject>
#include <QString>

class FaceData;

// An on-device face-landmark detector, and the holder of the face data the calibration screens work
// on. Lives on the GUI thread; results arrive there.
class FeatureDetector : public QObject
{
    Q_OBJECT
public:
    explicit FeatureDetector(QObject *parent = nullptr);

    // Starts a detection on the image; its end is announced by featuresDataReady or processingError.
    virtual void detect(const QString &imagePath) = 0;
    virtual bool isRunning() const = 0;
    virtual const FaceData &faceData() const = 0;
    virtual FaceData &faceData() = 0;
    // True when no detection runs and the held face data is not empty.
    virtual bool hasFaceData() const = 0;
    virtual void setFaceData(const FaceData &faceData) = 0;

    void setLandmarkFilePath(const QString &path);
    QString landmarkFilePath() const { return m_landmarkFilePath; }

signals:
    void featuresDataReady();
    void processingError(const QString &errorString);

private:
    QString m_landmarkFilePath;
};

// The application's detector, owned by the parent.
FeatureDetector *createFeatureDetector(QObject *parent);
