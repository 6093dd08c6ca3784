#pragma once

#include "screens/base/LMViewControllerBase.h"
#include "screens/design/LMDesignContext.h"
#include "screens/design/face/LMDesignFaceSetup.h"
#include "screens/design/measures/LMDesignScaleCalibration.h"
#include "screens/design/simulation/LMDesignSimulation.h"
#include "screens/design/simulation/LMDesignSimulationTeeth.h"
#include "screens/design/simulation/LMDesignToothTags.h"
#include "screens/design/strokes/LMDesignStrokeControls.h"
#include "screens/design/strokes/LMDesignTemplates.h"
#include "screens/design/variations/LMDesignVariations.h"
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

#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <memory>

class LMDesignToolRules;
class LMObjectPropertyController;

namespace LibVellox {
class MouthOutlineProvider;
class RulerDimension;
class Scene;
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
// The controller keeps the view lifecycle, the loading and binding of scenes and the saving; the state
// these share with the helpers (the shown scene's id, the load counter, the remote-change flags, readOnly)
// is its LMDesignContext, which also hands the helpers the screen's parts and the loading and saving they
// call. Each other concern is a helper it owns, built on that context, and forwards its QML interface to.
// Its files:
// - LMDesignController.cpp: construction, the lifecycle and the wiring of the tools, the read-only switch,
//   the choice of tool by index, the mouth-path provider, the load counter, the photos' thumbnails;
// - LMDesignControllerLoading.cpp: loading, creating and binding scenes, with their photos' loading
//   indicators and the lip outline carried between variations;
// - LMDesignControllerSaving.cpp: the six ways of saving.
// The photos' display and placement are the base's (LMViewControllerBase). The helpers, each in its own
// file pair:
// - LMDesignStrokeControls: stroke appearance, the selection and editing controls;
// - LMDesignVariations: variations and the changes another device makes;
// - LMDesignTemplates: template import and contour replacement;
// - LMDesignSimulation: the simulation's switch, mode and effect controls;
// - LMDesignSimulationTeeth: tooth textures, the simulation panels' queries and the legacy teeth's tasks;
// - LMDesignToothTags: tooth identification and tooth tags;
// - LMDesignScaleCalibration: scale calibration;
// - LMDesignFaceSetup: the proportion guide and the face-feature set-up;
// - LMDesignToolRules: the rules of the tools by named tool ids, a child object the page reads as toolRules.
// The size panel's controller, LMObjectPropertyController, is a class of its own that the controller owns.
class LMDesignController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/design/measures/LMObjectPropertyController.h")
    Q_MOC_INCLUDE("measure/RulerDimension.h")
    Q_MOC_INCLUDE("screens/design/LMDesignToolRules.h")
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
    // One line on what the last action on the design could not do as asked, or what it needs first (a
    // material without a shade for some teeth, a click on the teeth before the guide is accepted). Empty
    // when there is nothing to say; the next such action replaces it.
    Q_PROPERTY(QString designNotice READ designNotice NOTIFY designNoticeChanged)
    Q_PROPERTY(bool simulationActive READ simulationActive WRITE setSimulationActive NOTIFY simulationActiveChanged)
    Q_PROPERTY(
        int simulationMode READ getActiveSimulationMode WRITE setActiveSimulationMode NOTIFY simulationModeChanged)
    Q_PROPERTY(bool scaleCalibrationMode READ scaleCalibrationMode WRITE setScaleCalibrationMode NOTIFY
            scaleCalibrationModeChanged)
    // The most variations a case holds, and whether the case holds fewer (LMDesignVariations).
    Q_PROPERTY(int maximumVariations READ maximumVariations CONSTANT)
    Q_PROPERTY(bool hasRoomForVariation READ hasRoomForVariation NOTIFY variationCountChanged)
    // The row of the shown design in the snapshot list; -1 before one shows.
    Q_PROPERTY(int shownVariationRow READ shownVariationRow NOTIFY shownVariationRowChanged)
    // The rules of the tools, by named tool ids (LMDesignToolRules.h).
    Q_PROPERTY(LMDesignToolRules *toolRules READ toolRules CONSTANT)

public:
    // The name of the design a case without designs gets, and the template whose teeth it starts with.
    static const QString firstDesignName;
    static const QString firstDesignTemplate;

    explicit LMDesignController(QObject *parent = nullptr);
    ~LMDesignController() override;

