/*
 * Drives the design screen: it owns the context and the helpers built on it, and joins them to the
 * tools, the drawing context, the snapshot list and the open case. The helpers reach back through
 * Context, which forwards each call to the controller, while flags and the scene load counter lie
 * in the context as plain data that both sides read. An appearance hands over the case, sets the
 * calibration, connects the tools and only then marks the view active; the disappearance takes the
 * case and the page's state away again. Changes from outside wait in the variations helper and are
 * released when scene loads, gestures or the naming of teeth end.
 */
#include "screens/design/LMDesignController.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "models/LMSnapshotListModel.h"
#include "platform/LMLogging.h"
#include "primitives/ManipButton.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "screens/base/CaseScaleMeasure.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "screens/design/face/FaceGuidePlacement.h"
#include "screens/design/LMDesignToolRules.h"
#include "screens/design/measures/LMObjectPropertyController.h"
#include "tools/AbstractTool.h"
#include "tools/BrushTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"

#include <QMetaMethod>
#include <QThread>

#include <functional>
#include <utility>

#include <cmath>

using namespace LibVellox;

const QString LMDesignController::firstDesignName = QStringLiteral("unnamed design");
const QString LMDesignController::firstDesignTemplate
    = QStringLiteral("qrc:///SmileTemplates/Anteriores/F01/template.svg");

namespace {

// The element key of the caliper the scale calibration tool builds.
constexpr int builtCaliperKey = 9;
// The scale calibration tool's modes.
constexpr int calibrationModeUnset = 0;
constexpr int calibrationModeSet = 1;

// The mouth outline the lip-mask tool starts a new mask from: the inner lip contour of the open case's
// landmarks, else the outer one. The landmarks are points of the upright photo; the outline is carried
// through the frontal photo's transform into the scene, so that it lies on the mouth of a photo that the
// face set-up turned. Empty while the frontal photo is not shown.
class MouthPathDataProvider : public MouthOutlineProvider
{
public:
    using PhotoSource = std::function<std::shared_ptr<Sprite>()>;

    // The photo comes as a function, not as a pointer, so each outline is placed on the photo
    // shown at that moment and not on the one shown when the provider was made.
    MouthPathDataProvider(LMFeatureDetectorController *detector, PhotoSource frontalPhoto)
        : m_detector(detector)
        , m_frontalPhoto(std::move(frontalPhoto))
    {
    }

    // Nothing is cached: landmarks and photo transform are read at each call, so a photo moved or
    // turned in between gives a moved or turned outline.
    std::vector<Vector2> mouthOutline() const override
    {
        if (!m_detector)
            return {};
        const int type = m_detector->faceData().hasFeature(LMFeatureDetectorController::InnerLips)
            ? LMFeatureDetectorController::InnerLips
            : LMFeatureDetectorController::OuterLips;
        const std::optional<FaceData::Feature> mouth = m_detector->landmarkFeature(type);
        // The photo is asked for only when a lip contour was found. The one null check below
        // therefore covers both a missing contour and a missing photo, and mouth can be
        // dereferenced after it.
        const std::shared_ptr<Sprite> photo = mouth ? m_frontalPhoto() : nullptr;
        if (!photo)
            return {};
        std::vector<Vector2> outline;
        outline.reserve(std::size_t(mouth->points().size()));
        for (const QPoint &point : mouth->points()) {
            // Landmarks are whole photo pixels; they are widened to floating point before the
            // transform, so that a turned or scaled photo does not round the outline to a coarse
            // grid.
            const QPointF scene = photoPointToScene(*photo, QPointF(point));
            outline.emplace_back(float(scene.x()), float(scene.y()));
        }
        return outline;
    }

private:
    // Becomes null when the detector is destroyed. The lip-mask tool is given this provider as a
    // shared pointer too, so the provider may outlive the detector.
    QPointer<LMFeatureDetectorController> m_detector;
    PhotoSource m_frontalPhoto;
};

} // namespace

// Implements the context's operations by forwarding them to the controller that owns it; being
// nested, it may also reach the controller's private members. It adds no state beside the
// reference, so the shared flags exist once, in the base class.
class LMDesignController::Context final : public LMDesignContext
{
public:
    explicit Context(LMDesignController &design)
        : m_design(design)
    {
    }

