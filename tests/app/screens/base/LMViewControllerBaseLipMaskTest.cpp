// The lip mask's four modes, the masking of the mouth on the frontal photo, and the mouth area.
#include "ScreenTestSupport.h"

#include "case/FaceData.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "quick/VelloxItem.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "tools/AbstractTool.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>

using namespace ScreenTest;
using namespace LibVellox;

namespace {

using Mode = LMViewControllerBase::LipMaskMode;

// Drives a screen controller's lip-mask mode, mouth masking and mouth bounds against a bound case
// scene. The fixture binds the scene first, then keeps the shown layer and its frontal photo,
// which the tests compare with what the controller reports. Tests that need an outline call
// drawLipMask() before touching the mode. The mode is not a plain stored value: it is read back
// from the mask's visibility, the masked state and the active tool, so several tests set the tool
// before reading it.
class LipMaskTest : public ScreenViewTest
{
protected:
    // The base fixture has to be set up before a scene can be bound, and the layer exists only
    // once it is. A missing photo is a fatal failure here, so the test body does not run and photo
    // can be dereferenced without a check.
    void SetUp() override
    {
        ScreenViewTest::SetUp();
        bindCaseScene();
        layer = shownLayer();
        photo = layer->primaryPhoto();
        ASSERT_TRUE(photo);
    }

    // Takes the first tool of that type, so the manager must hold at least one; front() on an
    // empty list is undefined.
    std::shared_ptr<AbstractTool> lipMaskTool() const
    {
        return item->toolManager()->toolsOfType(AbstractTool::lipMaskType).front();
    }

    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<Sprite> photo;
};

TEST_F(LipMaskTest, TheFourModes)
{
    drawLipMask();
    const std::shared_ptr<MaskLayer> lipMask = layer->lipMaskLayer();
    const std::shared_ptr<Sprite> mask = lipMask->maskSprite();
    const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow();
    ASSERT_TRUE(mask && shadow);
    // The tool's index is looked up at run time, while the selection and tooth tools have
    // constants.
    const int lipTool = item->toolManager()->toolIndex(lipMaskTool().get());

    // One step: the tool active beforehand, with -1 for none, the mode written, and then the tool,
    // visibility, masking and mode expected afterwards.
    struct Case
    {
        const char *name;
        int toolBefore;
        int mode;
        int toolAfter;
        bool shown;
        bool masked;
        int reads;
    };
    // The rows run in order on one controller, so each starts from the mask state the previous one
    // left. Turning the mask on after "off, from editing" therefore also checks that a hidden mask
    // is shown again. Leaving the lip-mask tool or having no tool ends in the selection tool, but
    // the tooth tool survives.
    const std::vector<Case> cases {
        { "editing", ToolManager::SelectToolIndex, Mode::LipMaskEditing, lipTool, true, false, Mode::LipMaskEditing },
        { "on, from editing", lipTool, Mode::LipMaskOn, ToolManager::SelectToolIndex, true, false, Mode::LipMaskOn },
        { "on with the mouth masked", ToolManager::SelectToolIndex, Mode::LipMaskOnMouthMasked,
            ToolManager::SelectToolIndex, true, true, Mode::LipMaskOnMouthMasked },
        { "on again", ToolManager::SelectToolIndex, Mode::LipMaskOn, ToolManager::SelectToolIndex, true, false,
            Mode::LipMaskOn },
        { "off, from editing", lipTool, Mode::LipMaskOff, ToolManager::SelectToolIndex, false, false,
            Mode::LipMaskOff },
        { "on while drawing teeth keeps that tool", ToolManager::ToothToolIndex, Mode::LipMaskOn,
            ToolManager::ToothToolIndex, true, false, Mode::LipMaskOn },
        { "off with no tool", -1, Mode::LipMaskOff, ToolManager::SelectToolIndex, false, false, Mode::LipMaskOff },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.toolBefore < 0)
            item->toolManager()->clearActiveTool();
        else
            ASSERT_TRUE(item->toolManager()->setActiveTool(c.toolBefore));
        // Created after the tool is set, so the log holds only what the mode change announces.
        SignalLog log(controller.get());
        controller->setLipMaskMode(c.mode);
        EXPECT_EQ(item->toolManager()->activeToolIndex(), c.toolAfter);
        EXPECT_EQ(mask->isActive(), c.shown);
        EXPECT_EQ(shadow->isActive(), c.shown);
        EXPECT_EQ(controller->mouthContentMasked(), c.masked);
        EXPECT_EQ(controller->lipMaskMode(), c.reads);
        EXPECT_EQ(controller->property("lipMaskMode").toInt(), c.reads);
        // Holds for the off rows too: switching the mask off hides the outline but does not delete
        // it.
        EXPECT_TRUE(controller->hasLipMaskDefined());
        // Only the last three names are compared, since a change of tool may announce other things
        // before them.
        EXPECT_EQ(log.names.mid(log.names.size() - 3),
            (QStringList { "mouthContentMaskedChanged", "lipMaskModeChanged", "hasLipMaskDefinedChanged" }));
        if (c.mode == Mode::LipMaskEditing || c.mode == Mode::LipMaskOn) {
            EXPECT_TRUE(layer->manipLayer()->isActive());
        }
    }
    item->toolManager()->clearActiveTool();
}

