// The design page in the program's window: a signed-in person opens a case with a frontal photo from the
// gallery and designs on it with the mouse and the keyboard; the case lives on the embedded local back-end
// of this process.

#include "DesignPageFixture.h"

#include "CloudTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"
#include "case/ScenePayloadCodec.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ManipButton.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/design/LMDesignController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using namespace pagetest;

class DesignPageTest : public designtest::DesignPageFixture
{
protected:
    bool openNewCaseInDesign()
    {
        return DesignPageFixture::openNewCaseInDesign(
            "dee@example.com", QStringLiteral("Dee"), QStringLiteral("Signer"));
    }

    // The pixels of the image within a small distance of the colour.
    static int pixelsNear(const QImage &image, const QColor &colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                        + qAbs(pixel.blue() - colour.blue())
                    < 24)
                    ++count;
            }
        }
        return count;
    }

    // A turn of the mouse wheel over the view's middle; positive turns away from the user.
    void wheel(int angle)
    {
        const QPointF at = viewPoint(0.5, 0.5);
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
    }

    float zoom() const { return view()->zoomValue(); }
    // The zoom's animation has reached the zoom asked for. It eases a fixed share of the way each frame, so
    // on a slow (sanitized, software-drawn, loaded) run it takes many seconds.
    bool zoomSettled() const
    {
        return lmtest::waitFor(
            [&] {
                view()->requestVelloxFrame();
                return qAbs(view()->curZoomActual() - zoom()) < zoom() * 0.001f;
            },
            30000);
    }
};

TEST_F(DesignPageTest, TheCaseOpensFromTheGalleryWithItsPhotoToolsAndPanels)
{
    ASSERT_TRUE(openNewCaseInDesign());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Opened")));

    // The view shows the photo: its dark mouth and light teeth cover parts of the view.
    const QImage shot = viewShot();
    EXPECT_GT(pixelsNear(shot, QColor(60, 20, 25)), shot.width() * shot.height() / 100) << "no mouth in the view";
    EXPECT_GT(pixelsNear(shot, QColor(235, 230, 215)), shot.width() * shot.height() / 200) << "no teeth in the view";

    // The palette holds the tool manager's tools by name, the selection tool chosen.
    const QStringList names { "Select", "Tooth", "Shape", "Measure", "Simulate", "Lip Mask" };
    for (int index = 0; index < names.size(); ++index) {
        QQuickItem *button = waitShown(QStringLiteral("toolButton%1").arg(index), 10000);
        ASSERT_TRUE(button) << index;
        EXPECT_EQ(button->property("text").toString(), names[index]);
        EXPECT_EQ(button->property("checked").toBool(), index == 0) << index;
    }

    // The inspector column and the dialog overlay reach the page and its controller, and the main window
    // reads the page's controller as the current one.
    for (const QString &name : { QStringLiteral("designInspector"), QStringLiteral("designOverlay") }) {
        QQuickItem *place = findItem(window, name);
        ASSERT_TRUE(place) << qPrintable(name);
        EXPECT_EQ(place->property("page").value<QObject *>(), page()) << qPrintable(name);
        EXPECT_EQ(place->property("controller").value<QObject *>(), design()) << qPrintable(name);
    }
    EXPECT_EQ(
        findItem(window, QStringLiteral("mainContent"))->property("currentController").value<QObject *>(), design());

    // Back in the gallery the case stays open, and the design shows again from there.
    const QString sceneId = design()->currentSceneId();
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 10000));
    EXPECT_TRUE(documents->hasActiveCase());
    ASSERT_TRUE(openDesign());
    EXPECT_EQ(design()->currentSceneId(), sceneId);
}

