#pragma once

#include "screens/base/LMViewControllerBase.h"
#include "screens/design/FaceGuidePlacement.h"
#include "strokes/Path.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>

class LMObjectPropertyController;
class LMShownScene;
class QAbstractAnimation;

namespace LibVellox {
class MouthOutlineProvider;
class RulerDimension;
} // namespace LibVellox

// The controller of the design editor: the screen on which the user draws tooth outlines, applies smile
// templates, keeps several designs (variations) of a case and runs the tooth simulation. It shows one
// scene of the open case at a time in the active render panel of its render item.
//
// Contract:
// - GUI thread only. Scene loads report through future watchers and saves through continuations whose
//   context is the controller, so every result is handled on the GUI thread, and none after the
//   controller is gone.
// - Every scene load counted in sceneLoadsInFlight ends in finishSceneLoad, whether it showed a scene,
//   failed, was cancelled or found the case closed (the counter never goes below 0).
// - The shown scene is always saved from the active render panel under currentSceneId. While readOnly
//   is set nothing is handed to the case by flushSceneToCase, lightWeigthSave or forceSave.
// - An idle save marks the scene's undo stack clean only when no edit was made while it ran: an edit
//   made meanwhile stays unsaved and the next idle save writes it.
// - It owns its size panel controller (objectPropertyController) and the mouth-path provider of the
//   lip-mask tool; it never owns the render item or the application controller.
//
// The members live in files by concern: LMDesignController.cpp (construction, lifecycle and the wiring
// of the tools, the mouth-path provider, the load counter), LMDesignControllerLoading.cpp (loading,
// creating and binding scenes), LMDesignControllerSaving.cpp (the six ways of saving) and
// LMDesignControllerVariations.cpp (variations and the changes another device makes).
class LMDesignController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/design/LMObjectPropertyController.h")
    Q_MOC_INCLUDE("measure/RulerDimension.h")
    Q_PROPERTY(QVariant objectPropertyController READ objectPropertyController NOTIFY objectPropertyControllerChanged)
    Q_PROPERTY(bool isLoadingInProgress READ isLoadingInProgress NOTIFY loadingStatusChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY isReadOnlyChanged)
    Q_PROPERTY(double lineWeight READ lineWeight NOTIFY lineWeightChanged)
    Q_PROPERTY(int lineStyle READ lineStyle NOTIFY lineStyleChanged)
    Q_PROPERTY(QColor previewColor READ previewColor NOTIFY appearancePreviewChanged)
    Q_PROPERTY(bool previewColorMixed READ previewColorMixed NOTIFY appearancePreviewChanged)
    Q_PROPERTY(double previewLineWeight READ previewLineWeight NOTIFY appearancePreviewChanged)
    Q_PROPERTY(int previewLineStyle READ previewLineStyle NOTIFY appearancePreviewChanged)
    Q_PROPERTY(bool previewLineStyleMixed READ previewLineStyleMixed NOTIFY appearancePreviewChanged)
    Q_PROPERTY(bool isCustomizeStrokeActive READ isCustomizeStrokeActive NOTIFY isCustomizeStrokeActiveChanged)
    // One line about what a change on another device did to the designs: which version was kept where.
    // Empty when there is nothing to say.
    Q_PROPERTY(QString syncNotice READ syncNotice NOTIFY syncNoticeChanged)

public:
    // The name of the design a case without designs gets, and the template whose teeth it starts with.
    static const QString firstDesignName;
    static const QString firstDesignTemplate;

    explicit LMDesignController(QObject *parent = nullptr);
    ~LMDesignController() override;

    QVariant objectPropertyController() const;
    LMObjectPropertyController *propertyController() const { return m_objectPropertyController.data(); }
    // Always false: loading shows no indicator of its own.
    bool isLoadingInProgress() const { return false; }
    bool readOnly() const { return m_readOnly; }
    // No change, no signal. Read-only leaves no tool active; editable again activates the selection tool.
    void setReadOnly(bool readOnly);

    Q_INVOKABLE void viewDidAppear() override;
    Q_INVOKABLE void viewWillAppear() override;
    Q_INVOKABLE void viewWillDisappear() override;
    Q_INVOKABLE void viewDidDisappear() override;
    Q_INVOKABLE void initSceneContent() override;
    Q_INVOKABLE virtual void updateSceneContent();
    Q_INVOKABLE virtual void setActiveToolByIndex(int index);
    Q_INVOKABLE QString currentSceneId() const { return m_currentSceneId; }
    QString syncNotice() const { return m_syncNotice; }
    Q_INVOKABLE void dismissSyncNotice();

