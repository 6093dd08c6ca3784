#pragma once

#include "math/Vector2.h"
#include "quick/ContentLayerController.h"
#include "scene/SynchronizingScene.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QSize>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <QtQml/qqmlregistration.h>

class GuideListModel;
class LMCaseFile;
class LMFeatureDetectorController;
class LMLayersModel;
class LMScreenHost;
class LMSnapshotListModel;
class VelloxItem;

namespace LibVellox {
class ContentLayer;
class DrawContext;
class ProportionGuide;
class SceneElement;
class ToolManager;
// The engine's element identifier, as scene/SceneElement.h declares it.
typedef uint ElementId;
} // namespace LibVellox

// The base of every screen controller: the object behind one QML page that binds the page's render item
// (a VelloxItem) to a scene of the open case and publishes what that scene shows as properties.
//
// The page drives one lifecycle: viewWillAppear(); once its render item is ready it sets renderItem, calls
// initSceneContent() (the screen builds or loads its scene and binds it with initViewWithScene) and then
// viewDidAppear(); viewWillDisappear() when it starts to leave (no tool active, the scene saved and
// unloaded) and viewDidDisappear() when it has left.
//
// Contract:
// - Everything runs on the GUI thread. Every read or change of a scene holds its lock (LMShownScene).
// - Without a render item, or while the item has no draw context yet, every operation that needs them
//   does nothing and emits nothing, and every reader returns its default (false, 0, -1, 1.0, white).
// - The scene shown is the scene of the draw context's active render panel (the focused panel); the
//   properties read it at every read, the controller keeps none of its state.
// - The first fit after viewWillAppear() places the camera at once; later fits ease into place.
// - Relays from the bound scene and layers to this object's signals (undo stack, measures, lip mask,
//   design layer, view bounds, item geometry) exist once however often a scene is bound or the screen
//   appears again.
// - The controller owns its three list models and its face feature controller; it never owns the render
//   item or the application controller (held weakly: a property read after either is gone gives null).
//
// The members live in files by concern: LMViewControllerBase.cpp (construction, the QML objects,
// selection and colour, small helpers), LMViewControllerBaseBinding.cpp (lifecycle, scene binding, focus),
// LMViewControllerBaseLayers.cpp (photo switch and layer display controls), LMViewControllerBaseLipMask.cpp
// (lip mask and mouth area), LMViewControllerBaseFitting.cpp (view fitting, sizing, undo, display-state
// snapshot), LMViewControllerBaseCalibration.cpp (the case's scale calibration),
// LMViewControllerBaseTemplates.cpp (smile template import) and LMViewControllerBaseMigration.cpp (tooth
// fills of older material folders).
class LMViewControllerBase : public LibVellox::ContentLayerController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's controller is made as that screen's own kind")
    Q_MOC_INCLUDE("screens/base/LMFeatureDetectorController.h")
    Q_PROPERTY(QVariant appController READ appController WRITE setAppController NOTIFY appControllerChanged)
    Q_PROPERTY(QVariant renderItem READ renderItem WRITE setRenderItem NOTIFY renderItemChanged)
    Q_PROPERTY(int focusPanel READ focusPanel WRITE setFocusPanel NOTIFY focusPanelChanged)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor NOTIFY activeColorChanged)
    Q_PROPERTY(QVariant guideListModel READ guideListModel NOTIFY guideListModelChanged)
    Q_PROPERTY(QVariant snapshotListModel READ snapshotListModel NOTIFY snapshotListModelChanged)
    Q_PROPERTY(QVariant layersModel READ layersModel NOTIFY layersModelChanged)
    Q_PROPERTY(QVariant featureDetectorController READ featureDetectorControllerVariant CONSTANT)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool canZoom READ canZoom NOTIFY canZoomChanged)
    Q_PROPERTY(bool interactionLocked READ interactionLocked WRITE setInteractionLocked NOTIFY interactionLockedChanged)
    Q_PROPERTY(int inputPolicy READ inputPolicy NOTIFY inputPolicyChanged)
    Q_PROPERTY(bool isLayerSetupActive READ isLayerSetupActive NOTIFY isLayerSetupActiveChanged)
    Q_PROPERTY(bool hasSimulationLayer READ hasSimulationLayer NOTIFY hasSimulationLayerChanged)
    Q_PROPERTY(bool simulationLayerActive READ simulationLayerActive WRITE setSimulationLayerActive NOTIFY
            simulationLayerActiveChanged)
    Q_PROPERTY(int activePhotoTag READ activePhotoTag WRITE setActivePhotoTag NOTIFY activePhotoTagChanged)
    Q_PROPERTY(
        float activePhotoOpacity READ activePhotoOpacity WRITE setActivePhotoOpacity NOTIFY activePhotoOpacityChanged)
    Q_PROPERTY(bool guidesLayerActive READ guidesLayerActive WRITE setGuidesLayerActive NOTIFY guidesLayerActiveChanged)
    Q_PROPERTY(bool guidesLayerLocked READ guidesLayerLocked WRITE setGuidesLayerLocked NOTIFY guidesLayerLockedChanged)
    Q_PROPERTY(bool guideUnlinked READ guideUnlinked WRITE setGuideUnlinked NOTIFY guideUnlinkedChanged)
    Q_PROPERTY(bool hasMeasurements READ hasMeasurements NOTIFY hasMeasurementsChanged)
    Q_PROPERTY(bool measuresLayerActive READ measuresLayerActive WRITE setMeasuresLayerActive NOTIFY
            measuresLayerActiveChanged)
    Q_PROPERTY(
        bool designLayersActive READ designLayersActive WRITE setDesignLayersActive NOTIFY designLayersActiveChanged)
    Q_PROPERTY(float scaleDistanceMM READ scaleDistanceMM WRITE setScaleDistanceMM NOTIFY scaleCalibrationChanged)
    Q_PROPERTY(QPointF scaleP1 READ scaleP1 NOTIFY scaleCalibrationChanged)
    Q_PROPERTY(QPointF scaleP2 READ scaleP2 NOTIFY scaleCalibrationChanged)
    Q_PROPERTY(int lipMaskMode READ lipMaskMode WRITE setLipMaskMode NOTIFY lipMaskModeChanged)
    Q_PROPERTY(bool hasLipMaskDefined READ hasLipMaskDefined NOTIFY hasLipMaskDefinedChanged)
    Q_PROPERTY(QRectF mouthBounds READ mouthBounds NOTIFY featureDataReady)
    Q_PROPERTY(
        bool mouthContentMasked READ mouthContentMasked WRITE setMouthContentMasked NOTIFY mouthContentMaskedChanged)

