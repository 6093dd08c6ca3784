/*
 * Builds the layers of a design from photo paths and a case calibration. makeInitialScene adds the
 * photos first, then applies the calibration to them, then adds the design layer and the guides
 * layer. makeContentLayerForPhoto fills a separate layer for one photo and appends it to an
 * existing scene. In both, the guide lines go in before the proportion guide, because that guide
 * looks up the midline by its key.
 */
#include "case/InitialSceneContent.h"

#include "case/LMCaseCalibrationInfo.h"
#include "platform/LMLogging.h"

#include "gpu/TextureRegistry.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStringList>

#include <cmath>
#include <numbers>

using namespace LibVellox;

namespace {

constexpr float guideLineDepth = 2e-6f;
// Below this length the measured segment says nothing about the scale.
constexpr double shortestScaleSegment = 1e-5;
constexpr Sprite::Color transparentColor { 0, 0, 0, 0 };
constexpr double quarterTurn = std::numbers::pi / 2.0;

std::shared_ptr<Sprite> makePhotoSprite(const QString &path)
{
    auto photo = std::make_shared<Sprite>();
    photo->setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(path)));
    photo->setColor(Sprite::opaqueWhiteColor, false);
    photo->setSelectable(false, true);
    photo->setShowLoadingIndicator(true);
    return photo;
}

// The quarter turns the calibration keeps for the photo file a sprite shows.
int baseOrientationOf(const Sprite &photo, const LMCaseCalibrationInfo &calibration)
{
    QString path;
    if (const Texture2DSplit *split = photo.textureSplit(); split && split->coordinator())
        path = QDir::fromNativeSeparators(split->coordinator()->photoPath());
    // The calibration is asked by a path relative to the case: "/cases/a/requiredImages/x.jpg"
    // splits into "/cases/a" and "x.jpg", giving "requiredImages/x.jpg". The native separators
    // were converted above so that this split also matches Windows paths. Keeping empty parts
    // leaves at least one entry in the list, so last() is valid even for a sprite without a
    // texture path.
    const QStringList parts = path.split(QStringLiteral("/requiredImages/"), Qt::KeepEmptyParts);
    return calibration.baseOrientation(QStringLiteral("requiredImages/") + parts.last());
}

// The result is in radians: 10 degrees and one quarter turn give 0.1745 + 1.5708 = 1.7453. The sum
// is made in double and narrowed once at the end.
float photoAngle(double rotationDegrees, int quarterTurns)
{
    return float(rotationDegrees * std::numbers::pi / 180.0 + quarterTurns * quarterTurn);
}

std::shared_ptr<GuideLine> makeGuideLine(int orientation, int handleImageGroup)
{
    auto line = std::make_shared<GuideLine>(orientation);
    line->createHandle(TextureRegistry::getInstance().getTexture(handleImageGroup, 0));
    line->setDepth(guideLineDepth);
    return line;
}

// Null is a normal argument here, since an empty path leaves the layer without that photo.
void tagPhoto(const std::shared_ptr<Sprite> &photo, int photoTag)
{
    if (photo)
        photo->setPhotoTag(photoTag);
}

} // namespace

// The two paths are handled independently, so a layer can end up with both photos, one or none. An
// empty path does not remove a photo that was set before.
void setScenePhotos(
    const std::shared_ptr<ContentLayer> &layer, const QString &primaryPhotoPath, const QString &secondaryPhotoPath)
{
    if (!primaryPhotoPath.isEmpty()) {
        const std::shared_ptr<Sprite> primary = makePhotoSprite(primaryPhotoPath);
        layer->addChild(primary);
        layer->setPrimaryPhoto(primary);
    }
    if (!secondaryPhotoPath.isEmpty()) {
        const std::shared_ptr<Sprite> secondary = makePhotoSprite(secondaryPhotoPath);
        secondary->setActive(true, true);
        layer->addChild(secondary);
        layer->setSecondaryPhoto(secondary);
    }
}

// The angles, the secondary scale and the anchor are worked out from the calibration alone, not
// from the sprites' present values, so applying it again does not add up. A stored position of
// exactly (0, 0) or an unusable scale measure leaves the earlier value in place. The calibration
// must not be null.
void applyCalibrationToPhotos(Scene &scene, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const std::shared_ptr<ContentLayer> layer = scene.contentLayerAt(0);
    const std::shared_ptr<Sprite> primary = layer->primaryPhoto();
    const std::shared_ptr<Sprite> secondary = layer->secondaryPhoto();

    if (primary) {
        const float angle = photoAngle(calibration->mainPhotoRotation(), baseOrientationOf(*primary, *calibration));
        primary->setAngle(angle);
        // The active layer need not be layer 0, yet its mask takes the angle of layer 0's photo.
        if (const std::shared_ptr<ContentLayer> active = scene.activeContentLayer()) {
            if (const std::shared_ptr<Sprite> maskSprite = active->lipMaskLayer()->maskSprite())
                maskSprite->setAngle(angle);
        }
    }

    if (secondary) {
        const int quarterTurns = baseOrientationOf(*secondary, *calibration);
        secondary->setAngle(photoAngle(calibration->secondaryRotation(), quarterTurns));
        secondary->setUniformScale(calibration->secondaryScale());
        // The anchor is turned back by the quarter turns that photoAngle adds to the sprite: one
        // quarter turn rotates it by minus pi/2, none leaves it as stored. The free rotation from
        // secondaryRotation is not undone here.
        const QPointF storedAnchor = calibration->secondaryAnchorPos();
        secondary->setAnchor(
            Vector2(float(storedAnchor.x()), float(storedAnchor.y())).rotated(float(-quarterTurns * quarterTurn)));
        const QPointF position = calibration->secondaryPos();
        // Compared exactly: QPointF's own comparison would take a tiny offset for none.
        if (position.x() != 0.0 || position.y() != 0.0)
            secondary->setPosition(Vector2(float(position.x()), float(position.y())));
    }

    // The factor is millimetres per unit of the measured line: 50 mm over a line of length 200
    // gives 0.25.
    const ScaleCalibrationMeasure measure = calibration->scaleMeasure(0);
    const double length = measure.line.length();
    if (length > shortestScaleSegment) {
        // A stored length of 0 or one that is no number would make every measurement meaningless.
        const double factor = double(measure.distMM) / length;
        if (std::isfinite(factor) && factor > 0.0)
            scene.setContentScaleFactor(float(factor));
    }
}