    VelloxItem *renderItem() const override { return m_design.velloxItem(); }
    std::shared_ptr<DrawContext> drawContext() const override { return m_design.drawContext(); }
    ToolManager *toolManager() const override { return m_design.toolManager(); }
    std::shared_ptr<LMCaseFile> caseFile() const override { return m_design.activeCaseFile(); }
    LMSnapshotListModel *snapshots() const override { return m_design.snapshotModel(); }
    LMScreenHost *screenHost() const override { return m_design.screenHost(); }
    SynchronizingScene shownScene() const override { return m_design.activePanelScene(); }
    std::shared_ptr<MouthOutlineProvider> mouthOutlineProvider() const override
    {
        // Null until an appearance of the page finds landmarks and makes the provider.
        return m_design.m_mouthPathProvider;
    }
    std::shared_ptr<ProportionGuide> proportionGuide() const override { return m_design.proportionGuide(); }
    void setDesignNotice(const QString &notice) override { m_design.setDesignNotice(notice); }
    void queueToothTextureRefit(ElementId identifier) override { m_design.queueToothTextureRefit(identifier); }
    void saveDisplayState() override { m_design.saveDisplayState(); }
    // The default arguments stand only in the base class, so they apply to calls made through
    // LMDesignContext; a call on this type must name both values.
    void restoreDisplayState(DisplayState which, GuideLock lock) override
    {
        // Two pairs of enums with the same names are translated by hand. A value other than
        // Everything or Restored falls into the second branch, so a new enumerator needs a case of
        // its own here.
        m_design.restoreDisplayState(which == DisplayState::Everything
                ? LMViewControllerBase::DisplayState::Everything
                : LMViewControllerBase::DisplayState::AllButTheDesignsOwn,
            lock == GuideLock::Restored ? LMViewControllerBase::GuideLock::Restored
                                        : LMViewControllerBase::GuideLock::AsRead);
    }

    // Through the base class onFailure may be left out and then arrives as an empty function,
    // which has to be tested before it is called.
    void saveCurrentScene(std::function<void()> callback, std::function<void()> onFailure) override
    {
        m_design.saveCurrentScene(std::move(callback), std::move(onFailure));
    }
    void forceSave() override { m_design.forceSave(); }
    void showScene(SynchronizingScene scene, const QString &sceneId) override
    {
        m_design.showScene(std::move(scene), sceneId);
    }
    void createFirstScene() override { m_design.createFirstScene(); }
    void finishSceneLoad() override { m_design.finishSceneLoad(); }
    void abortOpenAfterSceneFailure(const QString &error) override { m_design.abortOpenAfterSceneFailure(error); }

private:
    // A plain reference is enough because the controller owns the context; the context must not be
    // handed to anything that outlives the controller.
    LMDesignController &m_design;
};