public:
    // Lip-mask modes: off, editing with the lip-mask tool, shown, shown with the mouth masked out.
    enum LipMaskMode : int {
        LipMaskOff = 0,
        LipMaskEditing = 1,
        LipMaskOn = 2,
        LipMaskOnMouthMasked = 3,
    };
    Q_ENUM(LipMaskMode)

    // What a left press on the screen's view does (the right button and the space bar always pan, the
    // wheel, the arrow keys and a pinch move the view while canZoom): EditAnywhere hands it to the engine
    // (the handle under it, else the active tool); EditHandles hands it to the engine only on a handle (an
    // element that takes input) and pans elsewhere; ViewOnly pans, so that nothing is edited. QML reads
    // the values as InputPolicy.EditAnywhere and so on.
    enum InputPolicy : int {
        EditAnywhere = 0,
        EditHandles = 1,
        ViewOnly = 2,
    };
    Q_ENUM(InputPolicy)

    // The display properties saveDisplayState records, in the order they are written back.
    static const char *const displayStateProperties[10];

    explicit LMViewControllerBase(QObject *parent = nullptr);
    ~LMViewControllerBase() override;

    QVariant appController() const;
    void setAppController(const QVariant &controller);
    QVariant renderItem() const;
    void setRenderItem(const QVariant &item);
    int focusPanel() const;
    QColor activeColor() const;
    QVariant guideListModel() const;
    QVariant snapshotListModel() const;
    QVariant layersModel() const;
    QVariant featureDetectorControllerVariant() const;
    LMFeatureDetectorController *featureDetectorController() const { return m_featureDetectorController; }
    bool canUndo() const;
    bool canRedo() const;
    bool interactionLocked() const { return m_interactionLocked; }
    bool isLayerSetupActive() const { return m_isLayerSetupActive; }

    // Photo and layer display controls (LMViewControllerBaseLayers.cpp).
    int activePhotoTag() const override;
    float activePhotoOpacity() const;
    bool hasSimulationLayer() const;
    bool simulationLayerActive() const;
    bool guidesLayerActive() const;
    bool guidesLayerLocked() const;
    bool guideUnlinked() const;
    void setGuideUnlinked(bool unlinked);
    bool hasMeasurements() const;
    bool measuresLayerActive() const;
    bool designLayersActive() const;

    // Scale calibration of the open case (LMViewControllerBaseCalibration.cpp).
    float scaleDistanceMM() const;
    void setScaleDistanceMM(float distance);
    QPointF scaleP1() const;
    QPointF scaleP2() const;

    // Lip mask and mouth area (LMViewControllerBaseLipMask.cpp).
    int lipMaskMode() const;
    void setLipMaskMode(int mode);
    bool hasLipMaskDefined() const;
    QRectF mouthBounds() const;
    bool mouthContentMasked() const;
    void setMouthContentMasked(bool masked);

    // What the photo switch command asks of its controller.
    LibVellox::ToolManager *toolManager() const override;
    std::shared_ptr<LibVellox::ContentLayer> createContentLayerForTag(int panelIndex, int tag) override;
    void hideAllPhotos(int panelIndex) override;
    void showPhotosForTag(const std::shared_ptr<LibVellox::ContentLayer> &layer, int tag) override;
    void notifyLayerStateChanged() override { rebindLayerSignals(); }

    Q_INVOKABLE QObject *selectedElement();
    Q_INVOKABLE bool isPhotoSet(int tag) const;
    Q_INVOKABLE bool allowsContentLayerSetup() const override;
    // The screen's input policy; the base's screens only look (ViewOnly).
    virtual int inputPolicy() const;
    // The Fit of the page's buttons and menus: the camera eases to the whole photo.
    Q_INVOKABLE void zoomFitToView();