    QVariant objectPropertyController() const;
    LMObjectPropertyController *propertyController() const { return m_objectPropertyController.data(); }
    LMDesignToolRules *toolRules() const { return m_toolRules; }
    // Always false: loading shows no indicator of its own.
    bool isLoadingInProgress() const { return false; }
    bool readOnly() const { return m_context->readOnly; }
    // No change, no signal. Read-only leaves no tool active; editable again activates the selection tool.
    void setReadOnly(bool readOnly);

    Q_INVOKABLE void viewDidAppear() override;
    Q_INVOKABLE void viewWillAppear() override;
    Q_INVOKABLE void viewWillDisappear() override;
    Q_INVOKABLE void viewDidDisappear() override;
    Q_INVOKABLE void initSceneContent() override;
    Q_INVOKABLE virtual void updateSceneContent();
    Q_INVOKABLE virtual void setActiveToolByIndex(int index);
    Q_INVOKABLE QString currentSceneId() const { return m_context->currentSceneId; }
    // The open case's id with braces; empty without a case.
    Q_INVOKABLE QString activeCaseId();
    // The design screen lets the user place the occlusal and 12 o'clock photos.
    Q_INVOKABLE bool allowsContentLayerSetup() const override { return true; }

public slots:
    void saveData() override;
    void saveActiveScene() override;
    void flushSceneToCase() override;
    void lightWeigthSave() override;

signals:
    void loadingStatusChanged();
    void objectPropertyControllerChanged();
    void newSceneCreated();
    void isReadOnlyChanged();

    // Variations and remote changes (LMDesignVariations). Everything but switching is refused while
    // readOnly is set.
public:
    Q_INVOKABLE virtual void createNewSnapshot() { m_variations->createNewSnapshot(); }
    Q_INVOKABLE virtual void deleteSnapshot(int index) { m_variations->deleteSnapshot(index); }
    Q_INVOKABLE virtual void duplicateSnapshot(int index) { m_variations->duplicateSnapshot(index); }
    Q_INVOKABLE virtual void snapshotSelected(int index) { m_variations->snapshotSelected(index); }
    Q_INVOKABLE virtual void renameSnapshot(int index, QVariant newName)
    {
        m_variations->renameSnapshot(index, newName);
    }
    Q_INVOKABLE virtual void setCurrentVariation(int index) { m_variations->setCurrentVariation(index); }
    Q_INVOKABLE virtual void deleteVariation(int index) { m_variations->deleteVariation(index); }
    QString syncNotice() const { return m_variations->syncNotice(); }
    Q_INVOKABLE void dismissSyncNotice() { m_variations->dismissSyncNotice(); }
    QString designNotice() const { return m_designNotice; }
    Q_INVOKABLE void dismissDesignNotice() { setDesignNotice(QString()); }
    // No change, no signal.
    void setDesignNotice(const QString &notice);

private slots:
    // A press on the design found only an outline that cannot be picked: the notice says why.
    void explainUnpickableOutline();
    // The guide's lock changed: the notice asking for its ✓ has done its work.
    void dropGuideNotice();

public:
    // The variation bar's requests, by the rules of LMDesignVariations.
    static int maximumVariations() { return LMDesignVariations::maximumVariations; }
    bool hasRoomForVariation() const;
    Q_INVOKABLE void addVariation() { m_variations->addVariation(); }
    Q_INVOKABLE void duplicateVariation(int row) { m_variations->duplicateVariation(row); }
    Q_INVOKABLE void renameVariation(int row, const QString &name) { m_variations->renameVariation(row, name); }
    Q_INVOKABLE void removeVariation(int row) { m_variations->removeVariation(row); }
    Q_INVOKABLE bool showVariation(int row) { return m_variations->showVariation(row); }
    int shownVariationRow() const { return m_variations->shownVariationRow(); }

signals:
    void syncNoticeChanged();
    void designNoticeChanged();
    // The number of variations in the snapshot list changed.
    void variationCountChanged();
    // Emitted whenever the shown design or the list may have moved it, also when it stayed.
    void shownVariationRowChanged();