TEST_F(LipMaskTest, MaskingTheMouthKeepsTheOutlineOnThePhoto)
{
    drawLipMask();
    controller->setLipMaskMode(Mode::LipMaskOnMouthMasked);
    // Fatal on purpose, because front() below needs a fill to exist.
    ASSERT_EQ(photo->pathFills().size(), 1u);
    // Alpha 0 makes the photo transparent inside the outline; unmasking puts opaque white back and
    // leaves the path fill in place.
    EXPECT_EQ(photo->innerMaskColor(), (Sprite::Color { 255, 255, 255, 0 }));
    EXPECT_EQ(photo->pathFills().front()->path.size(), layer->lipMaskLayer()->maskPath().size());

    // The photo shows again inside the outline; its fill stays, and is not added twice.
    controller->setMouthContentMasked(false);
    EXPECT_EQ(photo->innerMaskColor(), Sprite::opaqueWhiteColor);
    controller->setMouthContentMasked(true);
    EXPECT_EQ(photo->pathFills().size(), 1u);
    EXPECT_TRUE(controller->mouthContentMasked());
}

TEST_F(LipMaskTest, WithoutAnOutlineNothingIsMasked)
{
    // The case's first design has the lip-mask layer but no outline yet.
    EXPECT_EQ(controller->lipMaskMode(), Mode::LipMaskOff);
    EXPECT_FALSE(controller->hasLipMaskDefined());
    SignalLog log(controller.get());
    // With no outline to fill, the request is dropped whole: no signal, no fill on the photo, and
    // the state still reads unmasked.
    controller->setMouthContentMasked(true);
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_TRUE(photo->pathFills().empty());
    EXPECT_FALSE(controller->mouthContentMasked());
}

TEST_F(LipMaskTest, ReadingTheModeOfALayerWithoutLipMaskGivesItOne)
{
    auto plain = std::make_shared<Scene>();
    plain->addContentLayer();
    // The fixture's scene has to be replaced before binding, so that the controller shows this
    // photoless one.
    scene = SynchronizingScene(plain);
    bindCaseScene();
    const std::shared_ptr<ContentLayer> bare = shownLayer();
    bare->removeChild(bare->childByKey(ContentLayer::lipMaskLayerKey));
    ASSERT_FALSE(bare->childByKey(ContentLayer::lipMaskLayerKey));

    // This read has a side effect: it puts the missing lip-mask layer back, as the lookup two
    // lines below confirms. The new layer has no outline, so the mode is off.
    EXPECT_EQ(controller->lipMaskMode(), Mode::LipMaskOff);
    EXPECT_FALSE(controller->hasLipMaskDefined());
    EXPECT_TRUE(bare->childByKey(ContentLayer::lipMaskLayerKey));

    // Without a photo the lip-mask tool makes no outline: the selection tool comes back, nothing is told.
    SignalLog log(controller.get());
    controller->setLipMaskMode(Mode::LipMaskEditing);
    EXPECT_EQ(item->toolManager()->activeToolIndex(), int(ToolManager::SelectToolIndex));
    EXPECT_TRUE(log.names.isEmpty());
}

