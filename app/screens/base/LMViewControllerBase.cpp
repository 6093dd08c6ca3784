/*
 * Resolves two chains afresh whenever a method needs them: from the weakly held render item to its
 * draw context and the shown scene, and from the application controller through its document
 * controller to the open case. The readers for colour, undo state, selection and the proportion
 * guide sit on these chains and fall back to a default when a link is missing, so they can be
 * called at any point of the page's life. QML supplies the head of each chain through
 * setAppController and setRenderItem, which store it first and then announce it. Saving, zooming
 * and input policy get neutral answers that a screen overrides.
 */
#include "screens/base/LMViewControllerBase.h"

#include "base/PackedColor.h"
#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "models/GuideListModel.h"
#include "models/LMLayersModel.h"
#include "models/LMSceneViewImageProvider.h"
#include "models/LMSnapshotListModel.h"
#include "platform/LMLogging.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMShownScene.h"
#include "tools/ToolManager.h"

#include <QFile>
#include <QJSEngine>
#include <QThread>

using namespace LibVellox;

namespace {

// The render task kind that refits one tooth stroke's simulation texture in the next render pass.
constexpr int toothTextureRefitTask = 3;

} // namespace

LMViewControllerBase::LMViewControllerBase(QObject *parent)
    : ContentLayerController(parent)
    , m_guideListModel(new GuideListModel())
    , m_snapshotListModel(new LMSnapshotListModel())
    , m_layersModel(new LMLayersModel(SynchronizingScene(), nullptr))
    , m_featureDetectorController(new LMFeatureDetectorController(this))
{
    // Connected once, for the life of the object: the feature controller is a child created above,
    // so neither end needs a disconnect.
    connect(m_featureDetectorController, &LMFeatureDetectorController::featuresDataReady, this,
        &LMViewControllerBase::onFeatureDataReady);
}

LMViewControllerBase::~LMViewControllerBase()
{
    qCDebug(lmxLoggingCategory) << "LMViewControllerBase destructor called...";
}

QVariant LMViewControllerBase::appController() const
{
    return QVariant::fromValue(m_appController.data());
}

void LMViewControllerBase::setAppController(const QVariant &controller)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_appController = controller.value<LMScreenHost *>();
    // Has to follow the assignment above, because activeCaseFile() reads m_appController; asked
    // earlier it would give the previous host's case. A variant without an LMScreenHost makes both
    // null, and the feature controller is then given null as well.
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    m_featureDetectorController->setActiveCaseFile(caseFile.get());
    emit appControllerChanged();
    // isReady() is derived from m_appController alone, so a new value there changes both
    // properties.
    emit isReadyChanged();
}

QVariant LMViewControllerBase::renderItem() const
{
    return QVariant::fromValue(m_renderItem.data());
}

void LMViewControllerBase::setRenderItem(const QVariant &item)
{
    Q_ASSERT(thread() == QThread::currentThread());
    VelloxItem *velloxItem = item.value<VelloxItem *>();
    // Second attempt for a variant that carries the item as a plain QObject pointer. If this cast
    // fails too, the result is null and the controller is left without a view.
    if (!velloxItem)
        velloxItem = qobject_cast<VelloxItem *>(item.value<QObject *>());
    // Only the item shown reports its size changes.
    if (m_renderItem && m_renderItem != velloxItem)
        disconnect(m_renderItem, &VelloxItem::geometryWasChanged, this, &LMViewControllerBase::velloxGeometryChanged);
    m_renderItem = velloxItem;
    if (velloxItem) {
        // Setting the same item again skips the disconnect above, so the unique connection is what
        // keeps one resize from running velloxGeometryChanged() twice.
        connect(velloxItem, &VelloxItem::geometryWasChanged, this, &LMViewControllerBase::velloxGeometryChanged,
            Qt::UniqueConnection);
    }
    // Null is passed on too, so clearing the item here also reaches the shared image provider.
    LMSceneViewImageProvider::instance()->setRenderItem(velloxItem);
    emit renderItemChanged();
}

int LMViewControllerBase::focusPanel() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    // 0 is also the index of the first panel, so a result of 0 does not prove that a draw context
    // exists.
    return context ? int(context->activeRenderPanelIndex()) : 0;
}

QColor LMViewControllerBase::activeColor() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return QColor(Qt::white);
    PackedColor color;
    {
        // The lock covers only the copy of the packed value; the conversion below works on the
        // local copy.
        QMutexLocker locker(&context->stateMutex);
        color = context->activeColor;
    }
    // fromRgba takes 8-bit channels and widens them to 16 bits by repeating the byte: 255 becomes
    // 65535 and 128 (0x80) becomes 0x8080, or 32896.
    return QColor(QRgba64::fromRgba(colorRed(color), colorGreen(color), colorBlue(color), colorAlpha(color)));
}

void LMViewControllerBase::setActiveColor(QColor col)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    // Brush colours are opaque: the alpha of the colour chosen is not used.
    context->setActiveColor(float(col.redF()), float(col.greenF()), float(col.blueF()), 1.0f);
    emit activeColorChanged();
}