    // Stroke appearance, selection and editing controls (LMDesignStrokeControls). Without a render item or
    // draw context the readers give white, 1.0, line style 1, not mixed and an empty rectangle.
public:
    double lineWeight() const { return m_strokeControls->lineWeight(); }
    int lineStyle() const { return m_strokeControls->lineStyle(); }
    // The appearance of the selected strokes (the first selected one's, with "mixed" flags when the
    // others differ), or the drawing defaults when no stroke is selected.
    QColor previewColor() const { return m_strokeControls->previewColor(); }
    bool previewColorMixed() const { return m_strokeControls->previewColorMixed(); }
    double previewLineWeight() const { return m_strokeControls->previewLineWeight(); }
    int previewLineStyle() const { return m_strokeControls->previewLineStyle(); }
    bool previewLineStyleMixed() const { return m_strokeControls->previewLineStyleMixed(); }
    bool isCustomizeStrokeActive() const { return m_strokeControls->isCustomizeStrokeActive(); }
    bool canZoom() const override { return !m_context->currentSceneId.isEmpty(); }
    // A design is edited anywhere on the view; a read-only one is only looked at.
    int inputPolicy() const override { return m_context->readOnly ? ViewOnly : EditAnywhere; }
    Q_INVOKABLE void setLineWeight(double width) { m_strokeControls->setLineWeight(width); }
    Q_INVOKABLE void setLineStyle(uint lineStyle) { m_strokeControls->setLineStyle(lineStyle); }
    Q_INVOKABLE QVariant currentLineWeight() const { return QVariant(lineWeight()); }
    Q_INVOKABLE QVariant currentLineStyle() const { return QVariant(lineStyle()); }
    // The selection's rectangle in render-item coordinates.
    Q_INVOKABLE QRectF selectionScreenBounds() const { return m_strokeControls->selectionScreenBounds(); }
    Q_INVOKABLE void updateUIOnScreen() { m_strokeControls->updateUIOnScreen(); }
    Q_INVOKABLE void setManipLayerActive(bool active) { m_strokeControls->setManipLayerActive(active); }
    Q_INVOKABLE void toggleEditStrokePoints() { m_strokeControls->toggleEditStrokePoints(); }
    // Gives up the tooth outline being drawn with the active tool, as if it had never been started; false
    // when none is being drawn.
    Q_INVOKABLE bool cancelOutline() { return m_strokeControls->cancelOutline(); }
    // Deletes an element of the shown content layer as one undo step.
    Q_INVOKABLE void deleteElement(uint elementId) { m_strokeControls->deleteElement(elementId); }
    void selectionDidChange() { m_strokeControls->selectionDidChange(); }

signals:
    void selectionChanged(QRectF bounds, int selectedCount);
    void sceneSelectedBoundsUpdated(QRectF bounds, int selectedCount);
    void deleteRulerMeasureRequested(QPoint screenPt, uint measureId);
    void isCustomizeStrokeActiveChanged();
    void lineWeightChanged();
    void lineStyleChanged();
    void appearancePreviewChanged();

private slots:
    void sceneSelectionBoundsDidChange() { m_strokeControls->sceneSelectionBoundsDidChange(); }
    void dimensionLongTapped(LibVellox::RulerDimension *dimension) { m_strokeControls->dimensionLongTapped(dimension); }

    // Tooth identification (LMDesignToothTags). The page's tooth picker answers toothIdentifierRequested
    // with setToothTagForStroke, and calls ensureToothOrdering after the last.
public slots:
    void setToothTagForStroke(uint strokeId, uint toothId) { m_toothTags->setToothTagForStroke(strokeId, toothId); }
    // Also ends the naming of the outlines closed last: what waited for it from another device is shown.
    void ensureToothOrdering();

public:
    // Whether a page answers toothIdentifierRequested.
    bool hasToothPicker() const;

signals:
    void toothIdentifierRequested(uint strokeId, QPointF sceneViewPos, float sceneViewZoom);

private slots:
    void closedStrokeWasCreated(uint identifier) { m_toothTags->closedStrokeWasCreated(identifier); }
    void handleIdentification(LibVellox::ElementId identifier) { m_toothTags->closedStrokeWasCreated(identifier); }
    void handleToothCompletion(LibVellox::ElementId identifier) { m_toothTags->completeUntaggedTooth(identifier); }
    void strokeClosedDidChange(uint identifier, bool closed) { m_toothTags->strokeClosedDidChange(identifier, closed); }

