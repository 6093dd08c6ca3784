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

namespace {

// The model file the detector is given: the full model when the extension folder has it, else the
// mobile one, whether present or not.
QString landmarkModelPath()
{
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
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

float LMFeatureDetectorController::calculateAngle()
{
    const std::optional<FaceData::Feature> second = landmarkFeature(SecondEye);
    const std::optional<FaceData::Feature> first = landmarkFeature(FirstEye);
    if (!second || !first)
        return 0.0f;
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
    handleProcessingFinished();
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
    const QRectF imageRect(-0.5 * size.width(), -0.5 * size.height(), size.width(), size.height());

    const bool fullFace = landmarks.isFullFace(imageRect);
    if (!fullFace)
        qCDebug(lmxLoggingCategory) << "Not drawing face landmark strokes (failed full-face check)";
    setFaceData(landmarks);
    setProcessingImage(false);
    if (fullFace) {
        emit featuresDataReady();
        emit featuresDataLoaded();
    }
}

void LMFeatureDetectorController::handleProcessingError(QString error)
{
    setProcessingImage(false);
    qCCritical(lmxLoggingCategory).noquote() << "Failed to process image:" << error;
    emit featureDetectionFailed();
}