public slots:
    void saveData() override;
    void saveActiveScene() override;
    void flushSceneToCase() override;
    void lightWeigthSave() override;

signals:
    void loadingStatusChanged();
    void objectPropertyControllerChanged();
    void requestSimulationMaterialPicker();
    void simulationModeChanged();
    void effectValuesChanged();
    void newSceneCreated();
    void isReadOnlyChanged();
    void syncNoticeChanged();
    void isCustomizeStrokeActiveChanged();
    void lineWeightChanged();
    void lineStyleChanged();
    void appearancePreviewChanged();

protected:
    // Scene loading and binding (LMDesignControllerLoading.cpp).
    // Loads the case's active scene (its first when the active id is not listed) and shows it; a case
    // without scenes gets its first design.
    void loadSceneContent(bool zoomToFit);
    // A new design named firstDesignName with the default template's teeth added hidden, registered in
    // the case, shown and fitted to the view; newSceneCreated follows.
    void createFirstScene();
    // A new scene of the case's frontal and retracted photos, scaled by the case's calibration.
    LibVellox::SynchronizingScene makeNewScene();
    // Binds a loaded scene to the screen, the case, the tools and the layers.
    void showScene(LibVellox::SynchronizingScene scene, const QString &sceneId);
    void bindSimulationTool();
    void bindProportionGuide();
    void applyCarriedLipPath(LibVellox::SynchronizingScene &scene);

    // Ends one counted scene load.
    void finishSceneLoad();

    // Saving (LMDesignControllerSaving.cpp). saveCurrentScene hands the shown scene to the case, saves
    // and then calls callback on the GUI thread (at once when there is nothing to save). A save that
    // fails with an exception or is cancelled is logged and calls onFailure instead, so that whoever
    // waits for it (a counted load) can end.
    void saveCurrentScene(std::function<void()> callback, std::function<void()> onFailure = {});
    void forceSave();

    // Design variations and remote changes (LMDesignControllerVariations.cpp).
public:
    // The variations of the case: new, copied, deleted, renamed and switched. Everything but switching is
    // refused while readOnly is set.
    Q_INVOKABLE virtual void createNewSnapshot();
    Q_INVOKABLE virtual void deleteSnapshot(int index);
    Q_INVOKABLE virtual void duplicateSnapshot(int index);
    Q_INVOKABLE virtual void snapshotSelected(int index);
    Q_INVOKABLE virtual void renameSnapshot(int index, QVariant newName);
    Q_INVOKABLE virtual void setCurrentVariation(int index);
    Q_INVOKABLE virtual void deleteVariation(int index);
    // The design screen lets the user place the occlusal and 12 o'clock photos (LMDesignController.cpp).
    Q_INVOKABLE bool allowsContentLayerSetup() const override { return true; }

    // Appearance, selection and editing controls (LMDesignControllerEditing.cpp). Without a render item
    // or draw context the readers give white, 1.0, line style 1, not mixed and an empty rectangle.
    double lineWeight() const;
    int lineStyle() const;
    // The appearance of the selected strokes (the first selected one's, with "mixed" flags when the
    // others differ), or the drawing defaults when no stroke is selected.
    QColor previewColor() const;
    bool previewColorMixed() const;
    double previewLineWeight() const;
    int previewLineStyle() const;
    bool previewLineStyleMixed() const;
    bool isCustomizeStrokeActive() const;
    bool canZoom() const override { return !m_currentSceneId.isEmpty(); }
    // A design is edited anywhere on the view; a read-only one is only looked at.
    int inputPolicy() const override { return m_readOnly ? ViewOnly : EditAnywhere; }
    Q_INVOKABLE void setLineWeight(double width);
    Q_INVOKABLE void setLineStyle(uint lineStyle);
    Q_INVOKABLE QVariant currentLineWeight() const { return QVariant(lineWeight()); }
    Q_INVOKABLE QVariant currentLineStyle() const { return QVariant(lineStyle()); }
    // The selection's rectangle in render-item coordinates.
    Q_INVOKABLE QRectF selectionScreenBounds() const;
    Q_INVOKABLE void updateUIOnScreen();
    Q_INVOKABLE void setManipLayerActive(bool active);
    Q_INVOKABLE void toggleEditStrokePoints();
    // Gives up the tooth outline being drawn with the active tool, as if it had never been started; false
    // when none is being drawn.
    Q_INVOKABLE bool cancelOutline();
    // Deletes an element of the shown content layer as one undo step.
    Q_INVOKABLE void deleteElement(uint elementId);
    void selectionDidChange();