    // Smile templates (LMDesignTemplates).
public slots:
    void importTemplateToCurrentScene(QString path, bool visible = true) override
    {
        m_templates->importTemplateToCurrentScene(path, visible);
    }
    void addAdditionalStrokesSelected(QString path) { importTemplateToCurrentScene(path, true); }
    virtual void importTemplateToCurrentSceneRequested(QString path)
    {
        m_templates->importTemplateToCurrentSceneRequested(path);
    }
    void updateExistingStrokesSelected(QString path) { m_templates->updateExistingStrokesSelected(path); }
    // One tooth's shape; mirrored onto the same tooth of the other side across the midline on request.
    void updateTemplatePathForStroke(uint strokeId, QString svgSource, bool applySymmetric = false)
    {
        m_templates->updateTemplatePathForStroke(strokeId, svgSource, applySymmetric);
    }
    void queueAutoScaleRenderTasks() { m_templates->queueAutoScaleRenderTasks(); }

    // The tooth simulation: its switch, mode and effects (LMDesignSimulation), its teeth's textures, the
    // panels' queries and the identification of legacy teeth (LMDesignSimulationTeeth).
public:
    bool simulationActive() const { return m_simulation->simulationActive(); }
    void setSimulationActive(bool active) { m_simulation->setSimulationActive(active); }
    Q_INVOKABLE int getActiveSimulationMode() const { return m_simulation->activeSimulationMode(); }
    void setActiveSimulationMode(int mode) { m_simulation->setActiveSimulationMode(mode); }
    Q_INVOKABLE bool hasSimulationMaskDefined() { return m_simulation->hasSimulationMaskDefined(); }
    Q_INVOKABLE float getWhiteningValue() const { return m_simulation->whiteningValue(); }
    Q_INVOKABLE float getHighlightsValue() const { return m_simulation->highlightsValue(); }
    Q_INVOKABLE float getBrightnessValue() const { return m_simulation->brightnessValue(); }
    Q_INVOKABLE void setWhiteningValue(float value) { m_simulation->setWhiteningValue(value); }
    Q_INVOKABLE void setHighlightsValue(float value) { m_simulation->setHighlightsValue(value); }
    Q_INVOKABLE void setBrightnessValue(float value) { m_simulation->setBrightnessValue(value); }
    Q_INVOKABLE void beginWhiteningInteraction() { m_simulation->beginWhiteningInteraction(); }
    Q_INVOKABLE void endWhiteningInteraction() { m_simulation->endWhiteningInteraction(); }
    Q_INVOKABLE void resetWhitening() { m_simulation->resetWhitening(); }
    Q_INVOKABLE void endWhitening() { m_simulation->endWhitening(); }
    Q_INVOKABLE void beginSmudge() { m_simulation->beginSmudge(); }
    Q_INVOKABLE void endSmudge() { m_simulation->endSmudge(); }
    Q_INVOKABLE void setSmudgeSize(float value) { m_simulation->setSmudgeSize(value); }
    Q_INVOKABLE void resetSmudges() { m_simulation->resetSmudges(); }
    Q_INVOKABLE void setLipShadowOpacity(float value) { m_simulation->setLipShadowOpacity(value); }
    Q_INVOKABLE void setLipShadowSize(float value) { m_simulation->setLipShadowSize(value); }
    Q_INVOKABLE float getLipShadowOpacity() const { return m_simulation->lipShadowOpacity(); }
    Q_INVOKABLE float getLipShadowSize() const { return m_simulation->lipShadowSize(); }
    Q_INVOKABLE void resetLipMask() { m_simulation->resetLipMask(); }
    Q_INVOKABLE void beginMaskEffectInteraction() { m_simulation->beginMaskEffectInteraction(); }
    Q_INVOKABLE void endMaskEffectInteraction() { m_simulation->endMaskEffectInteraction(); }

    Q_INVOKABLE void textureSelected(QString path) { m_simulationTeeth->textureSelected(path); }
    Q_INVOKABLE int getNumberOfSimulationComponentsSelected()
    {
        return m_simulationTeeth->numberOfSimulationComponentsSelected();
    }
    Q_INVOKABLE bool isUsingUserPhoto() { return m_simulationTeeth->isUsingUserPhoto(); }
    Q_INVOKABLE bool hasAnyTemplateSimulationComponent()
    {
        return m_simulationTeeth->hasAnyTemplateSimulationComponent();
    }
    Q_INVOKABLE bool selectedComponentHasTemplateTexture()
    {
        return m_simulationTeeth->selectedComponentHasTemplateTexture();
    }
    Q_INVOKABLE bool hasUnidentifiedLegacyTeeth() { return m_simulationTeeth->hasUnidentifiedLegacyTeeth(); }
    Q_INVOKABLE QVariant getUnidentifierTeethTasks() { return m_simulationTeeth->unidentifiedTeethTasks(); }

public slots:
    void endLipMaskEditing() { m_simulation->endLipMaskEditing(); }

signals:
    void requestSimulationMaterialPicker();
    void simulationModeChanged();
    void effectValuesChanged();
    void simulationActiveChanged();
    void simulationDoesNotMeetReqs(QString reason);
    // For the page: the controller never emits it.
    void requestBeginIdentifyingLegacyTeeth();

private slots:
    void handleActiveToolChangedInternal() { emit simulationActiveChanged(); }

