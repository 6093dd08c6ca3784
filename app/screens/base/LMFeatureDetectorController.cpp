/*
 * Shifts the landmarks stored in the case from photo pixels to coordinates around the photo's
 * centre, and measures the face on them. processActiveCase checks the case for both eyes, then
 * runs handleProcessingFinished, which shifts a copy, hands it to m_detector and signals a full
 * face. takeCaseMouthLandmarks does the same for lips, without signals. The landmark readers see
 * only what m_detector holds, and setting another case leaves that as it is, so one of the two
 * must run after the case changes.
 */
#include "screens/base/LMFeatureDetectorController.h"

#include "case/FeatureDetector.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "platform/LMExtensionManager.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLineF>
#include <QThread>

#include <algorithm>
#include <limits>

namespace {

// The nose tip (the last point of the nose bridge) and the chin (the middle point of the jaw outline)
// of the 68-point face markup.
constexpr int noseTipIndex = 3;
constexpr int chinIndex = 8;

// The model file the detector is given: the full model when the extension folder has it, else the
// mobile one, whether present or not.
QString landmarkModelPath()
{
    // A folder that is missing lists no files, so the mobile name is chosen then too.
    const QDir folder(LMExtensionManager::extensionDataPath());
    const QStringList files = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QString name = files.contains(QLatin1String(LMFeatureDetectorController::landmarkModelFileName))
        ? QLatin1String(LMFeatureDetectorController::landmarkModelFileName)
        : QLatin1String(LMFeatureDetectorController::mobileLandmarkModelFileName);
    return folder.absoluteFilePath(name);
}

} // namespace

LMFeatureDetectorController::LMFeatureDetectorController(QObject *parent)
    : QObject(parent)
    , m_detector(createFeatureDetector(this))
{
    // These connections are matched by signature text at run time: a renamed signal or slot still
    // compiles, but is no longer connected.
    connect(m_detector, SIGNAL(featuresDataReady()), this, SLOT(handleProcessingFinished()));
    connect(m_detector, SIGNAL(processingError(QString)), this, SLOT(handleProcessingError(QString)));
    m_detector->setLandmarkFilePath(landmarkModelPath());
}

LMFeatureDetectorController::~LMFeatureDetectorController() = default;

void LMFeatureDetectorController::setProcessingImage(bool value)
{
    if (m_processingImage == value)
        return;
    m_processingImage = value;
    emit processingImageChanged(value);
}

QVariant LMFeatureDetectorController::activeCase() const
{
    return QVariant::fromValue(m_activeCase.data());
}

void LMFeatureDetectorController::setActiveCase(const QVariant &caseFile)
{
    m_activeCase = caseFile.value<LMCaseFile *>();
}

void LMFeatureDetectorController::setActiveCaseFile(LMCaseFile *caseFile)
{
    m_activeCase = caseFile;
}

const FaceData &LMFeatureDetectorController::faceData() const
{
    return m_detector->faceData();
}

bool LMFeatureDetectorController::hasFaceData() const
{
    return m_detector->hasFaceData();
}

void LMFeatureDetectorController::setFaceData(const FaceData &faceData)
{
    m_detector->setFaceData(faceData);
}

std::optional<FaceData::Feature> LMFeatureDetectorController::landmarkFeature(int type) const
{
    const FaceData &landmarks = faceData();
    if (!landmarks.hasFeature(type))
        return std::nullopt;
    FaceData::Feature feature = landmarks.feature(type);
    if (feature.points().isEmpty()) {
        qCDebug(lmxLoggingCategory) << "Face landmark feature" << type << "has no points - skipping what needs it";
        return std::nullopt;
    }
    return feature;
}

std::optional<QPoint> LMFeatureDetectorController::landmarkPoint(int type, int index) const
{
    const std::optional<FaceData::Feature> feature = landmarkFeature(type);
    if (!feature)
        return std::nullopt;
    if (index < 0 || index >= feature->points().size()) {
        qCDebug(lmxLoggingCategory) << "Face landmark feature" << type << "has no point" << index << "of"
                                    << feature->points().size() << "- skipping what needs it";
        return std::nullopt;
    }
    return feature->points().at(index);
}