TEST_F(DesignPageTest, AToothOutlineIsDrawnUndoneRedoneAndDeletedWithTheMouseAndKeys)
{
    ASSERT_TRUE(openNewCaseInDesign());
    const int before = strokeCount();
    const QImage opened = viewShot();

    // Drawn with the tooth tool, away from the guides.
    ASSERT_TRUE(drawToothOutline(0.72, 0.8));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ToothDrawn")));
    const QImage drawn = viewShot();
    EXPECT_NE(drawn, opened);
    EXPECT_TRUE(findItem(window, QStringLiteral("undoButton"))->isEnabled());

    // Ctrl+Z takes the outline away, Ctrl+Shift+Z brings it back.
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return strokeCount() == before; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ToothUndone")));
    EXPECT_NE(viewShot(), drawn);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return strokeCount() == before + 1; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ToothRedone")));

    // Selected with a click on its first point, Delete removes it; the selection tool's actions (in the
    // bar's row or its "more" menu, as the bar's room allows) are enabled while it is selected.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(0.68, 0.85));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *deleteAction = findItem(window, QStringLiteral("contextAction2"));
            return deleteAction && deleteAction->isEnabled();
        },
        10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ToothSelected")));
    key(Qt::Key_Delete);
    ASSERT_TRUE(lmtest::waitFor([&] { return strokeCount() == before; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ToothDeleted")));

    // Escape drops a chosen tool for the selection tool.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton1")));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "toolButton1")->property("checked").toBool(); }, 10000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "toolButton0")->property("checked").toBool(); }, 10000));
    EXPECT_FALSE(findItem(window, QStringLiteral("toolButton1"))->property("checked").toBool());
}

TEST_F(DesignPageTest, TheKeysTheWheelAndAPinchZoomAndCtrlZeroFitsTheView)
{
    // The view's zoom counts scene units per pixel: zooming in makes it smaller.
    ASSERT_TRUE(openNewCaseInDesign());
    const float fitted = zoom();
    const QImage fittedShot = viewShot();
    const auto isFitted = [&] { return qAbs(zoom() - fitted) < fitted * 0.01f; };

    // +, -, Ctrl+0; each key waits for the zoom it asked for.
    key(Qt::Key_Plus);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() < fitted * 0.85f; }, 10000));
    ASSERT_TRUE(zoomSettled());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ZoomedIn")));
    EXPECT_NE(viewShot(), fittedShot);
    const float zoomedIn = zoom();
    key(Qt::Key_Minus);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() > zoomedIn * 1.2f; }, 10000));
    key(Qt::Key_Plus);
    key(Qt::Key_Plus);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() < fitted * 0.7f; }, 10000));
    key(Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor(isFitted, 10000));
    ASSERT_TRUE(zoomSettled());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Fitted")));

    // Ctrl with the arrows zooms too, and the arrows alone move the view.
    key(Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() < fitted * 0.7f; }, 10000));
    key(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() > fitted * 0.75f; }, 10000));
    const QPointF before = view()->viewPos();
    key(Qt::Key_Left);
    ASSERT_TRUE(lmtest::waitFor([&] { return view()->viewPos().x() < before.x() - 20; }, 10000))
        << view()->viewPos().x() << " from " << before.x();
    key(Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor(isFitted, 10000));

    // The wheel turned away from the user zooms in, towards the user out.
    wheel(120);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() < fitted * 0.8f; }, 10000));
    const float wheeledIn = zoom();
    wheel(-120);
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() > wheeledIn * 1.2f; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Wheeled")));

    // Two fingers spread apart on the view zoom in.
    key(Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor(isFitted, 10000));
    // The test owns the device it makes; deleting it takes it off the platform's list again.
    const std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
    QTest::touchEvent(window, touchScreen.get()).press(0, viewPoint(0.45, 0.5)).press(1, viewPoint(0.55, 0.5));
    for (int step = 1; step <= 5; ++step) {
        const qreal spread = 0.05 + step * 0.04;
        QTest::touchEvent(window, touchScreen.get())
            .move(0, viewPoint(0.5 - spread, 0.5))
            .move(1, viewPoint(0.5 + spread, 0.5));
        ASSERT_TRUE(waitFrames(1));
    }
    QTest::touchEvent(window, touchScreen.get()).release(0, viewPoint(0.25, 0.5)).release(1, viewPoint(0.75, 0.5));
    ASSERT_TRUE(lmtest::waitFor([&] { return zoom() < fitted * 0.5f; }, 10000)) << zoom() << " after " << fitted;
    ASSERT_TRUE(waitFrames(2));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Pinched")));

    // The header's fit button fits again.
    ASSERT_TRUE(clickShown(QStringLiteral("zoomFitButton")));
    ASSERT_TRUE(lmtest::waitFor(isFitted, 10000));
}