    // Scale calibration (LMDesignScaleCalibration).
public:
    bool scaleCalibrationMode() const { return m_scaleCalibration->scaleCalibrationMode(); }
    void setScaleCalibrationMode(bool on) { m_scaleCalibration->setScaleCalibrationMode(on); }

public slots:
    void requestCalibrateScale() { m_scaleCalibration->requestCalibrateScale(); }
    void applyCalibrationScale() { m_scaleCalibration->applyCalibrationScale(); }

signals:
    void requestScaleCalibration(QSize size, QPointF center, float zoom);
    void caliperMoved(QPointF p1, QPointF p2);
    void scaleCalibrationModeChanged();

    // The proportion guide and the face-feature set-up (LMDesignFaceSetup).
public slots:
    void applyFaceFeaturesSetup() { m_faceSetup->applyFaceFeaturesSetup(); }
    void showProportionGuideAccept() { m_faceSetup->showProportionGuideAccept(); }

private slots:
    // A photo's tiles are ready: its thumbnail is renewed once.
    void refreshThumbnailForPhoto(int photoTag);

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
    // A design laid out on a frontal photo since replaced is moved onto the new photo's face once that has
    // its set-up: its teeth, guides and lip mask.
    void moveOntoNewFrontalFace(LibVellox::SynchronizingScene &scene, const QString &sceneId);
    void applyCarriedLipPath(LibVellox::SynchronizingScene &scene);

    // Ends one counted scene load; a remote variation change that waited for the loads runs once the last
    // has ended.
    void finishSceneLoad();

    // Saving (LMDesignControllerSaving.cpp). saveCurrentScene hands the shown scene to the case, saves
    // and then calls callback on the GUI thread (at once when there is nothing to save). A save that
    // fails with an exception or is cancelled is logged and calls onFailure instead, so that whoever
    // waits for it (a counted load) can end.
    void saveCurrentScene(std::function<void()> callback, std::function<void()> onFailure = {});
    void forceSave();

    // The state the controller shares with its helpers.
    LMDesignContext &designContext() { return *m_context; }
    const LMDesignContext &designContext() const { return *m_context; }
    LMDesignVariations &variations() { return *m_variations; }
    const LMDesignFaceSetup &faceSetup() const { return *m_faceSetup; }

    // The handle drags of a scene that the last idle save holds (Scene::finishedHandleDrags): noted when
    // it starts, given back when it writes nothing.
    struct SavedHandleDrags
    {
        std::weak_ptr<LibVellox::Scene> scene;
        std::uint64_t count = 0;
    };
    SavedHandleDrags m_idleSavedHandleDrags;
    QString m_designNotice;

private:
    // The state and the operations the helpers share with the controller (LMDesignContext), implemented by
    // forwarding to the controller.
    class Context;

    // Asks the document controller to abandon the opening of the case whose scene could not be read.
    void abortOpenAfterSceneFailure(const QString &error);
    // The scene of the render item's active panel; empty without one.
    LibVellox::SynchronizingScene activePanelScene() const;

    QSharedPointer<LMObjectPropertyController> m_objectPropertyController;
    std::shared_ptr<LibVellox::MouthOutlineProvider> m_mouthPathProvider;
    // Made before the helpers, which hold it, and gone after them.
    std::unique_ptr<LMDesignContext> m_context;

    // Declared last, so that they go first: none outlives the state above.
    std::unique_ptr<LMDesignStrokeControls> m_strokeControls;
    std::unique_ptr<LMDesignVariations> m_variations;
    std::unique_ptr<LMDesignTemplates> m_templates;
    std::unique_ptr<LMDesignSimulation> m_simulation;
    std::unique_ptr<LMDesignSimulationTeeth> m_simulationTeeth;
    std::unique_ptr<LMDesignToothTags> m_toothTags;
    std::unique_ptr<LMDesignScaleCalibration> m_scaleCalibration;
    std::unique_ptr<LMDesignFaceSetup> m_faceSetup;
    LMDesignToolRules *m_toolRules; // a child
};