public slots:
    virtual void viewDidAppear();
    virtual void viewWillAppear();
    virtual void initSceneContent();
    virtual void viewWillDisappear();
    virtual void viewDidDisappear();
    virtual void unloadScene();
    virtual bool isReady() const;
    virtual bool canZoom() const;
    void dbg_printVAOInfo();
    virtual void saveData();
    virtual void saveActiveScene();
    virtual void flushSceneToCase();
    virtual void lightWeigthSave();
    // Smile template import (LMViewControllerBaseTemplates.cpp): the template's tooth outlines go into
    // the active design layer of the scene, placed in the proportion guide or on the midline, as one undo
    // step, and are shown 600 ms later (importedStrokesReady). Only the built-in templates under
    // ":/SmileTemplates/" (also written "qrc:///SmileTemplates/") are read.
    virtual void importTemplateToCurrentScene(QString path, bool visible = true);
    void undo();
    void redo();
    void setActiveColor(QColor col);
    void clearSelection();
    void setInteractionLocked(bool locked);
    void setActivePhotoTag(int targetPhotoTag, uint panelIndex = 0);
    void setActivePhotoOpacity(float opacity);
    void setGuidesLayerActive(bool active = true);
    void setGuidesLayerLocked(bool locked = true);
    void setMeasuresLayerActive(bool active = true);
    void setSimulationLayerActive(bool active = true);
    void setDesignLayersActive(bool active = true);
    void setFocusPanel(uint panelId);
    void applyCalibration(QPointF p1, QPointF p2, float distMM);
    // Photo placement mode (LMViewControllerBasePlacement.cpp): the active content layer's photo is placed
    // with the selection tool's manipulator over the faint frontal photo. Start does nothing while the
    // mode is on, accept and abort nothing while it is off.
    void startContentLayerSetup() override;
    void acceptContentLayerSetup();
    void abortContentLayerSetup();
    virtual void windowSizeUpdated(QSize newSize);
    virtual void itemSizeUpdated();
    virtual void updateUIRectanglesToVellox();

