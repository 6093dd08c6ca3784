// Fitting the camera to the whole photo shown, following the item's size, and the snapshot of the display
// switches.
#include "ScreenTestSupport.h"

#include "case/FaceData.h"
#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneView.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <algorithm>
#include <optional>

using namespace ScreenTest;
using namespace LibVellox;

namespace {

using Feature = LMFeatureDetectorController::FeatureType;

// A feature whose bounding rectangle is centred on the point (two points symmetric around it).
FaceData::Feature featureAround(int type, QPoint centre)
{
    FaceData::Feature feature;
    feature.setType(type);
    feature.appendPoint(centre - QPoint(10, 4));
    feature.appendPoint(centre + QPoint(10, 4));
    return feature;
}

class FittingTest : public ScreenViewTest
{
protected:
    void SetUp() override
    {
        ScreenViewTest::SetUp();
        bindCaseScene();
        panel = item->viewDrawContext()->renderPanel();
    }

    void setLandmarks(const QList<FaceData::Feature> &features)
    {
        QMap<int, FaceData::Feature> map;
        for (const FaceData::Feature &feature : features)
            map.insert(feature.type(), feature);
        FaceData landmarks;
        landmarks.setFeatures(map);
        controller->featureDetectorController()->setFaceData(landmarks);
    }

    // Puts the camera somewhere else at once.
    void moveCameraAway()
    {
        SceneView away = panel->view;
        away.setPosition(Vector2(999, 999), false);
        away.setZoom(3.0f, false);
        panel->setViewBounds(away);
    }

