/*
 * Switches a render panel's scene from one photo tag to another, with redo and undo as the same
 * operation run on two stored tags. That operation first checks the context, the controller and
 * the panel index, then releases the active tool and changes the scene under its lock. Only after
 * that does it reactivate the tool, start the photo placement if one is due, and notify the
 * controller. The command keeps tags rather than layers, so each run looks the layer up afresh.
 */
#include "ActivateContentLayerCommand.h"

#include "ContentLayerController.h"

#include "base/VelloxLogging.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/AbstractTool.h"
#include "tools/ToolManager.h"

#include <QLoggingCategory>

namespace LibVellox {

namespace {

constexpr int noPhotoTag = -1;
// Tags 0 and 1 (the smile and the retracted photo) share the layer tagged 0; every other tag has its own.
int layerTagFor(int tag)
{
    // As unsigned, -1 becomes a huge number, so noPhotoTag passes through unchanged: -1 gives -1,
    // 1 gives 0 and 3 gives 3.
    return unsigned(tag) >= 2u ? tag : 0;
}

// The occlusal and twelve o'clock photos are placed by the user when their layer is made.
bool offersSetup(int tag)
{
    return tag == 2 || tag == 3;
}

} // namespace

// The tag to return to is read here, so the command must be built before the photo changes.
ActivateContentLayerCommand::ActivateContentLayerCommand(
    ContentLayerController *controller, const std::shared_ptr<DrawContext> &context, int tag, int panelIndex)
    : m_drawContext(context)
    , m_controller(controller)
    , m_newTag(tag)
    , m_oldTag(controller ? controller->activePhotoTag() : noPhotoTag)
    , m_panelIndex(panelIndex)
{
}

ActivateContentLayerCommand::~ActivateContentLayerCommand() = default;

void ActivateContentLayerCommand::redo()
{
    activate(m_newTag);
}

// Undo does not take away a layer that redo created, so a later redo that still finds it skips
// both the creation and the setup.
void ActivateContentLayerCommand::undo()
{
    activate(m_oldTag);
}

bool ActivateContentLayerCommand::canUndoInside() const
{
    return true;
}

bool ActivateContentLayerCommand::canRedoInside() const
{
    return true;
}

void ActivateContentLayerCommand::activate(int tag)
{
    const int layerTag = layerTagFor(tag);
    qCDebug(velloxLoggingCategory) << "Set active layer tag:" << layerTag;

    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    ContentLayerController *controller = m_controller.data();
    // These checks come before the tool is touched: returning after its deactivation would leave
    // it switched off.
    if (!context || !controller || m_panelIndex < 0 || unsigned(m_panelIndex) >= context->renderPanelCount())
        return;

    // The active tool lets go of the old layer and binds to the new one afterwards.
    ToolManager *toolManager = controller->toolManager();
    const std::shared_ptr<AbstractTool> tool = toolManager ? toolManager->activeTool() : nullptr;
    if (tool)
        tool->deactivate();

    bool setupWanted = false;
    {
        // The lock ends with this block, before the tool is reactivated and the screen is
        // notified.
        const SceneLock lock(context->renderPanelAt(unsigned(m_panelIndex))->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (scene) {
            std::shared_ptr<ContentLayer> layer = scene->contentLayerByTag(layerTag);
            if (tag >= 2 && !layer) {
                layer = controller->createContentLayerForTag(m_panelIndex, tag);
                setupWanted = offersSetup(tag) && controller->allowsContentLayerSetup();
            }
            if (layer) {
                const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
                    layer->guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
                if (guide)
                    guide->setInteractive(tag == 0 || tag == 1);
            }
            if (tag == noPhotoTag) {
                controller->hideAllPhotos(m_panelIndex);
                scene->setActivePhotoTag(noPhotoTag);
            } else {
                scene->setActiveContentLayerByTag(layerTag);
                controller->showPhotosForTag(layer, tag);
                scene->setActivePhotoTag(tag);
                if (layer) {
                    for (const std::shared_ptr<Sprite> &photo : { layer->primaryPhoto(), layer->secondaryPhoto() }) {
                        if (photo)
                            photo->setSelectable(false, true);
                    }
                }
            }
        }
    }

    if (tool)
        tool->activate();
    if (setupWanted)
        controller->startContentLayerSetup();
    controller->notifyLayerStateChanged();
}

} // namespace LibVellox