TEST_F(DesignPageTest, VariationsAreMadeRenamedCopiedDeletedAndFoundAgainAfterReopening)
{
    ASSERT_TRUE(openNewCaseInDesign());
    const int fresh = strokeCount();
    ASSERT_TRUE(drawToothOutline(0.72, 0.8));
    // The outline named 11 takes the place of the template's tooth 11 where the design shows one.
    const int drawn = strokeCount();
    ASSERT_EQ(variationNames().size(), 1);
    EXPECT_EQ(shownVariation(), 0);
    const QString original = variationNames().value(0);
    const QImage first = viewShot();

    // A second variation: a new design without the outline, shown.
    ASSERT_TRUE(clickShown(QStringLiteral("newVariationButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return variationNames().size() == 2 && shownVariation() == 1; }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return designShown() && strokeCount() == fresh; }, 30000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_SecondVariation")));
    EXPECT_NE(viewShot(), first);
    // Two designs made by default are told apart by their number, also in the rename field.
    EXPECT_EQ(variationNames(), QStringList({ "Design 1", "Design 2" }));

    // Renamed through its menu and the dialog.
    ASSERT_TRUE(variationMenu(1, QStringLiteral("renameVariationItem")));
    QQuickItem *field = waitShown(QStringLiteral("variationNameField"), 10000);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Design 2"));
    typeInto(window, field, QStringLiteral("Wide Smile"), true);
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_RenameAsked")));
    key(Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return variationNames().value(1) == QStringLiteral("Wide Smile"); }, 10000))
        << qPrintable(variationNames().join(',')) << " / "
        << qPrintable(documents->activeCaseFile()->sceneNames().join(','));
    EXPECT_EQ(documents->activeCaseFile()->sceneNames().value(1), QStringLiteral("Wide Smile"));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Renamed")));

    // The first one copied: three variations, the most a case holds, and no add button any more.
    ASSERT_TRUE(variationMenu(0, QStringLiteral("duplicateVariationItem")));
    // The bar counts the copy before its tab is made and titled.
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return variationNames().size() == 3 && variationNames().value(2) == QStringLiteral("Design 3"); }, 30000))
        << qPrintable(variationNames().join(','));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("newVariationButton"))));
    EXPECT_EQ(shownVariation(), 1);
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Duplicated")));

    // The copy deleted after the question; the design shown stays.
    ASSERT_TRUE(variationMenu(2, QStringLiteral("deleteVariationItem")));
    ASSERT_TRUE(waitShown(QStringLiteral("variationDeleteText"), 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_DeleteAsked")));
    key(Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return variationNames().size() == 2; }, 30000));
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("newVariationButton"))));

    // The bar keeps its order: the first, then the renamed second.
    ASSERT_EQ(variationNames(), QStringList({ original, QStringLiteral("Wide Smile") }));

    // Back to the first: its outline shows again.
    ASSERT_TRUE(clickShown(QStringLiteral("variation0")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shownVariation() == 0; }, 30000))
        << qPrintable(variationNames().join(',')) << " showing " << shownVariation();
    ASSERT_TRUE(lmtest::waitFor([&] { return strokeCount() == drawn; }, 30000))
        << "the first design shows " << strokeCount() << " outlines, not " << drawn;
    EXPECT_EQ(variationNames(), QStringList({ original, QStringLiteral("Wide Smile") }));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_BackToFirst")));
    const QStringList names = variationNames();

    // Closed and opened again from the gallery: the same variations, the first shown with its outline.
    const QString caseId = documents->activeCaseFile()->id();
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("closeCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000));
    documents->openCase(caseId);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->hasActiveCase(); }, 60000));
    ASSERT_TRUE(openDesign());
    EXPECT_EQ(variationNames(), names);
    EXPECT_EQ(variationNames().value(shownVariation()), original);
    EXPECT_EQ(strokeCount(), drawn);
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Reopened")));
}