public:
    // What takes a scene by reference is called from C++ only, not through the meta-object.
    virtual void initViewWithScene(LibVellox::SynchronizingScene &sceneToUse);
    virtual void initViewWithScene(LibVellox::SynchronizingScene &sceneToUse, uint panelIndex);
    void importTemplateToScene(LibVellox::SynchronizingScene &scene, QString path, bool visible = true);

signals:
    void appControllerChanged();
    void renderItemChanged();
    void activeColorChanged();
    void isReadyChanged();
    void focusPanelChanged();
    void activeSceneDidChange();
    void activePhotoTagChanged();
    void activePhotoOpacityChanged();
    void guidesLayerActiveChanged();
    void guidesLayerLockedChanged();
    void guideUnlinkedChanged();
    void measuresLayerActiveChanged();
    void designLayersActiveChanged();
    void guideListModelChanged();
    void snapshotListModelChanged();
    void layersModelChanged();
    void scaleCalibrationChanged();
    void canUndoChanged();
    void canRedoChanged();
    void canZoomChanged();
    void undoStackIndexChanged();
    void contentLayerSetupStarted();
    void contentLayerSetupFinished();
    void interactionLockedChanged();
    void inputPolicyChanged();
    void isLayerSetupActiveChanged();
    void hasSimulationLayerChanged();
    void simulationLayerActiveChanged();
    void hasMeasurementsChanged();
    void lipMaskModeChanged();
    void hasLipMaskDefinedChanged();
    void mouthContentMaskedChanged();
    void mouthPathChanged();
    void toothRequiresIdentification(LibVellox::ElementId identifier);
    void uncompleteToothWasAdded(LibVellox::ElementId identifier);
    void simulationComponentTextureWasUpdated(LibVellox::ElementId identifier);
    void featureDataReady();
    void importedStrokesReady();

protected:
    // The fit a screen makes by itself while it sets up (its scene shown, landmarks placed): the camera
    // lands on the whole photo at once. An eased fit then would move the photo under a person's first
    // press, so that a drag aimed at a handle pans instead.
    void fitPhotoAtOnce();
    // The render item; null until QML sets one and once it is gone.
    VelloxItem *velloxItem() const;
    // The render item's draw context; null without a render item or before its renderer is initialised.
    std::shared_ptr<LibVellox::DrawContext> drawContext() const;
    // The application controller as the screens see it; null until set and once it is gone.
    LMScreenHost *screenHost() const;
    // The open case of the application's document controller; null without either.
    std::shared_ptr<LMCaseFile> activeCaseFile() const;
    // The controller's own list models.
    LMSnapshotListModel *snapshotModel() const { return m_snapshotListModel.data(); }
    GuideListModel *guideModel() const { return m_guideListModel.data(); }
    // The proportion guide (guide key 7) of the shown scene's active content layer; null without one.
    std::shared_ptr<LibVellox::ProportionGuide> proportionGuide() const;
    // Announces the layer-dependent properties and connects the relays of the shown scene's first design
    // layer, dropping those of the layer bound before.
    void rebindLayerSignals();
    // Announces every property that follows the shown scene's active content layer.
    void emitShownLayerStateChanged();
    // Asks the render item's next frame to refit the simulation texture of one tooth stroke.
    void queueToothTextureRefit(LibVellox::ElementId identifier);
    // Whether the frontal design's tooth outlines are fitted into the proportion guide again whenever the
    // locked guide changes (true unless set); a screen that only shows designs keeps them as stored.
    void setOutlinesFollowProportionGuide(bool follow) { m_outlinesFollowProportionGuide = follow; }
    // Records the ten display properties, and writes the recorded values back through their setters.
    void saveDisplayState();
    // What a restore writes back: all ten, or all but what a design itself shows (its simulation and its
    // outlines shown or not), which stays with each variation when the page switches between them. The
    // guide's lock and whether the teeth follow it are stored with the design: a version another computer
    // saved keeps its own (AsRead).
    enum class DisplayState { Everything, AllButTheDesignsOwn };
    enum class GuideLock { Restored, AsRead };
    void restoreDisplayState(DisplayState which = DisplayState::Everything, GuideLock lock = GuideLock::Restored);
    // The photo switch's callbacks: hide every photo of a panel, show the photo of a tag in its layer.
    void hidePanelPhotos(uint panelIndex);
    void showPhotosOfTag(const std::shared_ptr<LibVellox::ContentLayer> &layer, int tag);

