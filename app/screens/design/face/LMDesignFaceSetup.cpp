/*
 * Puts the proportion guide and midline of the frontal photo on the face, either at once or as a
 * chain of animations. proportionGuideTarget works out the goal from landmarks, stored midline and
 * photo; the placing, moving and animating methods all start from it. Moving a design first
 * carries the strokes by the difference between the old guide and the new goal, and only then
 * places the guide, because the old guide's values are needed for that difference. The remaining
 * methods handle the guide's accept button and signal, and the locking of upper teeth.
 */
#include "screens/design/face/LMDesignFaceSetup.h"

#include "screens/design/LMDesignContext.h"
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
#include "screens/design/face/FaceGuidePlacement.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QThread>

#include <cmath>

using namespace LibVellox;

namespace {

// The set-up's steps: the midline slides in, then the guide's base, width and length.
constexpr int slideDuration = 750;
// In milliseconds. The steps run one after another, so a full set-up takes 3 × 750 + 300 = 2550
// ms.
constexpr int lengthDuration = 300;

// Animates a Qt property by its name, so the target must declare one spelled exactly like that.
// The parent given here holds only until the animation is added to a group, which then owns it.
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

LMDesignFaceSetup::LMDesignFaceSetup(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

LMDesignFaceSetup::~LMDesignFaceSetup() = default;

std::optional<FaceGuideTarget> LMDesignFaceSetup::proportionGuideTarget(const LMShownScene &shown, bool faceOnly) const
{
    const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
    if (!photo)
        return std::nullopt;
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    std::optional<float> storedMidline;
    // The stored midline counts only when the case says it is set; otherwise the value stays empty
    // and the midline is derived from the face or the photo.
    if (caseFile && caseFile->calibrationInfo()->isMidlineSet())
        storedMidline = caseFile->calibrationInfo()->midlineX();
    if (LMFeatureDetectorController *features = m_design.featureDetectorController()) {
        // Empty when the landmarks hold no usable mouth outline, in which case the photo's middle
        // below is the fallback.
        if (std::optional<FaceGuideTarget> onFace = faceGuideTarget(features->faceData(), *photo, storedMidline))
            return onFace;
    }
    return faceOnly ? std::nullopt : photoGuideTarget(*photo, storedMidline);
}

void LMDesignFaceSetup::placeProportionGuide()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    const LMShownScene shown(m_context.drawContext());
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<GuidesLayer> guides = layer ? layer->guidesLayer() : nullptr;
    // The guide of the frontal photo: the other photos' layers keep theirs where the user put them.
    if (!guides || layer->tag() != 0)
        return;
    const std::optional<FaceGuideTarget> target = proportionGuideTarget(shown, false);
    if (!target)
        return;
    // Midline and guide are looked up separately, so one is still placed when the other is absent.
    if (const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)))
        midline->setPosition(target->midlineX);
    if (const auto guide
        = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey))) {
        guide->setScene(shown.scene().get(), false);
        // Laid out once where it was made, so that its smile curve exists before the guide moves and is
        // carried along in proportion.
        guide->UpdateGuideLines();
        guide->setMidlineBasePos(target->basePos);
        guide->setCentralWidth(target->centralWidth);
        guide->setGuideLength(target->guideLength);
        // The second layout draws the lines from the three values just set.
        guide->UpdateGuideLines();
    }
}

