#pragma once

#include "cloudclient/firebase/Variant.h"
#include "cloudclient/firebase/functions/HttpsCallableReference.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <map>

class FaceData;

// Finds the face and its landmark points on a photo through the back-end's callable function
// "lmx-detectFaceLandmarks": the photo is scaled to at most 1200 pixels on its longer side, sent as
// Base64 JPEG, and the answer comes back as face data in the pixels of the photo as passed in.
// One request at a time; a request made while another runs is refused. Lives on the GUI thread,
// where all of its signals are emitted.
class FirebaseFeatureDetector : public QObject
{
    Q_OBJECT
public:
    // The longer side of the photo that is sent, in pixels: a larger photo is scaled down to it.
    static constexpr int longestSentSide = 1200;

    // A photo file as a request sends it: turned upright by its EXIF orientation and decoded straight at
    // the size that is sent (a JPEG's decoder scales while it decodes, so a large photo is never decoded
    // whole), with the size of the whole upright photo. The image is null when the file cannot be read.
    // Runs on any thread.
    struct ScaledPhoto
    {
        QImage image;
        QSize photoSize;
    };
    static ScaledPhoto readScaledPhoto(const QString &path);

    explicit FirebaseFeatureDetector(QObject *parent = nullptr);
    ~FirebaseFeatureDetector() override;

    // Every accepted request ends in exactly one detectionFinished or detectionFailed carrying its
    // tag, once the cloud call completes; a refused one gets detectionFailed with its own tag at once.
    Q_INVOKABLE void requestFaceLandmarks(QImage photo, int photoTag);
    // The same for a photo read by readScaledPhoto: the answer's coordinates refer to the whole photo.
    void requestFaceLandmarks(const ScaledPhoto &photo, int photoTag);
    bool isBusy() const { return m_busy; }

signals:
    void detectionStarted();
    // result lives only during the emission: receivers copy what they keep.
    void detectionFinished(int photoTag, bool hasFace, FaceData &result);
    void detectionFailed(int photoTag, QString message);

private:
    void startRequest(const QImage &photo, const QSize &photoSize, int photoTag);
    void finishWithFailure(const QString &message);
    void handleResponse(const std::map<firebase::Variant, firebase::Variant> &response);

    firebase::functions::HttpsCallableReference m_callable;
    bool m_busy = false;
    int m_photoTag = -1;
    QSize m_photoSize { -1, -1 };
    QSize m_sentSize { -1, -1 };
};