private slots:
    void showImportedStrokes();
    bool isLowerToothTag(QString userTag);
    void velloxGeometryChanged();
    void onFeatureDataReady();
    void setTeethLocked(bool locked);
    // The proportion guide changed: it is drawn again and, while locked, the frontal design's tooth
    // outlines are fitted into it again (LMViewControllerBaseProportionGuide.cpp).
    void updateProportionGuide();
    void forceUpdateProportionGuide();
    void onProportionGuideChanged(bool forceUpdate);
    // The guide's accept button: the guides are locked.
    void acceptProportionGuide();

private:
    // Moves a design whose tooth fills came from an older built-in material folder onto the current
    // material set, refitting every tooth (LMViewControllerBaseMigration.cpp).
    void maybeMigrateSimulationTexture(LibVellox::SynchronizingScene &scene);

    bool hasView() const { return bool(drawContext()); }
    void fitPhoto(bool eased);
    // Ends the easing of a fit at once: the first fit after the screen appeared, and every fit not eased
    // (LMViewControllerBaseFitting.cpp).
    void settleFit(LibVellox::DrawContext &context, bool eased);
    // Photo placement mode (LMViewControllerBasePlacement.cpp). Leaves the mode: on abort the frontal
    // layer is shown with every overlay, on accept hidden with its overlays as they were.
    void endContentLayerSetup(bool abort);
    // The alpha byte (alpha truncated) of the frontal layer's photo, its smudges, lip-mask image and tooth
    // outlines.
    void setFrontalLayerAlpha(float alpha);
    // Whether an overlay of the frontal layer showed when the mode started; true when not recorded.
    bool savedLayerFlag(const std::shared_ptr<LibVellox::SceneElement> &element) const;
    QHash<quint32, bool> m_layerSetupSavedFlags;
    QMetaObject::Connection m_placementAcceptConnection;

    // Connects the relays of a bound scene's active measures layer and lip-mask layer.
    void bindLayerRelays(LibVellox::ContentLayer &layer);

    QPointer<LMScreenHost> m_appController;
    QPointer<VelloxItem> m_renderItem;
    bool m_interactionLocked = false;
    bool m_isLayerSetupActive = false;
    bool m_outlinesFollowProportionGuide = true;
    // The screen has appeared and not fitted its view yet: its first fit shows at once, without easing from
    // wherever the camera was.
    bool m_firstFitPending = false;
    // Where the last fit put the camera: while the camera is still there, a new size of the view fits the
    // photo again (a view laid out after the screen's own fit would cut the photo).
    std::optional<std::pair<Vector2, float>> m_lastFit;
    QSharedPointer<GuideListModel> m_guideListModel;
    QSharedPointer<LMSnapshotListModel> m_snapshotListModel;
    QSharedPointer<LMLayersModel> m_layersModel;
    LMFeatureDetectorController *m_featureDetectorController = nullptr; // child
    QList<QMetaObject::Connection> designLayerConnections;
    QList<QPair<QMetaProperty, QVariant>> savedDisplayState;
};