std::optional<FaceCarry> LMDesignFaceSetup::moveDesignOntoFace()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    // Declared outside the block so that the carry outlives it: the block ends this LMShownScene
    // before placeProportionGuide makes its own.
    std::optional<FaceCarry> carry;
    {
        const LMShownScene shown(m_context.drawContext());
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<GuidesLayer> guides = layer ? layer->guidesLayer() : nullptr;
        if (!guides || layer->tag() != 0)
            return std::nullopt;
        const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey));
        const auto guide
            = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
        // With faceOnly false, a photo without a usable mouth still gives a goal in its middle,
        // and the design is moved there.
        const std::optional<FaceGuideTarget> target = proportionGuideTarget(shown, false);
        // Checked before any stroke is touched, so an empty result means the design was left as it
        // was.
        if (!midline || !guide || !target)
            return std::nullopt;
        // Read before placeProportionGuide overwrites these values. The guide length stays 0
        // because faceCarry uses only midline, base and central width.
        FaceGuideTarget before;
        before.midlineX = midline->position();
        before.basePos = guide->midlineBasePos();
        before.centralWidth = guide->centralWidth();
        carry = faceCarry(before, *target);
        // Takes a point from the element's frame to the scene, carries it and brings it back,
        // since the carry is in scene coordinates. With an old midline 100, base 200 and width 20,
        // and new ones 150, 260 and 30, the scale is 1.5 and scene point (120, 180) goes to (180,
        // 230).
        const auto carried = [&](SceneElement &element, const Vector2 &local) {
            const Vector2 inScene = element.mapToScene(local);
            const QPointF moved = carry->map(QPointF(inScene.x, inScene.y));
            return element.mapFromScene(Vector2(float(moved.x()), float(moved.y())));
        };
        const float scale = float(carry->scale);
        for (const std::shared_ptr<DesignLayer> &design : layer->designLayers()) {
            if (!design)
                continue;
            for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
                const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
                if (!stroke || stroke->m_path.isEmpty())
                    continue;
                // Brought up to date first, because the points below are mapped through this
                // transform both ways.
                stroke->updateTransform();
                const std::uint32_t count = stroke->m_path.size();
                for (std::uint32_t i = 0; i < count; ++i)
                    stroke->setPoint(i, carried(*stroke, stroke->m_path[i]));
                // Done once after the loop, when all points have their new places, rather than for
                // each point.
                stroke->m_path.markDirty();
                stroke->invalidateGeometry();
                // A tooth's fill stands in its outline's frame: it moves and grows with the outline.
                if (stroke->childCount() > 0) {
                    // Only the first child is looked at; a child of another type there is left
                    // alone.
                    if (const auto fill = std::dynamic_pointer_cast<SimulationComponent>(stroke->children().front())) {
                        fill->setPosition(carried(*stroke, fill->position()));
                        fill->scaleBy(Vector2(scale, scale));
                        fill->setNeedsUpdate(true);
                    }
                }
            }
        }
        if (shown.scene())
            shown.scene()->noteHandleDragFinished();
    }
    // The guide's own move fits the teeth locked with it into its sections.
    placeProportionGuide();
    return carry;
}

