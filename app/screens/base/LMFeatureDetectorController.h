#pragma once

#include "case/FaceData.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

#include <optional>

class FeatureDetector;
class LMCaseFile;

// The face landmarks of the open case's frontal photo, for one screen. The landmarks come only from the
// case (stored there by the document controller's landmark detection); this controller moves them into
// the photo's centred frame (origin at the photo's centre), checks that they describe a full frontal face
// and holds them in its feature detector. Screens read them for the view fit, the mouth area and the
// calibration guides; the rotation page writes edited contours back with setFaceData.
//
// Contract: GUI thread only. It never starts a detection of its own and never writes into the case. The
// case is held weakly. Every landmark read goes through landmarkFeature or landmarkPoint, which treat an
// absent feature, a feature without points and a point index past the end as missing, so the step that
// needed them is skipped (points that are missing from a feature that is there are logged).
class LMFeatureDetectorController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool processingImage READ processingImage NOTIFY processingImageChanged)
    Q_PROPERTY(QVariant activeCase READ activeCase WRITE setActiveCase NOTIFY activeCaseChanged)

public:
    // Feature types of the landmarks.
    enum FeatureType : int {
        JawLine = 0,
        NoseBridge = 3,
        NoseBase = 4,
        FirstEye = 5,
        SecondEye = 6,
        OuterLips = 7,
        InnerLips = 8,
    };

    // The landmark model files, looked for in the extension data folder.
    static constexpr const char *landmarkModelFileName = "shape_predictor_68_face_landmarks.dat";
    static constexpr const char *mobileLandmarkModelFileName = "shape_predictor_68_face_landmarks_for_mobile.dat";

    explicit LMFeatureDetectorController(QObject *parent = nullptr);
    ~LMFeatureDetectorController() override;

    bool processingImage() const { return m_processingImage; }
    void setProcessingImage(bool value);
    QVariant activeCase() const;
    void setActiveCase(const QVariant &caseFile);
    // Stores the case without a signal.
    void setActiveCaseFile(LMCaseFile *caseFile);

    const FaceData &faceData() const;
    bool hasFaceData() const;
    void setFaceData(const FaceData &faceData);

    // A feature of the held landmarks that has points; empty when it is absent, and, with a log line, when
    // it has none.
    std::optional<FaceData::Feature> landmarkFeature(int type) const;
    // One point of a feature; empty, with a log line, when the feature or the point is missing.
    std::optional<QPoint> landmarkPoint(int type, int index) const;
    // The size of a photo as shown: its stored size, width and height swapped when its orientation turns
    // it by a quarter; invalid when the file cannot be read.
    static QSize displayedImageSize(const QString &path);
    // The x of the face's centre line in the frame that toFrame carries landmark points into (the scene of a
    // photo that the face set-up levelled): the middle of the nose tip and the chin, where the landmarks hold
    // both; else the middle of the jaw outline's box in that frame. Empty without a jaw outline. Taken
    // after the carrying, since the box of a turned jaw has its middle off the face's centre line.
    static std::optional<double> centreLineX(
        const FaceData &landmarks, const std::function<QPointF(const QPointF &)> &toFrame);
    // Holds the landmarks the case carries even without both eyes (contours placed by hand may hold the lips
    // alone), in the photo's centred frame; false without a case or without a lip contour in them. Signals
    // nothing: the screens that need a full face ask processActiveCase.
    bool takeCaseMouthLandmarks();

public slots:
    // The face's rotation in degrees from the line through the eye centres; 0 without both eyes.
    float calculateAngle();
    // The x of the jaw line's centre, truncated toward zero; 0 without a jaw line.
    int calculateMidLineX();
    // Takes the landmarks the case holds; false without a case or without both eyes in them.
    bool processActiveCase(bool cacheOnly);

signals:
    void imageURLChanged(QUrl imageURL);
    void featuresDataReady();
    void featuresDataLoaded();
    void processingImageChanged(bool processingImage);
    void activeCaseChanged();
    void featureDetectionFailed();

private slots:
    void handleProcessingFinished();
    void handleProcessingError(QString error);

private:
    bool m_processingImage = false;
    FeatureDetector *m_detector = nullptr; // child
    QPointer<LMCaseFile> m_activeCase;
};