// Each helper takes the context by reference or pointer. C++ initialises members in the order the
// class declares them, whatever the order written here, so m_context has to be declared ahead of
// the helpers. The controller is still under construction at that point: Context only stores the
// reference and calls nothing on it.
LMDesignController::LMDesignController(QObject *parent)
    : LMViewControllerBase(parent)
    , m_objectPropertyController(new LMObjectPropertyController())
    , m_context(std::make_unique<Context>(*this))
    , m_strokeControls(std::make_unique<LMDesignStrokeControls>(*this, *m_context))
    , m_variations(std::make_unique<LMDesignVariations>(*this, *m_context))
    , m_templates(std::make_unique<LMDesignTemplates>(*this, *m_context))
    , m_simulation(std::make_unique<LMDesignSimulation>(*this, *m_context))
    , m_simulationTeeth(std::make_unique<LMDesignSimulationTeeth>(*m_context))
    , m_toothTags(std::make_unique<LMDesignToothTags>(*this, *m_context))
    , m_scaleCalibration(std::make_unique<LMDesignScaleCalibration>(*this, *m_context))
    , m_faceSetup(std::make_unique<LMDesignFaceSetup>(*this, *m_context))
    , m_toolRules(new LMDesignToolRules(this, m_context.get()))
{
    // An uncalibrated case's sizes are estimated by the face on the frontal photo, not by the photo's pixels.
    const QPointer<LMDesignController> self(this);
    // The scale is worked out at each call from the layer shown then. The answer is 0 when the
    // controller is gone, when a photo other than the frontal one is shown, or when the layer has
    // no primary photo.
    m_objectPropertyController->setFaceScale([self]() -> float {
        if (!self)
            return 0.0f;
        const LMShownScene shown(self->drawContext());
        const std::shared_ptr<Sprite> photo
            = shown.layer() && shown.layer()->tag() == RequiredFrontal ? shown.layer()->primaryPhoto() : nullptr;
        return photo ? faceMillimetresPerUnit(self->featureDetectorController()->faceData(), *photo) : 0.0f;
    });
    // Four causes feed one signal, so whatever draws the preview has a single signal to listen to.
    // A new property that changes the look of a stroke needs its own connection here.
    connect(this, &LMViewControllerBase::activeColorChanged, this, &LMDesignController::appearancePreviewChanged);
    connect(this, &LMDesignController::lineWeightChanged, this, &LMDesignController::appearancePreviewChanged);
    connect(this, &LMDesignController::lineStyleChanged, this, &LMDesignController::appearancePreviewChanged);
    connect(this, &LMViewControllerBase::undoStackIndexChanged, this, &LMDesignController::appearancePreviewChanged);
    connect(this, &LMViewControllerBase::toothRequiresIdentification, this, &LMDesignController::handleIdentification);
    connect(this, &LMViewControllerBase::uncompleteToothWasAdded, this, &LMDesignController::handleToothCompletion);
    connect(this, &LMViewControllerBase::isLayerSetupActiveChanged, m_variations.get(),
        &LMDesignVariations::onLayerSetupActiveChanged);
    // The snapshot list is read anew (a full reset) after every change of the case's variations.
    connect(snapshotModel(), &LMSnapshotListModel::lengthChanged, this, &LMDesignController::variationCountChanged);
    // The row depends on the list's content, on the shown scene and on readiness, hence the
    // connections to all of them. One change of the list can raise the signal more than once, so a
    // receiver should read the row again and not count signals.
    connect(snapshotModel(), &QAbstractItemModel::modelReset, this, &LMDesignController::shownVariationRowChanged);
    connect(snapshotModel(), &QAbstractItemModel::dataChanged, this, &LMDesignController::shownVariationRowChanged);
    connect(snapshotModel(), &LMSnapshotListModel::lengthChanged, this, &LMDesignController::shownVariationRowChanged);
    connect(this, &LMViewControllerBase::activeSceneDidChange, this, &LMDesignController::shownVariationRowChanged);
    connect(this, &LMViewControllerBase::isReadyChanged, this, &LMDesignController::shownVariationRowChanged);
}

bool LMDesignController::hasRoomForVariation() const
{
    // The limit itself is kept by LMDesignVariations; only the present number of rows is supplied
    // here.
    return LMDesignVariations::hasRoomForVariation(snapshotModel()->rowCount());
}

LMDesignController::~LMDesignController() = default;

QVariant LMDesignController::objectPropertyController() const
{
    return QVariant::fromValue(m_objectPropertyController.data());
}

void LMDesignController::setDesignNotice(const QString &notice)
{
    // An equal text emits nothing, so pressing the same locked outline repeatedly does not
    // announce the notice again.
    if (m_designNotice == notice)
        return;
    m_designNotice = notice;
    emit designNoticeChanged();
}

namespace {

// The single source of this text, because dropGuideNotice recognises the notice by comparing
// strings. It is a function so that the translation is looked up when needed; a static constant
// would be translated before the application could install a translator.
QString guideFirstNotice()
{
    return LMDesignController::tr(
        "The teeth follow the guide until it is accepted: click ✓ on the guide, then pick a tooth.");
}

} // namespace

void LMDesignController::explainUnpickableOutline()
{
    const std::shared_ptr<ProportionGuide> guide = proportionGuide();
    // True only when there is a guide, it has an accept button and that button is active. In every
    // other case, a missing guide included, the general notice about a locked outline is shown.
    const bool awaitsAccept = guide && guide->acceptButton() && guide->acceptButton()->isActive();
    setDesignNotice(awaitsAccept ? guideFirstNotice()
                                 : tr("This outline is locked: it follows the guide and cannot be picked now."));
}

void LMDesignController::dropGuideNotice()
{
    // Clears the notice only if it is still the guide's; a notice set by something else in the
    // meantime stays.
    if (m_designNotice == guideFirstNotice())
        setDesignNotice(QString());
}