TEST_F(DesignPageTest, AnEditIsSavedOnceTheEditingPauses)
{
    ASSERT_TRUE(openNewCaseInDesign());
    QQuickItem *designPage = page();
    EXPECT_EQ(designPage->property("idleSaveInterval").toInt(), 5000);
    ASSERT_TRUE(drawToothOutline(0.72, 0.8));
    EXPECT_FALSE(undoStackClean());
    const int saves = designPage->property("idleSaveCount").toInt();
    // A short pause keeps the test short. It is set once the edit is made: on a slow run the drawing's
    // last steps outlasted a short pause, and the edit was saved before the test looked.
    designPage->setProperty("idleSaveInterval", 400);

    // The pause passes: the design is saved and its undo stack marked clean.
    ASSERT_TRUE(lmtest::waitFor([&] { return undoStackClean(); }, 30000));
    EXPECT_GT(designPage->property("idleSaveCount").toInt(), saves);
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->activeCaseFile()->isSavingInProgress(); }, 30000));
    EXPECT_FALSE(documents->activeCaseFile()->hasUnsavedSceneChanges());
}

// Signing out closes the case at once, before the idle save: the design on show goes to the case first.
TEST_F(DesignPageTest, AnEditMadeJustBeforeSigningOutIsKept)
{
    ASSERT_TRUE(openNewCaseInDesign());
    ASSERT_TRUE(drawToothOutline(0.72, 0.8));
    const int drawn = strokeCount();
    ASSERT_FALSE(undoStackClean());
    const QString caseId = documents->activeCaseFile()->id();

    ASSERT_TRUE(triggerMenu(QStringLiteral("accountMenu"), QStringLiteral("signOutAction")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 30000));
    ASSERT_TRUE(signIn(QStringLiteral("dee@example.com"), QStringLiteral("correct horse")));
    documents->openCase(caseId);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->hasActiveCase(); }, 60000));
    ASSERT_TRUE(openDesign());
    EXPECT_EQ(strokeCount(), drawn);
}

TEST_F(DesignPageTest, ThePhotoListLayerSwitchesAndLipMaskRowDriveTheView)
{
    ASSERT_TRUE(openNewCaseInDesign());
    LMDesignController *controller = design();

    // The case's one photo is listed and shown.
    QQuickItem *photo = waitShown(QStringLiteral("designPhoto0"), 10000);
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->property("highlighted").toBool());
    EXPECT_EQ(controller->activePhotoTag(), 0);

    // The guides switched off and on: the view loses them and gets them back.
    ASSERT_TRUE(controller->guidesLayerActive());
    const QImage withGuides = viewShot();
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !controller->guidesLayerActive(); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_GuidesOff")));
    EXPECT_NE(viewShot(), withGuides);
    EXPECT_FALSE(findItem(window, QStringLiteral("guidesLayerSwitch"))->property("checked").toBool());
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return controller->guidesLayerActive(); }, 10000));

    // The design layer switched off hides the template's teeth; the undo key brings no switch back (the
    // switches are no edits).
    ASSERT_TRUE(clickShown(QStringLiteral("designLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !controller->designLayersActive(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("designLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return controller->designLayersActive(); }, 10000));

    // The lip mask's row: no mask yet, so a tap starts drawing one with the lip-mask tool.
    EXPECT_EQ(textOf(window, QStringLiteral("lipMaskModeLabel")), QStringLiteral("Off"));
    EXPECT_FALSE(controller->hasLipMaskDefined());
    ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
    ASSERT_TRUE(lmtest::waitFor([&] { return controller->lipMaskMode() == 1; }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "toolButton5")->property("checked").toBool(); }, 10000));
    EXPECT_EQ(textOf(window, QStringLiteral("lipMaskModeLabel")), QStringLiteral("Editing"));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_LipMaskEditing")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "toolButton0")->property("checked").toBool(); }, 10000));

    // "Edit" opens the case's photos, where photos are imported; Escape closes them again.
    ASSERT_TRUE(clickShown(QStringLiteral("photosEditButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("photoSlot1"), 10000));
    EXPECT_TRUE(page()->property("overlayOpen").toBool());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_Photos")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoSlot1")); }, 10000));
    EXPECT_FALSE(page()->property("overlayOpen").toBool());
}

