// The proportion guide on the design screen: placing it (and the midline) from the face landmarks of the
// open case, its accept button, locking the upper tooth outlines with it, and the photo thumbnails
// renewed once a photo's tiles are ready.
#include "screens/design/LMDesignController.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "platform/LMLogging.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Stroke.h"

#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QThread>

#include <cmath>

using namespace LibVellox;

namespace {

constexpr int midlineGuideKey = 5;
// The set-up's steps: the midline slides in, then the guide's base, width and length.
constexpr int slideDuration = 750;
constexpr int lengthDuration = 300;
// The points of the mouth outline whose heights give the guide's base, and the nose base's point whose
// x gives the edge of the central incisors.
constexpr int mouthUpperPoint = 2;
constexpr int mouthLowerPoint = 6;
constexpr int noseEdgePoint = 3;
// The central incisors' width from their edge's distance to the midline, and the guide length from it.
constexpr float centralWidthFactor = 1.25f;
constexpr float guideLengthFactor = 0.8f;

QPropertyAnimation *slide(
    QObject *target, const char *property, const QVariant &from, const QVariant &to, int duration, QObject *parent)
{
    auto *animation = new QPropertyAnimation(target, property, parent);
    animation->setKeyValueAt(0.0, from);
    animation->setKeyValueAt(1.0, to);
    animation->setDuration(duration);
    return animation;
}

} // namespace

void LMDesignController::applyFaceFeaturesSetup()
{
    Q_ASSERT(thread() == QThread::currentThread());
    LMFeatureDetectorController *features = featureDetectorController();
    if (!features) {
        qCWarning(lmxLoggingCategory) << "Feature controller not found";
        return;
    }
    for (const QPointer<QAbstractAnimation> &group : std::as_const(m_faceFeatureAnimations)) {
        if (group)
            group->deleteLater();
    }
    m_faceFeatureAnimations.clear();

    const FaceData &face = features->faceData();
    const int lipsType = face.hasFeature(LMFeatureDetectorController::InnerLips)
        ? LMFeatureDetectorController::InnerLips
        : LMFeatureDetectorController::OuterLips;
    const bool withLips = face.hasFeature(LMFeatureDetectorController::InnerLips)
        || face.hasFeature(LMFeatureDetectorController::OuterLips);
    if (!withLips)
        qCDebug(lmxLoggingCategory)
            << "No lip landmarks; skipping proportion-guide setup (non-full-face primary photo)";

    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    const float midX = caseFile ? caseFile->calibrationInfo()->midlineX() : 0.0f;

    const LMShownScene shown(drawContext());
    // The controller owns the set-up's animations: the last one stays until the next set-up or the controller goes.
    auto *group = new QSequentialAnimationGroup(this);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<GuidesLayer> guides
        = layer ? std::dynamic_pointer_cast<GuidesLayer>(layer->childByKey(ContentLayer::guidesLayerKey)) : nullptr;
    if (guides) {
        if (const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(midlineGuideKey))) {
            group->addAnimation(
                slide(midline.get(), "position", midline->position(), double(midX), slideDuration, this));
        }
        const auto guide
            = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
        // The points read below are looked up within their feature; a mouth outline too short for them
        // leaves the guide where it is.
        const std::optional<FaceData::Feature> lips = withLips ? features->landmarkFeature(lipsType) : std::nullopt;
        const std::optional<QPoint> upper = lips ? features->landmarkPoint(lipsType, mouthUpperPoint) : std::nullopt;
        const std::optional<QPoint> lower = lips ? features->landmarkPoint(lipsType, mouthLowerPoint) : std::nullopt;
        if (guide && lips && upper && lower) {
            connect(guide.get(), &ProportionGuide::accepted, this, &LMDesignController::proportionGuideFirstAccepted);
            const QRectF mouth = lips->boundingRect();
            const std::optional<QPoint> noseEdge
                = features->landmarkPoint(LMFeatureDetectorController::NoseBase, noseEdgePoint);
            const double edgeX
                = noseEdge ? double(noseEdge->x()) : mouth.width() * double(0.6f) * 0.5 * double(0.3f) + double(midX);
            const double base = double(upper->y() + lower->y()) * 0.5 + mouth.height() * 0.5;
            const float centralWidth = std::fabs(float(double(midX) - edgeX)) * centralWidthFactor;
            group->addAnimation(
                slide(guide.get(), "midlineBasePos", guide->midlineBasePos(), base, slideDuration, this));
            group->addAnimation(
                slide(guide.get(), "centralWidth", guide->centralWidth(), centralWidth, slideDuration, this));
            group->addAnimation(slide(guide.get(), "guideLength", 2.0f * guide->guideLength(),
                centralWidth / guideLengthFactor, lengthDuration, this));
        }
    }
    m_faceFeatureAnimations.append(QPointer<QAbstractAnimation>(group));
    group->start(QAbstractAnimation::KeepWhenStopped);
}

void LMDesignController::showProportionGuideAccept()
{
    if (const std::shared_ptr<ProportionGuide> guide = proportionGuide())
        guide->setAcceptButtonActive(true);
}

void LMDesignController::handleProportionGuideLockedChange(bool locked)
{
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<DesignLayer> design = layer ? layer->activeDesignLayer() : nullptr;
        if (design) {
            for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
                if (!child || child->type() != ElementType::Stroke)
                    continue;
                const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
                if (!stroke || !stroke->m_path.isClosed() || stroke->toothTag().isEmpty())
                    continue;
                // The upper jaw's quadrants 1 and 2 follow the guide; a tag not starting with a digit counts
                // as quadrant 0.
                const QChar first = stroke->toothTag().front();
                const int quadrant = first.isDigit() ? first.digitValue() : 0;
                if (quadrant < 3)
                    stroke->setLocked(locked);
            }
        }
    }
    if (!locked)
        setDesignLayersActive(true);
    emit guideUnlinkedChanged();
}

void LMDesignController::proportionGuideFirstAccepted()
{
    if (auto *guide = qobject_cast<ProportionGuide *>(sender()))
        disconnect(guide, &ProportionGuide::accepted, this, &LMDesignController::proportionGuideFirstAccepted);
    queueAutoScaleRenderTasks();
}

void LMDesignController::refreshThumbnailForPhoto(int photoTag)
{
    qCDebug(lmxLoggingCategory) << "Done generating tiles for image: " << photoTag;
    if (const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile())
        caseFile->updateThumbnailForRequiredImage(RequiredImageType(photoTag), QSize(-1, -1));
    // Made by name or by member pointer, the connection goes either way.
    if (auto *photo = qobject_cast<Sprite *>(sender())) {
        disconnect(photo, &Sprite::loadingFinished, this, &LMDesignController::refreshThumbnailForPhoto);
        disconnect(photo, SIGNAL(loadingFinished(int)), this, SLOT(refreshThumbnailForPhoto(int)));
    }
}