void LMDesignController::setReadOnly(bool readOnly)
{
    // Besides saving signals, this protects the tool in use: without it, setting an editable
    // design to editable again would throw the user back to the select tool.
    if (readOnly == m_context->readOnly)
        return;
    // Set before the tools are touched, so that slots run directly by the change of tool already
    // read the new state.
    m_context->readOnly = readOnly;
    if (ToolManager *tools = toolManager()) {
        // The tool used before is not remembered. With the brush active, switching to read-only
        // leaves no tool, and switching back gives the select tool, not the brush.
        if (readOnly)
            tools->clearActiveTool();
        else
            tools->setActiveTool(ToolManager::SelectToolIndex);
    }
    emit isReadOnlyChanged();
    emit inputPolicyChanged();
}

void LMDesignController::viewWillAppear()
{
    LMViewControllerBase::viewWillAppear();
}

// Runs at every appearance, so all that is done here must bear repeating. Without a render item it
// returns at once, and the view is then not marked active either.
void LMDesignController::viewDidAppear()
{
    Q_ASSERT(thread() == QThread::currentThread());
    VelloxItem *item = velloxItem();
    if (!item)
        return;
    ToolManager *tools = item->toolManager();
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    snapshotModel()->setCaseFile(caseFile);

    if (caseFile) {
        if (const auto calibration = LMScreenTools::calibrationTool(tools)) {
            const std::shared_ptr<LMCaseCalibrationInfo> info = caseFile->calibrationInfo();
            const ScaleCalibrationMeasure measure = info->scaleMeasure(caseScaleMeasure);
            const double length = std::hypot(measure.line.dx(), measure.line.dy());
            // Guards the division below: a measure line with next to no length would give a huge
            // or infinite scale. The tool then keeps the scale, mode and caliper key it had.
            if (std::abs(length) > caseScaleDegenerateLength) {
                // Millimetres per scene unit. A line with dx 30 and dy 40 has length 50; if it
                // stands for 10 mm, the scale is 10 / 50 = 0.2.
                calibration->setCalibrationScale(double(measure.distMM) / length);
                // The scale is passed on even for a case that is not calibrated; the mode is what
                // tells the tool the difference.
                calibration->setMode(info->isCalibrationSet() ? calibrationModeSet : calibrationModeUnset);
                calibration->setCaliperKey(builtCaliperKey);
            }
        }
    }

    // The relays are connected once, however often the screen appears.
    if (const auto select = LMScreenTools::selectionTool(tools)) {
        // Qt::UniqueConnection recognises a repeated connection only between member functions. A
        // lambda put in place of one of these slots would be connected again at each appearance.
        connect(select.get(), &SelectTransformTool::selectionBoundsChanged, this,
            &LMDesignController::sceneSelectionBoundsDidChange, Qt::UniqueConnection);
        connect(select.get(), &SelectTransformTool::addRemoveModeChanged, this,
            &LMDesignController::isCustomizeStrokeActiveChanged, Qt::UniqueConnection);
        connect(select.get(), &SelectTransformTool::unpickableOutlinePressed, this,
            &LMDesignController::explainUnpickableOutline, Qt::UniqueConnection);
    }
    if (const auto simulation = LMScreenTools::simulationTool(tools)) {
        connect(simulation.get(), &SimulationTool::effectValuesChanged, this, &LMDesignController::effectValuesChanged,
            Qt::UniqueConnection);
        connect(simulation.get(), &SimulationTool::activePhotoOpacityChanged, this,
            &LMViewControllerBase::activePhotoOpacityChanged, Qt::UniqueConnection);
        connect(simulation.get(), &SimulationTool::toolModeChanged, this, &LMDesignController::simulationModeChanged,
            Qt::UniqueConnection);
        connect(simulation.get(), &SimulationTool::requestMaterialPicker, this,
            &LMDesignController::requestSimulationMaterialPicker, Qt::UniqueConnection);
        // Shares the slot of the selection tool's bounds signal, so a stroke changed by the
        // simulation tool refreshes the same things as a changed selection.
        connect(simulation.get(), &SimulationTool::strokeWasModified, this,
            &LMDesignController::sceneSelectionBoundsDidChange, Qt::UniqueConnection);
    }
    if (tools) {
        connect(tools, &ToolManager::activeToolChanged, this, &LMDesignController::handleActiveToolChangedInternal,
            Qt::UniqueConnection);
        // Queued: a gesture ends while the view's frame handles its input, and the changes that waited for
        // it may show another scene, which must not happen in the middle of that frame.
        connect(tools, &ToolManager::openGestureEnded, m_variations.get(), &LMDesignVariations::onOpenGestureEnded,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    if (const auto lipMask = LMScreenTools::lipMaskTool(tools)) {
        connect(lipMask.get(), &LipMaskTool::lipMaskEditAccepted, this, &LMDesignController::endLipMaskEditing,
            Qt::UniqueConnection);
    }
    if (const std::shared_ptr<DrawContext> context = drawContext()) {
        connect(context.get(), &DrawContext::brushRadiusChanged, this, &LMDesignController::lineWeightChanged,
            Qt::UniqueConnection);
        connect(context.get(), &DrawContext::lineStyleChanged, this, &LMDesignController::lineStyleChanged,
            Qt::UniqueConnection);
        // The connections above report later changes only, so the present values are announced by
        // hand. Both signals also reach appearancePreviewChanged through the constructor's
        // connections.
        emit lineWeightChanged();
        emit lineStyleChanged();
    }

    if (const auto select = LMScreenTools::selectionTool(tools)) {
        connect(select.get(), &SelectTransformTool::strokeClosedChanged, this,
            &LMDesignController::strokeClosedDidChange, Qt::UniqueConnection);
    }
    // The tooth-outline tool reports the outlines it closes (the curve tool draws open strokes). The
    // relay is made afresh, so that a second appearance does not double it.
    for (const std::shared_ptr<AbstractTool> &tool :
        tools ? tools->toolsOfType(AbstractTool::brushType) : std::vector<std::shared_ptr<AbstractTool>>()) {
        const auto brush = std::dynamic_pointer_cast<BrushTool>(tool);
        if (!brush || brush->isFreehandMode())
            continue;
        disconnect(brush.get(), &BrushTool::closedStrokeCreated, this, &LMDesignController::closedStrokeWasCreated);
        if (!connect(brush.get(), &BrushTool::closedStrokeCreated, this, &LMDesignController::closedStrokeWasCreated))
            qCDebug(lmxLoggingCategory) << "ERROR: Unable to connect to BrushTool signal";
    }
    if (caseFile)
        m_variations->followCaseChanges(caseFile);
    // Set before the base class runs, so that anything it starts already finds the view active.
    // viewWillDisappear mirrors this and clears the flag before calling its base.
    m_context->viewActive = true;
    LMViewControllerBase::viewDidAppear();

    // The provider is made afresh at each appearance with at least one face feature. With none,
    // the field and the lip-mask tool are left as they are.
    if (featureDetectorController()->faceData().featureCount() > 0) {
        const QPointer<LMDesignController> self(this);
        // The function holds a guarded pointer and not the bare this, since the tool can keep the
        // provider after the controller is gone; it then gives no photo and the outline is empty.
        m_mouthPathProvider
            = std::make_shared<MouthPathDataProvider>(featureDetectorController(), [self]() -> std::shared_ptr<Sprite> {
                  if (!self)
                      return nullptr;
                  const LMShownScene shown(self->drawContext());
                  return shown.layer() && shown.layer()->tag() == RequiredFrontal ? shown.layer()->primaryPhoto()
                                                                                  : nullptr;
              });
        if (const auto lipMask = LMScreenTools::lipMaskTool(tools))
            lipMask->setMouthOutlineProvider(m_mouthPathProvider);
    }
    // The application controller saves the open design when the application goes to the background.
    if (LMScreenHost *host = screenHost();
        host && host->metaObject()->indexOfSignal("applicationEnteringBackground()") >= 0) {
        // Connected by name because the host is asked at run time whether it has the signal; a
        // host without it, such as a simple one in a test, is passed over without a warning. The
        // compiler does not check these names, so renaming the signal or saveData would break the
        // saving unnoticed.
        connect(host, SIGNAL(applicationEnteringBackground()), this, SLOT(saveData()), Qt::UniqueConnection);
    }
    emit guideListModelChanged();
}

// The order matters: an unfinished layer set-up is aborted first, while the case, the snapshot
// list and the active flag are still in place. The base class comes last.
void LMDesignController::viewWillDisappear()
{
    // A photo left half placed is put back: the frontal photo shows again with all its overlays.
    if (isLayerSetupActive())
        abortContentLayerSetup();
    m_context->viewActive = false;
    // The wait ends when the page's tooth picker is done, which cannot happen once the page is
    // gone; a flag left set would carry over into the next appearance.
    m_context->toothNamesAwaited = false;
    setDesignNotice(QString());
    // Dropped, not run: a scene load that ends after the page has gone still calls
    // finishSceneLoad, and must find no waiting change to start.
    m_variations->dropPendingRemoteVariationsChange();
    if (const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile())
        caseFile->stopWatchingScene();
    // The empty pointer detaches the list from the case; viewDidAppear sets the case again.
    snapshotModel()->setCaseFile(std::weak_ptr<LMCaseFile>());
    LMViewControllerBase::viewWillDisappear();
}

void LMDesignController::viewDidDisappear()
{
    LMViewControllerBase::viewDidDisappear();
}

void LMDesignController::setActiveToolByIndex(int index)
{
    // An index of -1 is ignored and does not clear the active tool; setReadOnly is what clears it.
    if (index == -1 || !screenHost() || !velloxItem())
        return;
    // A tool that refuses is reported by the tool manager itself.
    velloxItem()->toolManager()->setActiveTool(index);
    // A tool may put on show or take away what the scene never saves (the measure tool's caliper): no
    // saved state changes, so the view is asked to draw, or it kept showing its last picture.
    velloxItem()->requestVelloxFrame();
    // Emitted after every attempt, even when the tool refused, so receivers must read the values
    // again and not assume that they changed.
    emit hasSimulationLayerChanged();
    emit simulationLayerActiveChanged();
    emit designLayersActiveChanged();
}

bool LMDesignController::hasToothPicker() const
{
    // The page counts as having a picker when anything is connected to the request signal. There
    // is no separate flag to keep in step, but a connection made for another purpose would count
    // as well.
    return isSignalConnected(QMetaMethod::fromSignal(&LMDesignController::toothIdentifierRequested));
}

void LMDesignController::ensureToothOrdering()
{
    m_toothTags->ensureToothOrdering();
    // Reads and clears the flag in one step, so a second call goes no further, and the queued call
    // below already finds the wait ended. The ordering above is ensured in either case.
    if (!std::exchange(m_context->toothNamesAwaited, false))
        return;
    // Queued, as the end of a gesture is: the picker that called is still closing.
    QMetaObject::invokeMethod(m_variations.get(), &LMDesignVariations::onOpenGestureEnded, Qt::QueuedConnection);
}

// Every load that raised the counter must end here, failed ones included, or the counter stays
// above 0 and a waiting remote change never runs. With two loads under way, the first end takes 2
// to 1 and starts nothing; the second takes 1 to 0 and runs the change.
void LMDesignController::finishSceneLoad()
{
    // Keeps the counter from going negative: a surplus call leaves it at 0, where the test below
    // still holds.
    if (m_context->sceneLoadsInFlight > 0)
        --m_context->sceneLoadsInFlight;
    if (m_context->sceneLoadsInFlight == 0)
        m_variations->runPendingRemoteVariationsChange();
}

SynchronizingScene LMDesignController::activePanelScene() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    return context ? context->renderPanel()->scene : SynchronizingScene();
}

QString LMDesignController::activeCaseId()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    return caseFile ? caseFile->id() : QString();
}

// Serves one load: afterwards the photo that sent the signal is disconnected, so later loads of
// the same photo do not come here again. When called directly, sender() is null and no connection
// is touched.
void LMDesignController::refreshThumbnailForPhoto(int photoTag)
{
    qCDebug(lmxLoggingCategory) << "Done generating tiles for image: " << photoTag;
    // The cast checks nothing, so photoTag has to be one of the RequiredImageType values.
    if (const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile())
        caseFile->updateThumbnailForRequiredImage(RequiredImageType(photoTag), QSize(-1, -1));
    // Made by name or by member pointer, the connection goes either way.
    if (auto *photo = qobject_cast<Sprite *>(sender())) {
        // Both forms are tried because disconnecting one that was never made merely returns false.
        disconnect(photo, &Sprite::loadingFinished, this, &LMDesignController::refreshThumbnailForPhoto);
        disconnect(photo, SIGNAL(loadingFinished(int)), this, SLOT(refreshThumbnailForPhoto(int)));
    }
}