TEST_F(DesignPageTest, AnOcclusalPhotoIsPlacedOverTheFrontalOneWhenFirstShownAndWithItsEditButton)
{
    ASSERT_TRUE(openNewCaseInDesign());
    LMDesignController *controller = design();
    // An occlusal photo joins the case: the photo list shows it.
    QImage occlusal(900, 700, QImage::Format_RGB32);
    occlusal.fill(QColor(40, 90, 160));
    ASSERT_TRUE(occlusal.save(photoFolder.filePath("occlusal.jpg"), "JPEG", 92));
    documents->importPhotoForActiveCase(2, photoFolder.filePath("occlusal.jpg"));
    QQuickItem *occlusalRow = waitShown(QStringLiteral("designPhoto2"), 60000);
    ASSERT_TRUE(occlusalRow);

    // Shown for the first time, it is placed: the tool bar, the variations and the inspector give way.
    click(window, occlusalRow);
    ASSERT_TRUE(lmtest::waitFor([&] { return controller->isLayerSetupActive(); }, 10000));
    EXPECT_EQ(controller->activePhotoTag(), 2);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "designToolBar")); }, 10000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("variationBar"))));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("designInspector"))));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("placePhotoButton2"))));
    ASSERT_TRUE(waitFrames(3));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_PlacingPhoto")));

    // Choosing the frontal photo ends the placement first.
    ASSERT_TRUE(clickShown(QStringLiteral("designPhoto0")));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return !controller->isLayerSetupActive() && controller->activePhotoTag() == 0; }, 10000));
    ASSERT_TRUE(waitShown(QStringLiteral("designToolBar"), 10000));

    // Back on the occlusal photo, its "Edit" button places it again.
    ASSERT_TRUE(clickShown(QStringLiteral("designPhoto2")));
    ASSERT_TRUE(lmtest::waitFor([&] { return controller->activePhotoTag() == 2; }, 10000));
    EXPECT_FALSE(controller->isLayerSetupActive());
    ASSERT_TRUE(clickShown(QStringLiteral("placePhotoButton2")));
    ASSERT_TRUE(lmtest::waitFor([&] { return controller->isLayerSetupActive(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("designPhoto0")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !controller->isLayerSetupActive(); }, 10000));
}

TEST_F(DesignPageTest, ACaseThatTurnsReadOnlyIsShownButNoLongerEdited)
{
    ASSERT_TRUE(openNewCaseInDesign());
    ASSERT_TRUE(drawToothOutline(0.72, 0.8));
    const int outlines = strokeCount();
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton1")));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, "toolButton1")->property("checked").toBool(); }, 10000));

    // The case is deleted elsewhere: it turns read-only, and so does the page.
    documents->activeCaseFile()->setReadOnly(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->readOnly(); }, 10000));
    for (const QString &name : { QStringLiteral("toolButton0"), QStringLiteral("toolButton1"),
             QStringLiteral("undoButton"), QStringLiteral("newVariationButton") })
        EXPECT_FALSE(findItem(window, name)->isEnabled()) << qPrintable(name);
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("variationMenuButton0"))));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_ReadOnly")));

    // Clicks on the view draw nothing, and the undo key takes nothing back.
    const qreal points[][2] { { 0.28, 0.76 }, { 0.36, 0.76 }, { 0.36, 0.85 } };
    for (const auto &point : points)
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(point[0], point[1]));
    ASSERT_TRUE(waitFrames(3));
    EXPECT_FALSE(outlineAcceptButton().has_value());
    EXPECT_EQ(strokeCount(), outlines);
    const int undoIndex = undoStackIndex();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitFrames(2));
    EXPECT_EQ(undoStackIndex(), undoIndex);
    EXPECT_EQ(strokeCount(), outlines);
}

} // namespace