signals:
    void selectionChanged(QRectF bounds, int selectedCount);
    void sceneSelectedBoundsUpdated(QRectF bounds, int selectedCount);
    void deleteRulerMeasureRequested(QPoint screenPt, uint measureId);

private slots:
    void sceneSelectionBoundsDidChange();
    void dimensionLongTapped(LibVellox::RulerDimension *dimension);

    // Tooth identification (LMDesignControllerTeeth.cpp). The page's tooth picker answers
    // toothIdentifierRequested with setToothTagForStroke, and calls ensureToothOrdering after the last.
public slots:
    void setToothTagForStroke(uint strokeId, uint toothId);
    void ensureToothOrdering();

    // Smile templates (LMDesignControllerTemplates.cpp). Only the built-in templates and tooth shapes are
    // read. A template whose teeth the design has replaces their contours as one undo step ("Update
    // Template"), adding and fitting the teeth the design lacks; otherwise its teeth are added.
    void importTemplateToCurrentScene(QString path, bool visible = true) override;
    void addAdditionalStrokesSelected(QString path);
    virtual void importTemplateToCurrentSceneRequested(QString path);
    void updateExistingStrokesSelected(QString path);
    // One tooth's shape; mirrored onto the same tooth of the other side across the midline on request
    // (one undo step "Update Shape").
    void updateTemplatePathForStroke(uint strokeId, QString svgSource, bool applySymmetric = false);
    // Refits the texture of every closed tooth outline at the next frame, unless a fill is textured from a
    // photo.
    void queueAutoScaleRenderTasks();

signals:
    void toothIdentifierRequested(uint strokeId, QPointF sceneViewPos, float sceneViewZoom);

private slots:
    void closedStrokeWasCreated(uint identifier);
    void handleIdentification(LibVellox::ElementId identifier);
    void handleToothCompletion(LibVellox::ElementId identifier);
    void strokeClosedDidChange(uint identifier, bool closed);

private:
    // Asks the page to identify a closed outline, with a preview leaving margin times its size.
    void requestToothIdentifier(uint strokeId, float margin);
    // Gives the stroke its simulation fill (and, with a tag, the tag and its default rectangle).
    void completeTooth(uint strokeId, const std::optional<QString> &tag);

protected:
    // Saves the shown design, then loads and shows the variation sceneId with the display state kept.
    // Counted in sceneLoadsInFlight from its start until its scene is shown or has failed. A remote switch
    // (another device chose the variation) is not recorded as this device's choice. A switch overtaken by
    // a later switch or new design ends without showing or changing anything.
    void switchToVariation(const QString &sceneId, bool remote);
    // Runs a deferred remote variation change once nothing holds it back any more.
    void runPendingRemoteVariationsChange();
    // The case's remote changes reach this controller.
    void followCaseChanges(const std::shared_ptr<LMCaseFile> &caseFile);
    void setSyncNotice(const QString &notice);
    // The shown design was deleted on another device while it has unsaved edits: they stay on show, as a
    // new variation of the case. False when there was nothing to keep.
    bool keepEditsOfDeletedVariation(const std::shared_ptr<LMCaseFile> &caseFile);
    QString m_syncNotice;
    QString m_shownSceneName; // the name the shown design has in the case's list
    bool m_pendingRemoteVariationsChange = false;