void LMDesignFaceSetup::applyFaceFeaturesSetup()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    LMFeatureDetectorController *features = m_design.featureDetectorController();
    if (!features) {
        qCWarning(lmxLoggingCategory) << "Feature controller not found";
        return;
    }
    // A group already deleted reads null through its QPointer. Deleting a group deletes the
    // animations in it as well, so they need no list of their own.
    for (const QPointer<QAbstractAnimation> &group : std::as_const(m_animations)) {
        if (group)
            group->deleteLater();
    }
    m_animations.clear();

    const FaceData &face = features->faceData();
    const bool withLips = face.hasFeature(LMFeatureDetectorController::InnerLips)
        || face.hasFeature(LMFeatureDetectorController::OuterLips);
    if (!withLips)
        qCDebug(lmxLoggingCategory)
            << "No lip landmarks; skipping proportion-guide setup (non-full-face primary photo)";

    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    // Used as the midline's end only when the landmarks give no target; 0 without a case file.
    const float midX = caseFile ? caseFile->calibrationInfo()->midlineX() : 0.0f;

    const LMShownScene shown(m_context.drawContext());
    // This object owns the set-up's animations: the last one stays until the next set-up or the controller goes.
    auto *group = new QSequentialAnimationGroup(this);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<GuidesLayer> guides
        = layer ? std::dynamic_pointer_cast<GuidesLayer>(layer->childByKey(ContentLayer::guidesLayerKey)) : nullptr;
    if (guides) {
        // The guide's end values come from the landmarks carried onto the photo as the design shows it.
        const std::optional<FaceGuideTarget> target = withLips ? proportionGuideTarget(shown, true) : std::nullopt;
        // The midline slides even without lips, then to the case's stored value instead of the
        // face's.
        if (const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey))) {
            const double midlineEnd = target ? double(target->midlineX) : double(midX);
            group->addAnimation(slide(midline.get(), "position", midline->position(), midlineEnd, slideDuration, this));
        }
        const auto guide
            = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
        // Without a target from the mouth the guide stays where it is and its accept signal is not
        // connected.
        if (guide && target) {
            connect(guide.get(), &ProportionGuide::accepted, this, &LMDesignFaceSetup::proportionGuideFirstAccepted);
            group->addAnimation(slide(
                guide.get(), "midlineBasePos", guide->midlineBasePos(), double(target->basePos), slideDuration, this));
            group->addAnimation(
                slide(guide.get(), "centralWidth", guide->centralWidth(), target->centralWidth, slideDuration, this));
            // The length starts from twice its present value: at 40 with a target of 30 it runs
            // from 80 to 30. The start values of all slides are read here, before the group
            // starts.
            group->addAnimation(slide(
                guide.get(), "guideLength", 2.0f * guide->guideLength(), target->guideLength, lengthDuration, this));
        }
    }
    m_animations.append(QPointer<QAbstractAnimation>(group));
    // KeepWhenStopped leaves the finished group alive, so setupAnimations still lists it. Without
    // guides the group is empty, yet it is stored and started all the same.
    group->start(QAbstractAnimation::KeepWhenStopped);
}

void LMDesignFaceSetup::showProportionGuideAccept()
{
    if (const std::shared_ptr<ProportionGuide> guide = m_context.proportionGuide())
        guide->setAcceptButtonActive(true);
}

// Applies to the active design layer only, unlike moveDesignOntoFace, which goes through all of
// the layer's designs.
void LMDesignFaceSetup::handleProportionGuideLockedChange(bool locked)
{
    {
        const LMShownScene shown(m_context.drawContext());
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<DesignLayer> design = layer ? layer->activeDesignLayer() : nullptr;
        if (design) {
            for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
                if (!child || child->type() != ElementType::Stroke)
                    continue;
                const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
                // Open strokes and those without a tooth tag are passed over; the empty check also
                // guards the front() call below, which needs at least one character.
                if (!stroke || !stroke->m_path.isClosed() || stroke->toothTag().isEmpty())
                    continue;
                // The upper jaw's quadrants 1 and 2 follow the guide; a tag not starting with a digit counts
                // as quadrant 0.
                const QChar first = stroke->toothTag().front();
                // Tag "21" gives 2 and follows the guide, "36" gives 3 and keeps its own lock
                // state, and "x1" gives 0 and follows.
                const int quadrant = first.isDigit() ? first.digitValue() : 0;
                if (quadrant < 3)
                    stroke->setLocked(locked);
            }
        }
    }
    if (!locked)
        m_design.setDesignLayersActive(true);
    // Emitted for locking and unlocking alike, and even when no design layer was found.
    emit m_design.guideUnlinkedChanged();
}

// Disconnects itself on the first accept, so later accepts queue no further tasks until another
// set-up connects it again. The guide is known only through sender(), so this has to be called by
// its signal for the disconnect to happen.
void LMDesignFaceSetup::proportionGuideFirstAccepted()
{
    if (auto *guide = qobject_cast<ProportionGuide *>(sender()))
        disconnect(guide, &ProportionGuide::accepted, this, &LMDesignFaceSetup::proportionGuideFirstAccepted);
    m_design.queueAutoScaleRenderTasks();
}