namespace {

// Another device (a second app on the program's back-end, signed in to the same account) saves the design
// on show while the person's outline is not saved yet: the outline stays, the other version is kept as a
// variation beside it, and the page says so in one line, which a click puts away.
using firebase::firestore::FieldValue;

TEST_F(DesignPageTest, AnotherDevicesSaveMeetingAnUnsavedOutlineIsKeptBesideItAndSaidInOneLine)
{
    ASSERT_TRUE(openNewCaseInDesign());
    LMDesignController *controller = design();
    const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
    const QString designId = controller->currentSceneId();
    controller->saveData();
    ASSERT_TRUE(lmtest::waitFor([&] { return !caseFile->isSavingInProgress(); }, 30000));
    const QFuture<void> flushed = caseFile->flushPendingWrites(30000);
    ASSERT_TRUE(lmtest::waitFor([&] { return flushed.isFinished(); }, 60000));

    const std::unique_ptr<firebase::App> surgery = openProgramBackEnd("surgery");
    ASSERT_TRUE(surgery);
    const auto signedIn = firebase::auth::Auth::GetAuth(surgery.get())->SignInWithEmailAndPassword("dee@example.com", password);
    ASSERT_TRUE(cloudtest::await(signedIn));
    ASSERT_EQ(signedIn.error(), 0);
    const firebase::firestore::DocumentReference scene
        = firebase::firestore::Firestore::GetInstance(surgery.get())
              ->Document("lmx_cases/" + caseFile->id().toStdString() + "/scenes/" + designId.toStdString());
    const auto read = scene.Get(firebase::firestore::Source::kServer);
    ASSERT_TRUE(cloudtest::await(read));
    ASSERT_TRUE(read.result() && read.result()->exists());
    const LibVellox::SynchronizingScene theirs = deserializeScene(
        LMCaseDataKeys::sceneDataTypePortableBinary, FirebaseCaseDataProvider::sceneDataOf(*read.result()));
    ASSERT_TRUE(theirs);
    {
        // The other device's version: an outline of its own in the design layer.
        const SceneLock lock(theirs);
        auto stroke = std::make_shared<LibVellox::Stroke>();
        stroke->initialize();
        for (const Vector2 &point : { Vector2(-5, -5), Vector2(5, -5), Vector2(5, 5) })
            stroke->m_path.addPoint(point);
        lock.scene()->activeContentLayer()->activeDesignLayer()->addChild(stroke);
    }

    ASSERT_TRUE(drawToothOutline(0.72, 0.8));
    const int drawn = strokeCount();
    ASSERT_FALSE(undoStackClean());
    // Saved as a device saves a design: the whole scene document.
    const QByteArray bytes = serializeScene(LMCaseDataKeys::sceneDataTypePortableBinary, theirs);
    const auto saved = scene.Set({ { "scene_data", FieldValue::Blob(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())) },
        { "content_hash", FieldValue::String(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()) },
        { "lastModified", FieldValue::ServerTimestamp() }, { "format", FieldValue::String("c_pbin") } });
    ASSERT_TRUE(cloudtest::await(saved));
    ASSERT_EQ(saved.error(), 0);

    QQuickItem *notice = waitShown(QStringLiteral("syncNotice"), 60000);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(lmtest::waitFor([&] { return caseFile->sceneIds().size() == 2; }, 60000));
    const QString kept = caseFile->sceneNames().last();
    EXPECT_TRUE(notice->property("text").toString().contains(kept)) << notice->property("text").toString().toStdString();
    EXPECT_EQ(controller->currentSceneId(), designId);
    EXPECT_EQ(strokeCount(), drawn);
    EXPECT_TRUE(lmtest::waitFor([&] { return variationNames().contains(kept); }, 30000))
        << variationNames().join(", ").toStdString();
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPage_SyncNotice")));

    ASSERT_TRUE(clickShown(QStringLiteral("syncNotice")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !notice->isVisible(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !caseFile->isSavingInProgress(); }, 30000));
}

} // namespace