    std::shared_ptr<RenderPanel> panel;
};

// Fit frames the whole photo, wherever the face lies on it and whatever of it the landmarks hold.
TEST_F(FittingTest, TheWholePhotoIsFittedWhereverTheFaceLies)
{
    const QPoint mouth(20, 80);
    const QPoint jaw(-6, 40);
    const QPoint firstEye(-50, -40);
    const QPoint secondEye(70, -20);
    // The photo and the item have the same shape: the photo spans the item's width and height.
    const float photoFit = (2.0f * (TestCase::photoWidth / 2) / float(viewWidth)) / item->contentScaleFactor();

    struct Case
    {
        const char *name;
        QList<FaceData::Feature> features;
        int photoTag;
    };
    const std::vector<Case> cases {
        { "mouth and jaw",
            { featureAround(Feature::OuterLips, mouth), featureAround(Feature::JawLine, jaw),
                featureAround(Feature::FirstEye, firstEye) },
            RequiredFrontal },
        { "mouth and both eyes",
            { featureAround(Feature::OuterLips, mouth), featureAround(Feature::FirstEye, firstEye),
                featureAround(Feature::SecondEye, secondEye) },
            RequiredFrontal },
        { "mouth only", { featureAround(Feature::OuterLips, mouth) }, RequiredFrontal },
        { "no landmarks", {}, RequiredFrontal },
        { "the retracted photo shown", { featureAround(Feature::OuterLips, mouth), featureAround(Feature::JawLine, jaw) },
            RequiredRetracted },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->setActivePhotoTag(c.photoTag);
        setLandmarks(c.features);
        moveCameraAway();
        QSignalSpy announced(panel.get(), &RenderPanel::viewBoundsChanged);

        controller->zoomFitToView();

        EXPECT_GE(announced.count(), 1);
        EXPECT_FLOAT_EQ(panel->view.targetPosition.x, 0.0f);
        EXPECT_FLOAT_EQ(panel->view.targetPosition.y, 0.0f);
        EXPECT_FLOAT_EQ(panel->view.targetZoom, photoFit);
        // Animated: the camera moves there over the next frames.
        EXPECT_FLOAT_EQ(panel->view.position.x, 999.0f);
    }
}

// The photo's longer side against the item's decides: a tall photo is not cut at the top and the bottom.
TEST_F(FittingTest, ThePhotosWidthAndHeightBothFitTheItem)
{
    setLandmarks({ featureAround(Feature::OuterLips, QPoint(0, 0)) });
    const std::shared_ptr<Sprite> photo = shownLayer()->primaryPhoto();
    struct Case
    {
        std::uint32_t width;
        std::uint32_t height;
        float zoom; // before the content scale
    };
    for (const Case c : { Case { 1280, 100, 1280.0f / viewWidth }, Case { 1280, 4000, 4000.0f / viewHeight },
             Case { 320, 320, 320.0f / viewHeight } }) {
        SCOPED_TRACE(c.height);
        photo->Width = c.width;
        photo->Height = c.height;
        controller->zoomFitToView();
        // A photo far larger than the view is fitted whole too: the fit widens the view's zoom range.
        EXPECT_FLOAT_EQ(panel->view.targetZoom, c.zoom / item->contentScaleFactor());
    }
}

TEST_F(FittingTest, ThePanelTakesTheItemsSize)
{
    // A size change of the item reaches the panel at once: whole item pixels for the view, device pixels
    // for the camera.
    item->setSize(QSizeF(20.7, 10.2));
    EXPECT_EQ(panel->viewBounds.width, 20);
    EXPECT_EQ(panel->viewBounds.height, 10);
    EXPECT_FLOAT_EQ(panel->view.pixelScale, 1.0f);
    EXPECT_FLOAT_EQ(panel->view.bufferSize.width, 41.4f);
    EXPECT_FLOAT_EQ(panel->view.bufferSize.height, 20.4f);

    // A window size change gives the same, whatever the window's size.
    panel->viewBounds.width = 0;
    panel->view.bufferSize.width = 0.0f;
    controller->windowSizeUpdated(QSize(1024, 768));
    EXPECT_EQ(panel->viewBounds.width, 20);
    EXPECT_FLOAT_EQ(panel->view.bufferSize.width, 41.4f);
}

// A view laid out again after a fit (the page's panels come after the screen's own fit) shows the whole
// photo again, at once; once the person has zoomed or panned, a new size keeps their view.
TEST_F(FittingTest, ANewSizeRefitsTheViewUntilThePersonMovesIt)
{
    controller->zoomFitToView();
    // The item's size changes without the window's: the page's panels took room.
    item->setSize(QSizeF(viewWidth, viewHeight / 2.0));
    controller->itemSizeUpdated();
    const float halfHeightFit = (float(TestCase::photoHeight) / float(viewHeight / 2.0)) / item->contentScaleFactor();
    EXPECT_FLOAT_EQ(panel->view.targetZoom, halfHeightFit);
    EXPECT_FLOAT_EQ(panel->view.zoom, halfHeightFit) << "the refit lands at once";

    SceneView zoomed = panel->view;
    zoomed.setZoom(0.5f, false);
    panel->setViewBounds(zoomed);
    item->setSize(QSizeF(viewWidth, viewHeight));
    controller->itemSizeUpdated();
    EXPECT_FLOAT_EQ(panel->view.targetZoom, 0.5f);
}

TEST_F(FittingTest, APageMovingItsPanelsAsksForAFrame)
{
    grab();
    QSignalSpy frames(view, &QQuickWindow::frameSwapped);
    controller->updateUIRectanglesToVellox();
    EXPECT_TRUE(frames.wait(5000));
}

TEST_F(FittingTest, TheDisplaySwitchesComeBackAfterAReload)
{
    drawLipMask();
    controller->setActivePhotoOpacity(0.6f);
    controller->setLipMaskMode(LMViewControllerBase::LipMaskOnMouthMasked);
    controller->saveDisplayState();
    QVariantMap saved;
    for (const char *name : LMViewControllerBase::displayStateProperties)
        saved.insert(QString::fromLatin1(name), controller->property(name));

    controller->setGuidesLayerActive(false);
    controller->setMeasuresLayerActive(false);
    controller->setDesignLayersActive(false);
    controller->setGuideUnlinked(!saved.value("guideUnlinked").toBool());
    controller->setLipMaskMode(LMViewControllerBase::LipMaskOff);
    controller->setActivePhotoTag(RequiredRetracted);
    controller->setActivePhotoOpacity(1.0f);
    ASSERT_FALSE(controller->guidesLayerActive());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        controller->restoreDisplayState();
        for (const char *name : LMViewControllerBase::displayStateProperties) {
            SCOPED_TRACE(name);
            EXPECT_EQ(controller->property(name), saved.value(QString::fromLatin1(name)));
        }
    }
    // The photo came back through the undo stack like any switch.
    EXPECT_TRUE(shownScene()->undoStack()->canUndo());
    controller->undo();
    EXPECT_EQ(controller->activePhotoTag(), RequiredRetracted);
}

TEST_F(FittingTest, NothingIsRestoredBeforeASnapshot)
{
    SignalLog log(controller.get());
    controller->restoreDisplayState();
    EXPECT_TRUE(log.names.isEmpty());
}

} // namespace