private slots:
    // The shown design changed on another device: reloaded, unless it has edits not yet saved here, which
    // are then saved over it (the other version is kept as a variation beside it).
    void onRemoteSceneUpdated(QString sceneId);
    void onRemoteVariationsChanged();
    void onLayerSetupActiveChanged();
    void onVariationVersionKept(QString sceneId, QString copyId, QString copyName, bool ownEditMoved);
    void onPhotoKeptAsCopy(int slotTag, int copyTag, QString copyName);
    void onVariationRenameLost(QString sceneId, QString name);

protected:
    // The state shared by loading, saving and the variations.
    QString m_currentSceneId;
    bool m_remoteReloadInProgress = false;
    bool m_remoteSwitchInProgress = false;
    bool m_viewActive = false;
    int m_sceneLoadsInFlight = 0;
    // Counts the user's and the other devices' requests to show another design (variation switches and
    // new designs): a switch whose scene arrives after a later request shows nothing, so that the design
    // asked for last is the one shown and recorded as active.
    quint64 m_showRequests = 0;
    bool m_readOnly = false;
    // The lip outline carried from one variation into the next; applied and cleared by showScene.
    LibVellox::Path<Vector2> m_carriedLipPath;

    // The tooth simulation: its switch and mode, effect controls, tooth textures and the identification
    // of legacy teeth (LMDesignControllerSimulation.cpp).
    Q_PROPERTY(bool simulationActive READ simulationActive WRITE setSimulationActive NOTIFY simulationActiveChanged)
    Q_PROPERTY(
        int simulationMode READ getActiveSimulationMode WRITE setActiveSimulationMode NOTIFY simulationModeChanged)
    Q_PROPERTY(bool scaleCalibrationMode READ scaleCalibrationMode WRITE setScaleCalibrationMode NOTIFY
            scaleCalibrationModeChanged)

public:
    // True while the simulation tool is the tool manager's active tool.
    bool simulationActive() const;
    // Switching on is refused (simulationDoesNotMeetReqs) on a content layer other than the frontal one
    // and for a design without closed tooth outlines; switching off leaves the active tool alone.
    void setSimulationActive(bool active);
    // The simulation tool's mode while it is the active tool, else -1; written only while it is.
    Q_INVOKABLE int getActiveSimulationMode() const;
    void setActiveSimulationMode(int mode);
    // Whether the active content layer's lip mask has its image (an empty mask layer is made if none).
    Q_INVOKABLE bool hasSimulationMaskDefined();

    // Effect sliders in the page's percent scales (whitening and highlights 0..100, exposure -100..100,
    // mouth shadow opacity and size 0..100); the engine keeps the values, nothing is cached here.
    Q_INVOKABLE float getWhiteningValue() const;
    Q_INVOKABLE float getHighlightsValue() const;
    Q_INVOKABLE float getBrightnessValue() const;
    Q_INVOKABLE void setWhiteningValue(float value);
    Q_INVOKABLE void setHighlightsValue(float value);
    Q_INVOKABLE void setBrightnessValue(float value);
    // A slider drag between these two is one undo step "Whitening/Lightness".
    Q_INVOKABLE void beginWhiteningInteraction();
    Q_INVOKABLE void endWhiteningInteraction();
    Q_INVOKABLE void resetWhitening();
    Q_INVOKABLE void endWhitening();
    Q_INVOKABLE void beginSmudge();
    Q_INVOKABLE void endSmudge();
    Q_INVOKABLE void setSmudgeSize(float value);
    // Removes the smudges of the shown photo (the primary one, else the secondary one) as one undo step.
    Q_INVOKABLE void resetSmudges();
    Q_INVOKABLE void setLipShadowOpacity(float value);
    Q_INVOKABLE void setLipShadowSize(float value);
    Q_INVOKABLE float getLipShadowOpacity() const;
    Q_INVOKABLE float getLipShadowSize() const;
    Q_INVOKABLE void resetLipMask();
    // Hide and show the lip-mask tool's editing elements while a mouth-shadow slider is held.
    Q_INVOKABLE void beginMaskEffectInteraction();
    Q_INVOKABLE void endMaskEffectInteraction();

    // Tooth textures and the simulation panels' queries (LMDesignControllerSimulationTeeth.cpp).
    // A path beginning ":/" is a built-in material; anything else a case photo, placed like the retracted
    // photo when it is that photo's file and like the frontal photo otherwise. One undo step.
    Q_INVOKABLE void textureSelected(QString path);
    Q_INVOKABLE int getNumberOfSimulationComponentsSelected();
    Q_INVOKABLE bool isUsingUserPhoto();
    Q_INVOKABLE bool hasAnyTemplateSimulationComponent();
    Q_INVOKABLE bool selectedComponentHasTemplateTexture();
    // The open case's id with braces; empty without a case.
    Q_INVOKABLE QString activeCaseId();
    // Closed outlines of the active design layer without a tooth number, and the picker's tasks for
    // them, left to right: (element id, centre in scene coordinates, preview zoom).
    Q_INVOKABLE bool hasUnidentifiedLegacyTeeth();
    Q_INVOKABLE QVariant getUnidentifierTeethTasks();

    // Scale calibration (LMDesignControllerCalibration.cpp). The mode is on only while the scale
    // calibration tool is the active tool; every write made with a render item is announced.
    bool scaleCalibrationMode() const { return m_scaleCalibrationMode; }
    void setScaleCalibrationMode(bool on);

