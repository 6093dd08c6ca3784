/*
 * Builds the scenes in which a user lines up a case's photos. Each builder makes a new scene with
 * one content layer, puts the photos in it, applies the calibration to them, and then adds guide
 * lines or a calibration segment on top. The photos have to be in the layer before the calibration
 * is applied, since applying it works on the scene's photos. Calibration objects are only read
 * here; where other values are needed, a copy is changed instead.
 */
#include "case/CalibrationScenes.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseCalibrationInfo.h"

#include "gpu/TextureRegistry.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "measure/CalibrationLine.h"
#include "render/Sprite.h"
#include "scene/Scene.h"

#include <QLineF>
#include <QObject>

using namespace LibVellox;

namespace {

constexpr float guideLineDepth = 2e-6f;
// Where the rotation-calibration lines start, in scene units.
constexpr float eyeLineOffset = 200.0f;
constexpr float lipCommissureY = 800.0f;
constexpr float pupilsY = 200.0f;
// Half of the starting segment: it runs from -100 to 100 on the x axis, 200 units in all.
constexpr float defaultCalibrationHalfLength = 100.0f;
constexpr Sprite::Color transparentColor { 0, 0, 0, 0 };

Vector2 toVector(const QPointF &point)
{
    return Vector2(float(point.x()), float(point.y()));
}

// Either photo may be missing, as when the secondary match passes an empty primary path, so each
// is checked before it is tagged. The tags tell the two photos apart: 0 for the primary, 1 for the
// secondary.
std::shared_ptr<Scene> makeSceneWithPhotos(const QString &primaryPhotoPath, const QString &secondaryPhotoPath)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    setScenePhotos(layer, primaryPhotoPath, secondaryPhotoPath);
    if (const std::shared_ptr<Sprite> primary = layer->primaryPhoto())
        primary->setPhotoTag(0);
    if (const std::shared_ptr<Sprite> secondary = layer->secondaryPhoto())
        secondary->setPhotoTag(1);
    return scene;
}

} // namespace

void addGuideLine(
    const std::shared_ptr<GuidesLayer> &guides, int key, int orientation, const QString &label, float x, float y)
{
    // Every orientation other than 0 gets the horizontal handle image.
    const int imageGroup = orientation != 0 ? SceneHandleImage::horizontalLine : SceneHandleImage::verticalLine;
    auto line = std::make_shared<GuideLine>(orientation);
    line->createHandle(TextureRegistry::getInstance().getTexture(imageGroup, 0));
    line->setDepth(guideLineDepth);
    line->setHandlePosition(Vector2(x, y));
    // An empty label is not passed on at all, so the line keeps whatever label state it was
    // created with.
    if (!label.isEmpty())
        line->setLabel(label);
    guides->addGuide(line, unsigned(key));
}

void addCalibrationLine(Scene &scene, const QLineF &matchLine)
{
    auto line
        = std::make_shared<CalibrationLine>(TextureRegistry::getInstance().getTexture(SceneHandleImage::curve, 0));
    line->initialize();
    // A segment stored earlier is shown again where the user left it; the default is only a
    // starting point for a first visit.
    if (isCalibrationLineSet(matchLine)) {
        line->setStartPoint(toVector(matchLine.p1()));
        line->setEndPoint(toVector(matchLine.p2()));
    } else {
        line->setStartPoint(Vector2(-defaultCalibrationHalfLength, 0.0f));
        line->setEndPoint(Vector2(defaultCalibrationHalfLength, 0.0f));
    }
    scene.addElement(line);
}

// The calibration must not be null: the guide lines read its midline directly. The labels are
// translated while the scene is built, so a scene made before a language change keeps its old
// texts.
std::shared_ptr<Scene> makeRotationCalibrationScene(
    const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QString &frontalPhotoPath, bool withGuides)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    setScenePhotos(layer, frontalPhotoPath, QString());
    applyCalibrationToPhotos(*scene, calibration);
    if (const std::shared_ptr<Sprite> primary = layer->primaryPhoto())
        primary->setPhotoTag(0);

    if (withGuides) {
        auto guides = std::make_shared<GuidesLayer>();
        // The guides layer hangs below the content layer and gets a fixed key, and each line in it
        // has a key of its own, so lines are identified by key and not by their translated label.
        guides->setKey(int(ContentLayer::guidesLayerKey));
        layer->addChild(guides);
        addGuideLine(guides, GuidesLayer::midlineKey, GuideLine::vertical, QObject::tr("Midline"),
            calibration->midlineX(), 0.0f);
        // The right eye lies at the smaller x, as in a photo of someone facing the camera. With
        // the midline at 500 the eye lines start at 300 and 700. Vertical lines carry their
        // position in x and pass 0 for y; the horizontal ones below do the opposite.
        addGuideLine(guides, CalibrationGuideKey::rightEye, GuideLine::vertical, QObject::tr("Right Eye"),
            calibration->midlineX() - eyeLineOffset, 0.0f);
        addGuideLine(guides, CalibrationGuideKey::leftEye, GuideLine::vertical, QObject::tr("Left Eye"),
            calibration->midlineX() + eyeLineOffset, 0.0f);
        addGuideLine(guides, CalibrationGuideKey::lipCommissure, GuideLine::horizontal, QObject::tr("Lip Commissure"),
            0.0f, lipCommissureY);
        // Unlike the eye lines, the two horizontal lines start at fixed heights that do not depend
        // on the calibration.
        addGuideLine(guides, CalibrationGuideKey::pupils, GuideLine::horizontal, QObject::tr("Pupils"), 0.0f, pupilsY);
    }
    return scene;
}

std::shared_ptr<Scene> makeSecondaryMatchScene(
    const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QString &retractedPhotoPath)
{
    const std::shared_ptr<Scene> scene = makeSceneWithPhotos(QString(), retractedPhotoPath);

    // The user marks the segment on the retracted photo as it was taken: only its base orientation.
    auto upright = std::make_shared<LMCaseCalibrationInfo>(*calibration);
    // These four values are the neutral ones: no turn, no shift, anchor at the origin, size
    // unchanged. They are set on the copy because the caller's calibration is shared, and changing
    // it would lose the stored match.
    upright->setSecondaryRotation(0);
    upright->setSecondaryPos(QPointF(0, 0));
    upright->setSecondaryAnchorPos(QPointF(0, 0));
    upright->setSecondaryScale(1);
    applyCalibrationToPhotos(*scene, upright);

    // Only the photo's placement is neutral; the segment still comes from the stored calibration,
    // so an earlier marking reappears.
    addCalibrationLine(*scene, calibration->secondaryMatchLine());
    return scene;
}

std::shared_ptr<Scene> makePrimaryMatchScene(const std::shared_ptr<LMCaseCalibrationInfo> &calibration,
    const QString &frontalPhotoPath, const QString &retractedPhotoPath)
{
    const std::shared_ptr<Scene> scene = makeSceneWithPhotos(frontalPhotoPath, retractedPhotoPath);
    applyCalibrationToPhotos(*scene, calibration);
    // The screen fades the retracted photo in itself.
    if (const std::shared_ptr<Sprite> retracted = scene->activeContentLayer()->secondaryPhoto())
        retracted->setColor(transparentColor, false);
    // This step edits the segment on the frontal photo, stored apart from the one marked on the
    // retracted photo.
    addCalibrationLine(*scene, calibration->primaryMatchLine());
    return scene;
}