TEST_F(LipMaskTest, TheModeFollowsTheActiveTool)
{
    drawLipMask();
    struct Case
    {
        const char *name;
        int tool;
        int reads;
    };
    const int lipTool = item->toolManager()->toolIndex(lipMaskTool().get());
    // The mask stays shown throughout and only the tool changes. With no tool at all the mode
    // still reads as editing, not as on.
    const std::vector<Case> cases {
        { "the lip-mask tool", lipTool, Mode::LipMaskEditing },
        { "the selection tool", ToolManager::SelectToolIndex, Mode::LipMaskOn },
        { "no tool", -1, Mode::LipMaskEditing },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tool < 0)
            item->toolManager()->clearActiveTool();
        else
            ASSERT_TRUE(item->toolManager()->setActiveTool(c.tool));
        EXPECT_EQ(controller->lipMaskMode(), c.reads);
    }
}

// Checks the order of the sources: outer lips, inner lips, face rectangle, frontal photo, then a
// fixed rectangle. A source without data passes on to the next, as when outer lips without points
// give way to the inner lips.
TEST_F(LipMaskTest, TheMouthAreaComesFromTheLandmarksThenThePhoto)
{
    const auto feature = [](int type, std::initializer_list<QPoint> points) {
        FaceData::Feature made;
        made.setType(type);
        for (const QPoint &point : points)
            made.appendPoint(point);
        return made;
    };
    // The points span 200 by 60 around (200, 230). The expected area keeps that centre with a
    // quarter of the width and half of the height: 50 by 30, from (175, 215).
    const FaceData::Feature outer = feature(LMFeatureDetectorController::OuterLips, { { 100, 200 }, { 300, 260 } });
    const FaceData::Feature inner = feature(LMFeatureDetectorController::InnerLips, { { 100, 200 }, { 300, 260 } });
    const FaceData::Feature noPoints = feature(LMFeatureDetectorController::OuterLips, {});

    struct Case
    {
        const char *name;
        QList<FaceData::Feature> features;
        QRectF face;
        bool bound;
        QRectF expected;
    };
    // The photo is centred on the origin, so its rectangle starts at minus half its size. The last
    // row also unloads the scene, which leaves only the fixed rectangle.
    const std::vector<Case> cases {
        { "the outer lips", { outer }, QRectF(), true, QRectF(175, 215, 50, 30) },
        { "the inner lips", { inner }, QRectF(), true, QRectF(175, 215, 50, 30) },
        { "outer lips without points", { noPoints, inner }, QRectF(), true, QRectF(175, 215, 50, 30) },
        { "the face only", {}, QRectF(10, 20, 400, 500), true, QRectF(10, 20, 400, 500) },
        { "the frontal photo", {}, QRectF(), true,
            QRectF(
                -TestCase::photoWidth / 2, -TestCase::photoHeight / 2, TestCase::photoWidth, TestCase::photoHeight) },
        { "nothing", {}, QRectF(), false, QRectF(-400, -200, 800, 300) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bound)
            bindCaseScene();
        else
            controller->unloadScene();
        FaceData landmarks;
        // Keyed by feature type, so a second feature of the same type in a row would replace the
        // first.
        QMap<int, FaceData::Feature> features;
        for (const FaceData::Feature &f : c.features)
            features.insert(f.type(), f);
        landmarks.setFeatures(features);
        landmarks.setFaceRect(c.face);
        controller->featureDetectorController()->setFaceData(landmarks);
        EXPECT_EQ(controller->mouthBounds(), c.expected);
        EXPECT_EQ(controller->property("mouthBounds").toRectF(), c.expected);
    }

    // New landmarks announce a new mouth area.
    QSignalSpy ready(controller.get(), &LMViewControllerBase::featureDataReady);
    // The last row left the scene unloaded, so this also shows that the relay does not depend on a
    // bound scene.
    emit controller->featureDetectorController()->featuresDataReady();
    EXPECT_EQ(ready.count(), 1);
}

} // namespace