public slots:
    // Shows the mouth (or the proportion guide) for calibrating and switches the calibration mode on.
    void requestCalibrateScale();
    // Applies the case's stored calibration to the scene, its calipers and the tool again.
    void applyCalibrationScale();
    // Face set-up (LMDesignControllerFaceSetup.cpp): slides the midline to the case's midline and the
    // proportion guide onto the mouth and nose landmarks; a new set-up replaces the one before.
    void applyFaceFeaturesSetup();
    void showProportionGuideAccept();
    // The lip-mask editor was accepted: the mask stays on, its editing ends.
    void endLipMaskEditing();

signals:
    void simulationActiveChanged();
    void simulationDoesNotMeetReqs(QString reason);
    // For the page: the controller never emits it.
    void requestBeginIdentifyingLegacyTeeth();
    void requestScaleCalibration(QSize size, QPointF center, float zoom);
    void caliperMoved(QPointF p1, QPointF p2);
    void scaleCalibrationModeChanged();

private slots:
    void handleActiveToolChangedInternal();
    // Locks or unlocks the upper tooth outlines (quadrants 1 and 2) with the proportion guide.
    void handleProportionGuideLockedChange(bool locked);
    // A photo's tiles are ready: its thumbnail is renewed once.
    void refreshThumbnailForPhoto(int photoTag);
    // The first accept of the proportion guide after a face set-up fits the teeth's textures once.
    void proportionGuideFirstAccepted();

protected:
    // The animation groups of the face set-ups still alive (deleted by the next set-up).
    QList<QPointer<QAbstractAnimation>> m_faceFeatureAnimations;

private:
    bool m_scaleCalibrationMode = false;
    // The caliper's handlesMoved relayed as caliperMoved while calibrating.
    QMetaObject::Connection m_caliperRelay;

private:
    // Asks the document controller to abandon the opening of the case whose scene could not be read.
    void abortOpenAfterSceneFailure(const QString &error);
    // The scene of the render item's active panel; empty without one.
    LibVellox::SynchronizingScene activePanelScene() const;
    // Where the shown frontal photo's proportion guide goes: on the face's mouth, else (unless faceOnly)
    // in the photo's middle; empty without a photo or, with faceOnly, without a mouth
    // (LMDesignControllerFaceSetup.cpp).
    std::optional<FaceGuideTarget> proportionGuideTarget(const LMShownScene &shown, bool faceOnly) const;
    // Puts the frontal photo's midline and proportion guide where proportionGuideTarget says, at once: a new
    // design's teeth are fitted into the guide on the face.
    void placeProportionGuide();

    QSharedPointer<LMObjectPropertyController> m_objectPropertyController;
    std::shared_ptr<LibVellox::MouthOutlineProvider> m_mouthPathProvider;
};