QSize LMFeatureDetectorController::displayedImageSize(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // size() reports the stored size even with auto-transform on, so a quarter turn is applied
    // here: 4000 x 3000 becomes 3000 x 4000. The Rotate90 bit is also set for 270 degrees and for
    // mirrored quarter turns.
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

std::optional<double> LMFeatureDetectorController::centreLineX(
    const FaceData &landmarks, const std::function<QPointF(const QPointF &)> &toFrame)
{
    if (!landmarks.hasFeature(JawLine))
        return std::nullopt;
    const QList<QPoint> jaw = landmarks.feature(JawLine).points();
    if (jaw.isEmpty())
        return std::nullopt;
    const QList<QPoint> bridge
        = landmarks.hasFeature(NoseBridge) ? landmarks.feature(NoseBridge).points() : QList<QPoint>();
    // Needs at least 4 bridge points and 9 jaw points. A nose tip carried to x 10 and a chin
    // carried to 14 give 12.
    if (bridge.size() > noseTipIndex && jaw.size() > chinIndex)
        return (toFrame(QPointF(bridge.at(noseTipIndex))).x() + toFrame(QPointF(jaw.at(chinIndex))).x()) / 2.0;
    // The infinities let the first point set both bounds, and the jaw has at least one. Points at
    // 20, 50 and 90 give 55, the middle of the extent, not the average.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const QPoint &point : jaw) {
        const double x = toFrame(QPointF(point)).x();
        low = std::min(low, x);
        high = std::max(high, x);
    }
    return (low + high) / 2.0;
}

bool LMFeatureDetectorController::takeCaseMouthLandmarks()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_activeCase)
        return false;
    FaceData landmarks(m_activeCase->frontalFaceData());
    if (!landmarks.hasFeature(OuterLips) && !landmarks.hasFeature(InnerLips))
        return false;
    const QSize size = displayedImageSize(m_activeCase->localCasePhotoPath(RequiredFrontal));
    if (!size.isValid())
        return false;
    // In a 4000 x 3000 photo the point (2500, 1000) becomes (500, -500). Only this copy moves; the
    // case keeps photo pixels.
    landmarks.translate(-0.5f * float(size.width()), -0.5f * float(size.height()));
    setFaceData(landmarks);
    return true;
}

float LMFeatureDetectorController::calculateAngle()
{
    const std::optional<FaceData::Feature> second = landmarkFeature(SecondEye);
    const std::optional<FaceData::Feature> first = landmarkFeature(FirstEye);
    if (!second || !first)
        return 0.0f;
    // QLineF measures counter-clockwise from the x axis, so a line running straight left is 180
    // and gives 0. With the second eye at (100, 0) and the first at (-100, 20), lower on screen,
    // the angle is about 185.7 and the result about 5.7.
    return float(QLineF(second->center(), first->center()).angle() - 180.0);
}

int LMFeatureDetectorController::calculateMidLineX()
{
    const std::optional<FaceData::Feature> jaw = landmarkFeature(JawLine);
    return jaw ? int(jaw->center().x()) : 0;
}

bool LMFeatureDetectorController::processActiveCase(bool cacheOnly)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Both ways take the landmarks the case holds: this controller never detects on its own.
    Q_UNUSED(cacheOnly);
    if (!m_activeCase)
        return false;
    const FaceData &stored = m_activeCase->frontalFaceData();
    if (stored.isEmpty() || !stored.hasFeature(SecondEye) || !stored.hasFeature(FirstEye))
        return false;
    setProcessingImage(false);
    // A direct call: the landmarks are held before the next line reads them back.
    handleProcessingFinished();
    // A face that failed the full-face check still gives true here, though no ready signal was
    // sent for it.
    return faceData().hasFeature(SecondEye) && faceData().hasFeature(FirstEye);
}

void LMFeatureDetectorController::handleProcessingFinished()
{
    // Its callers come only with a case: a detector result without one has nothing to be measured on.
    if (!m_activeCase)
        return;
    FaceData landmarks(m_activeCase->frontalFaceData());
    const QSize size = displayedImageSize(m_activeCase->localCasePhotoPath(RequiredFrontal));
    landmarks.translate(-0.5f * float(size.width()), -0.5f * float(size.height()));
    // Centred like the shifted landmarks, so that isFullFace gets both in one frame: a 4000-wide
    // photo spans -2000 to 2000.
    const QRectF imageRect(-0.5 * size.width(), -0.5 * size.height(), size.width(), size.height());

    const bool fullFace = landmarks.isFullFace(imageRect);
    if (!fullFace)
        qCDebug(lmxLoggingCategory) << "Not drawing face landmark strokes (failed full-face check)";
    // Held even when the check failed, and set before the signals, so that a slot reading faceData
    // finds the new landmarks.
    setFaceData(landmarks);
    setProcessingImage(false);
    if (fullFace) {
        emit featuresDataReady();
        emit featuresDataLoaded();
    }
}

void LMFeatureDetectorController::handleProcessingError(QString error)
{
    // Lowered before the failure signal, so its listeners find the flag down. The landmarks held
    // so far stay.
    setProcessingImage(false);
    qCCritical(lmxLoggingCategory).noquote() << "Failed to process image:" << error;
    emit featureDetectionFailed();
}