void addDefaultGuideLines(const std::shared_ptr<GuidesLayer> &guides)
{
    const std::shared_ptr<GuideLine> horizontal
        = makeGuideLine(GuideLine::horizontal, SceneHandleImage::horizontalLine);
    horizontal->setActive(false, true);
    const std::shared_ptr<GuideLine> vertical = makeGuideLine(GuideLine::vertical, SceneHandleImage::verticalLine);
    vertical->invalidateGeometry();
    guides->addGuide(horizontal, GuidesLayer::horizontalLineKey);
    guides->addGuide(vertical, GuidesLayer::midlineKey);
}

void addProportionGuide(const std::shared_ptr<GuidesLayer> &guides)
{
    const std::shared_ptr<SceneElement> midline = guides->guideByKey(GuidesLayer::midlineKey);
    // Without a midline there is nothing to follow, so callers cannot count on the proportion
    // guide being there afterwards.
    if (!midline)
        return;
    auto guide = std::make_shared<ProportionGuide>(midline->id());
    const TextureRegistry &images = TextureRegistry::getInstance();
    guide->createChildren(images.getTexture(SceneHandleImage::curve, 0), images.getTexture(SceneHandleImage::move, 0));
    guide->setActive(true, true);
    guides->addGuide(guide, GuidesLayer::proportionGuideKey);
}

std::shared_ptr<Scene> makeInitialScene(const std::shared_ptr<LMCaseCalibrationInfo> &calibration,
    const QString &frontalPhotoPath, const QString &retractedPhotoPath, bool withGuides)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();

    setScenePhotos(layer, frontalPhotoPath, retractedPhotoPath);
    tagPhoto(layer->primaryPhoto(), 0);
    tagPhoto(layer->secondaryPhoto(), 1);
    // The photos must be registered with the layer by now, because the calibration finds them
    // through primaryPhoto and secondaryPhoto. Run any earlier, it would find neither and could
    // set just the scale factor.
    applyCalibrationToPhotos(*scene, calibration);
    // The retracted photo is placed for the screens that show it, but not seen in the design.
    if (const std::shared_ptr<Sprite> retracted = layer->secondaryPhoto())
        retracted->setColor(transparentColor, false);

    layer->addChild(std::make_shared<DesignLayer>());
    auto guides = std::make_shared<GuidesLayer>();
    guides->setKey(int(ContentLayer::guidesLayerKey));
    layer->addChild(guides);
    // The guides layer is added even without guides, so the scene has the same layers either way.
    if (withGuides) {
        addDefaultGuideLines(guides);
        addProportionGuide(guides);
    }
    return scene;
}

std::shared_ptr<ContentLayer> makeContentLayerForPhoto(
    const std::shared_ptr<Scene> &scene, const QString &photoPath, int photoTag)
{
    auto layer = std::make_shared<ContentLayer>();
    layer->setTag(photoTag);
    qCDebug(lmxLoggingCategory).noquote() << "Creating content layer with photo path: " + photoPath;

    setScenePhotos(layer, photoPath, QString());
    tagPhoto(layer->primaryPhoto(), photoTag);

    // The frontal and retracted photos share the design's first layer; only the other photos are
    // designed on.
    constexpr int firstDesignedPhotoTag = 2;
    constexpr int firstUserPhotoTag = 100;
    // Tag 1 gives a layer with just its photo, tag 2 adds the design layer and all default guides,
    // and tag 100 does the same but switches the proportion guide off.
    if (photoTag >= firstDesignedPhotoTag) {
        layer->addChild(std::make_shared<DesignLayer>());
        auto guides = std::make_shared<GuidesLayer>();
        layer->addChild(guides);
        addDefaultGuideLines(guides);
        addProportionGuide(guides);
        if (photoTag >= firstUserPhotoTag) {
            if (const std::shared_ptr<SceneElement> proportion = guides->guideByKey(GuidesLayer::proportionGuideKey))
                proportion->setActive(false, true);
        }
        layer->addKeyedChild(guides, ContentLayer::guidesLayerKey);
    }

    // Appended last, so the scene receives the layer with its content already in place. No
    // calibration is applied on this path.
    scene->appendContentLayer(layer);
    return layer;
}