QVariant LMViewControllerBase::guideListModel() const
{
    return QVariant::fromValue(m_guideListModel.data());
}

QVariant LMViewControllerBase::snapshotListModel() const
{
    return QVariant::fromValue(m_snapshotListModel.data());
}

QVariant LMViewControllerBase::layersModel() const
{
    return QVariant::fromValue(m_layersModel.data());
}

QVariant LMViewControllerBase::featureDetectorControllerVariant() const
{
    return QVariant::fromValue(m_featureDetectorController);
}

bool LMViewControllerBase::isReady() const
{
    // Tells only that an application controller is set. The render item and its draw context may
    // still be absent, so callers check those separately.
    return bool(m_appController);
}

bool LMViewControllerBase::canZoom() const
{
    return false;
}

bool LMViewControllerBase::allowsContentLayerSetup() const
{
    return false;
}

int LMViewControllerBase::inputPolicy() const
{
    return ViewOnly;
}

bool LMViewControllerBase::canUndo() const
{
    const LMShownScene shown(drawContext());
    // The test of shown comes first so that undoStack() is not reached when no scene is bound.
    return shown && shown->undoStack()->canUndo();
}

bool LMViewControllerBase::canRedo() const
{
    const LMShownScene shown(drawContext());
    return shown && shown->undoStack()->canRedo();
}

void LMViewControllerBase::setInteractionLocked(bool locked)
{
    m_interactionLocked = locked;
    emit interactionLockedChanged();
}

void LMViewControllerBase::clearSelection()
{
    const LMShownScene shown(drawContext());
    if (shown)
        shown->clearSelection();
}

QObject *LMViewControllerBase::selectedElement()
{
    const LMShownScene shown(drawContext());
    if (!shown || shown->selection().empty())
        return nullptr;
    // With several elements selected, only the front one is reported.
    QObject *element = shown->selection().front().get();
    // The scene owns its elements; QML only borrows one while it is in the scene.
    QJSEngine::setObjectOwnership(element, QJSEngine::CppOwnership);
    return element;
}

bool LMViewControllerBase::isPhotoSet(int tag) const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return false;
    const QString path = caseFile->localCasePhotoPath(RequiredImageType(tag));
    // Both conditions count: a case can hold a path whose file is no longer on disk, and that
    // photo is reported as not set.
    return !path.isEmpty() && QFile::exists(path);
}

void LMViewControllerBase::saveData() { }

// Goes through the virtual saveData(), so a screen that overrides only that one is still saved
// when viewWillDisappear() calls this.
void LMViewControllerBase::saveActiveScene()
{
    saveData();
}

void LMViewControllerBase::flushSceneToCase() { }

void LMViewControllerBase::lightWeigthSave() { }

LibVellox::ToolManager *LMViewControllerBase::toolManager() const
{
    return m_renderItem ? m_renderItem->toolManager() : nullptr;
}

VelloxItem *LMViewControllerBase::velloxItem() const
{
    return m_renderItem;
}

LMScreenHost *LMViewControllerBase::screenHost() const
{
    return m_appController;
}

// Returned as a shared pointer, so the context stays alive for the caller's whole operation even
// if the render item goes away meanwhile.
std::shared_ptr<DrawContext> LMViewControllerBase::drawContext() const
{
    return m_renderItem ? m_renderItem->viewDrawContext() : nullptr;
}

std::shared_ptr<LMCaseFile> LMViewControllerBase::activeCaseFile() const
{
    // The case is looked up at each call and not cached, so callers follow the document controller
    // when another case becomes active.
    if (!m_appController)
        return nullptr;
    const QPointer<LMCaseDocumentController> documents = m_appController->documentController();
    return documents ? documents->activeCaseFile() : nullptr;
}

std::shared_ptr<ProportionGuide> LMViewControllerBase::proportionGuide() const
{
    const LMShownScene shown(drawContext());
    const std::shared_ptr<GuidesLayer> guides = shown.layer() ? shown.layer()->guidesLayer() : nullptr;
    if (!guides)
        return nullptr;
    // The cast gives null both when nothing is stored under the key and when the guide there is of
    // another kind. The lock in shown ends with this method, so a caller that reads or changes the
    // guide takes it again.
    return std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
}

void LMViewControllerBase::queueToothTextureRefit(ElementId identifier)
{
    if (!m_renderItem)
        return;
    RenderTask task;
    task.setType(toothTextureRefitTask);
    task.setElementId(identifier);
    m_renderItem->queueRenderTask(task);
}

// Makes the same two calls, in the same order, as the end of initViewWithScene(), so a resize and
// a fresh binding lay the view out alike. Both are virtual, so a screen's overrides take part.
void LMViewControllerBase::velloxGeometryChanged()
{
    updateUIRectanglesToVellox();
    itemSizeUpdated();
}

// Passes the signal on to QML, where it is also the notifier of mouthBounds and so makes bindings
// read the mouth area again.
void LMViewControllerBase::onFeatureDataReady()
{
    emit featureDataReady();
}
