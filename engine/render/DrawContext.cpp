#include "render/DrawContext.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "math/ScalarMath.h"
#include "render/PickResolver.h"
#include "render/Sprite.h"
#include "scene/DrawScales.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "scene/SceneView.h"
#include "strokes/Meshing.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace LibVellox {

namespace {

// Advance of the selection outline's stripes per nominal tick of the engine clock, radians.
constexpr float outlinePhaseStep = 0.0055555557f;
// The stripes repeat this many times across the outline buffer (the Edges shader's stripe coordinate).
constexpr float stripeRepeats = 16.0f;
// The stripes get a frame once they have moved on by this many pixels of the buffer they are drawn in.
// Each such frame redraws the whole window: two pixels keep the stripes' speed with half the frames
// (about three a second on a screen of ratio 1), and the steps stay too small to read as jumps.
constexpr double outlineStepPixels = 2.0;
// Room around the selection's bounds for its outline and the widths of its strokes, view pixels.
constexpr float outlineMargin = 16.0f;
// Colour of the selection outline composited over the frame.
constexpr PackedColor outlineColor = packColor(103, 253, 247, 200);

Matrix4x4 fullScreenProjection()
{
    return Matrix4x4::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
}

// The low 8 bits of a channel times 255, truncated toward zero (values outside 0..1 wrap, as stored).
std::uint8_t channelByte(float channel)
{
    const double scaled = std::trunc(double(channel) * 255.0);
    if (!std::isfinite(scaled))
        return 0;
    const double wrapped = std::fmod(scaled, 256.0);
    return std::uint8_t(std::int64_t(wrapped) & 0xFF);
}

// A scene whose active index points at no layer (a layer of another scene was made active) draws and
// picks as a scene without an active layer: the frame must not throw out of the event loop.
bool activeIndexInRange(const Scene &scene)
{
    const int index = scene.activeContentLayerIndex();
    return index >= 0 && index < scene.contentLayerCount();
}

// Whether a content layer of the scene still changes from frame to frame.
bool anyLayerNeedsRedraw(const Scene &scene)
{
    const Scene::ElementList layers = scene.contentLayerElements();
    return std::any_of(layers.begin(), layers.end(),
        [](const std::shared_ptr<SceneElement> &layer) { return DrawContext::needsRedraw(layer); });
}

bool cameraMoves(const SceneView &camera)
{
    return camera.isPanning() || camera.isZooming() || camera.isAnimating() || camera.isInteracting();
}

// Calls visit(panel, scene) in order for every panel whose scene is alive, under the scene's lock; stops
// once visit answers false.
template<typename Visit> void visitScenes(const std::vector<std::shared_ptr<RenderPanel>> &panels, Visit &&visit)
{
    for (const auto &panel : panels) {
        if (!panel || !panel->scene)
            continue;
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (scene && !visit(*panel, *scene))
            return;
    }
}

bool activeLayerHasLoupe(const Scene &scene)
{
    if (!activeIndexInRange(scene))
        return false;
    const Scene::ElementList children = scene.activeContentLayerChildren();
    return std::any_of(children.begin(), children.end(), [](const std::shared_ptr<SceneElement> &child) {
        return child && child->type() == ElementType::MagnifierLoupe;
    });
}

// Limits the device's drawing and clearing to a rectangle of the bound target while it exists; no limit
// without a rectangle.
class ScissorScope
{
public:
    explicit ScissorScope(const RenderPanel::ViewBounds *region)
        : m_saved(gpuDevice->rasterState)
    {
        if (!region)
            return;
        gpuDevice->rasterState = &rasterScissor;
        gpuDevice->setScissor(region->x, region->y, region->width, region->height);
    }
    ~ScissorScope()
    {
        gpuDevice->rasterState = m_saved;
        // At once: blits, which follow the scissor test too, apply no state of their own.
        gpuDevice->applyState();
    }
    ScissorScope(const ScissorScope &) = delete;
    ScissorScope &operator=(const ScissorScope &) = delete;

private:
    const RasterState *m_saved;
};

// Restores the device's bound target when an offscreen render or a pick ends, however it ends.
class BoundTargetGuard
{
public:
    BoundTargetGuard()
        : m_target(gpuDevice ? gpuDevice->boundRenderBuffer : nullptr)
    {
    }
    ~BoundTargetGuard()
    {
        if (gpuDevice && m_target)
            gpuDevice->bindRenderBuffer(m_target);
    }

private:
    RenderBuffer *m_target;
};

} // namespace

DrawContext::DrawContext(int samples)
    : sampleCount(samples)
{
    // The panel travels in viewBoundsChanged, also through queued connections.
    qRegisterMetaType<RenderPanel *>("LibVellox::RenderPanel*");
    pickBuffer = RenderBuffer::createColorDepthStencil(pickBufferSize, pickBufferSize);
}

DrawContext::~DrawContext()
{
    delete mainBuffer;
    delete multisampleBuffer;
    delete selectionMaskBuffer;
    delete selectionOutlineBuffer;
    delete pickBuffer;
    delete overlayBuffer;
    delete sceneCacheBuffer;
}

// ---------------------------------------------------------------------------------------------------
// Brush state

void DrawContext::setActiveColor(float red, float green, float blue, float alpha)
{
    {
        QMutexLocker locker(&stateMutex);
        activeColor = packColor(channelByte(red), channelByte(green), channelByte(blue), channelByte(alpha));
    }
    emit activeColorChanged(QColor::fromRgbF(red, green, blue, alpha));
}

void DrawContext::setBrushRadius(float radius)
{
    {
        QMutexLocker locker(&stateMutex);
        brushRadius = radius;
    }
    emit brushRadiusChanged(radius);
}

void DrawContext::setLineStyle(int style)
{
    {
        QMutexLocker locker(&stateMutex);
        lineStyle = style;
    }
    emit lineStyleChanged(style);
}

// ---------------------------------------------------------------------------------------------------
// Render targets

void DrawContext::resizeBuffers(int width, int height)
{
    QMutexLocker locker(&stateMutex);
    delete mainBuffer;
    delete multisampleBuffer;
    delete overlayBuffer;
    delete selectionMaskBuffer;
    delete selectionOutlineBuffer;
    delete sceneCacheBuffer;
    mainBuffer = multisampleBuffer = overlayBuffer = selectionMaskBuffer = selectionOutlineBuffer = nullptr;
    sceneCacheBuffer = nullptr;
    m_sceneCached = SceneImage::None;

    const int w = int(contentScaleFactor * frameDensity * float(width));
    const int h = int(contentScaleFactor * frameDensity * float(height));
    if (sampleCount >= 2) {
        multisampleBuffer = RenderBuffer::createMultisampled(w, h, sampleCount);
        mainBuffer = RenderBuffer::createForTexture(w, h, RenderBuffer::targetTextureParams);
        overlayBuffer = RenderBuffer::createForTexture(w, h, RenderBuffer::targetTextureParams);
    } else {
        mainBuffer = RenderBuffer::createForTexture(w, h, RenderBuffer::targetTextureParams);
        overlayBuffer = RenderBuffer::createForTexture(w, h, RenderBuffer::targetTextureParams);
        mainBuffer->create();
    }
}

DrawContext::Pixels DrawContext::readFramePixels()
{
    QMutexLocker locker(&stateMutex);
    // Before the first resize there is no frame to read.
    if (!mainBuffer || !gpuDevice)
        return {};
    BoundTargetGuard restore;
    gpuDevice->bindRenderBuffer(mainBuffer);
    Pixels pixels(std::size_t(mainBuffer->width) * std::size_t(mainBuffer->height) * 4);
    gpuDevice->readPixels(GL_RGBA, pixels.data());
    return pixels;
}

RenderBuffer *DrawContext::frameTarget() const
{
    if (desktopOverlayMode)
        return overlayBuffer;
    return multisampleBuffer ? multisampleBuffer : mainBuffer;
}

// ---------------------------------------------------------------------------------------------------
// Panel registry

std::shared_ptr<RenderPanel> DrawContext::renderPanel()
{
    if (renderPanels.empty()) {
        addRenderPanel(std::make_shared<RenderPanel>());
        m_activeRenderPanelIndex = 0;
    }
    // Removals keep the index in range; this also covers a registry replaced wholesale.
    if (m_activeRenderPanelIndex >= renderPanels.size())
        m_activeRenderPanelIndex = unsigned(renderPanels.size() - 1);
    return renderPanels[m_activeRenderPanelIndex];
}

void DrawContext::connectPanel(const std::shared_ptr<RenderPanel> &panel)
{
    if (panel)
        connect(panel.get(), &RenderPanel::viewBoundsChanged, this, &DrawContext::panelViewBoundsChanged);
}

void DrawContext::panelViewBoundsChanged()
{
    emit viewBoundsChanged(qobject_cast<RenderPanel *>(sender()));
}

void DrawContext::addRenderPanel(const std::shared_ptr<RenderPanel> &panel)
{
    QMutexLocker locker(&panelMutex);
    renderPanels.push_back(panel);
    connectPanel(panel);
}

void DrawContext::setRenderPanelAt(const std::shared_ptr<RenderPanel> &panel, unsigned index)
{
    QMutexLocker locker(&panelMutex);
    if (index >= renderPanels.size())
        return;
    if (const std::shared_ptr<RenderPanel> &old = renderPanels[index]; old && old != panel)
        disconnect(old.get(), nullptr, this, nullptr);
    renderPanels[index] = panel;
    connectPanel(panel);
}

void DrawContext::removeRenderPanelAt(unsigned index)
{
    if (index >= renderPanels.size())
        return;
    QMutexLocker locker(&panelMutex);
    renderPanels.erase(renderPanels.begin() + index);
    // Everyone who asks for the active panel relies on getting one while any is registered.
    if (m_activeRenderPanelIndex >= renderPanels.size())
        m_activeRenderPanelIndex = renderPanels.empty() ? 0 : unsigned(renderPanels.size() - 1);
}

std::shared_ptr<RenderPanel> DrawContext::renderPanelAt(unsigned index) const
{
    return renderPanels.at(index);
}

void DrawContext::setActiveRenderPanelIndex(unsigned index)
{
    if (index < renderPanels.size())
        m_activeRenderPanelIndex = index;
}

std::shared_ptr<RenderPanel> DrawContext::renderPanelById(int id) const
{
    for (const auto &panel : renderPanels) {
        if (panel && panel->id == id)
            return panel;
    }
    return nullptr;
}

std::shared_ptr<RenderPanel> DrawContext::renderPanelWithActiveId() const
{
    return renderPanelById(int(m_activeRenderPanelIndex));
}

unsigned DrawContext::indexOfRenderPanelId(int id) const
{
    for (std::size_t i = 0; i < renderPanels.size(); ++i) {
        if (renderPanels[i] && renderPanels[i]->id == id)
            return unsigned(i);
    }
    return noPanel;
}

bool DrawContext::hasRenderPanelWithId(int id) const
{
    return indexOfRenderPanelId(id) != noPanel;
}

unsigned DrawContext::indexOfRenderPanelForScene(Scene *scene) const
{
    if (!scene)
        return noPanel;
    const std::shared_ptr<Scene> shared = scene->shared_from_this();
    for (std::size_t i = 0; i < renderPanels.size(); ++i) {
        if (renderPanels[i] && renderPanels[i]->scene.sharedScene() == shared)
            return unsigned(i);
    }
    return noPanel;
}

void DrawContext::zoomRenderPanel(unsigned index, const Vector2 &centre, float zoom)
{
    if (index >= renderPanels.size())
        return;
    std::shared_ptr<RenderPanel> panel;
    {
        QMutexLocker locker(&panelMutex);
        if (index < renderPanels.size())
            panel = renderPanels[index];
    }
    if (!panel)
        return;
    SceneView camera = panel->view;
    camera.setPosition(centre, true);
    camera.setZoom(zoom, true);
    // Outside the lock: listeners of the signal may use the registry.
    panel->setViewBounds(camera);
}

std::vector<std::shared_ptr<RenderPanel>> DrawContext::panelSnapshot()
{
    QMutexLocker locker(&panelMutex);
    return renderPanels;
}

// ---------------------------------------------------------------------------------------------------
// Frame

RenderPanel::ViewBounds DrawContext::viewportOf(const RenderPanel &panel) const
{
    const RenderPanel::ViewBounds &bounds = panel.viewBounds;
    const float scale = contentScaleFactor * rasterDensity();
    return { int(float(bounds.x) * scale), int(float(bounds.y) * scale), int(float(bounds.width) * scale),
        int(float(bounds.height) * scale) };
}

void DrawContext::setUpPanel(const std::shared_ptr<RenderPanel> &panel)
{
    setUpPanelView(panel);
    if (panel->scene) {
        SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->Update(this, panel);
    }
}

void DrawContext::setUpPanelView(const std::shared_ptr<RenderPanel> &panel)
{
    const RenderPanel::ViewBounds port = viewportOf(*panel);
    gpuDevice->setViewport(port.x, port.y, port.width, port.height);

    // The camera and the projections work in view pixels, whatever the density the frame is drawn at.
    const RenderPanel::ViewBounds &bounds = panel->viewBounds;
    const int vw = int(float(bounds.width) * contentScaleFactor);
    const int vh = int(float(bounds.height) * contentScaleFactor);
    panel->setView(float(vw), float(vh), pixelScale, rasterDensity());

    const float a = float(vw) * 0.5f * pixelScale;
    const float b = float(vh) * 0.5f * pixelScale;
    screenProjection = Matrix4x4::ortho(-a, a, b, -b, -1.0f, 1.0f);

    const SceneView camera = panel->view;
    const float az = float(vw) * 0.5f * camera.zoom * pixelScale;
    const float bz = float(vh) * 0.5f * camera.zoom * pixelScale;
    const Vector2 p = camera.position;
    worldProjection = Matrix4x4::ortho(p.x - az, p.x + az, p.y + bz, p.y - bz, -1.0f, 5000.0f);
}

void DrawContext::useWorldSpace()
{
    gpuDevice->setProjectionMatrix(worldProjection);
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->blendState = &blendAlpha;
    gpuDevice->depthStencilState = &depthTestWrite;
}

void DrawContext::useScreenSpace()
{
    gpuDevice->setProjectionMatrix(screenProjection);
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->blendState = &blendAlpha;
    gpuDevice->depthStencilState = &depthDefault;
}

bool DrawContext::outlinesSelection(const Scene &scene)
{
    // The mask holds what Scene::renderSelectionPick draws of the selection: a selection of elements it
    // passes over (not selectable, say a tooth outline while the simulation shows its fill) has no outline,
    // and its stripes would cost whole frames for nothing.
    const bool drawn = std::any_of(scene.selection().begin(), scene.selection().end(), [](const auto &element) {
        return element && element->isActive() && element->drawSpace() == 1 && element->isSelectable();
    });
    return drawn && !activeLayerHasLoupe(scene);
}

bool DrawContext::scanSelection(const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    bool running = false;
    visitScenes(panels, [&](const RenderPanel &, Scene &scene) {
        scene.setDrawContext(this);
        bool candidate = true;
        if (scene.selection().empty()) {
            selectionAnimationAngle = 0.0f;
            candidate = running;
        }
        running = candidate && outlinesSelection(scene);
        return true;
    });
    return running;
}

void DrawContext::renderSelectionOutline(const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    const int mainWidth = mainBuffer ? mainBuffer->width : 0;
    const int mainHeight = mainBuffer ? mainBuffer->height : 0;
    if (!selectionMaskBuffer)
        selectionMaskBuffer
            = RenderBuffer::createForTexture(mainWidth / 2, mainHeight / 2, RenderBuffer::targetTextureParams);
    if (!selectionOutlineBuffer)
        selectionOutlineBuffer
            = RenderBuffer::createForTextureNoDepth(mainWidth / 2, mainHeight / 2, RenderBuffer::targetTextureParams);

    const int maskWidth = selectionMaskBuffer->width;
    gpuDevice->bindRenderBuffer(selectionMaskBuffer);
    gpuDevice->setClearColor(0, 0, 0, 0);
    gpuDevice->clear();
    lineWidthScale = mainBuffer && mainWidth > 0 ? float(maskWidth) / float(mainWidth) : 1.0f;

    // The mask is drawn at half the frame's size: one mask pixel covers two frame pixels, that is
    // 2 / density view pixels.
    const float savedPixelScale = pixelScale;
    const float viewWidth = float(mainWidth) / rasterDensity();
    const float factor = maskWidth > 0 ? viewWidth / float(maskWidth) : 1.0f;
    pixelScale = factor;
    for (const auto &panel : panels) {
        if (!panel || !panel->scene)
            continue;
        const RenderPanel::ViewBounds kept = panel->viewBounds;
        panel->viewBounds = { int(float(kept.x) / factor), int(float(kept.y) / factor), int(float(kept.width) / factor),
            int(float(kept.height) / factor) };
        {
            SceneLock lock(panel->scene);
            const std::shared_ptr<Scene> scene = lock.scene();
            if (scene && !scene->selection().empty()) {
                gpuDevice->blendState = &blendOpaque;
                gpuDevice->depthStencilState = &depthDefault;
                gpuDevice->setProjectionMatrix(worldProjection);
                gpuDevice->setWorldMatrix(Matrix4x4::identity());
                scene->renderSelectionPick(1);
            }
        }
        panel->viewBounds = kept;
    }
    pixelScale = savedPixelScale;
    lineWidthScale = 1.0f;
    renderSelectionStripes();
}

void DrawContext::renderSelectionStripes(const RenderPanel::ViewBounds *region)
{
    // Stripes wherever the mask's edge is.
    const int maskWidth = selectionMaskBuffer->width;
    const int maskHeight = selectionMaskBuffer->height;
    Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
    const PackedColor savedColor = gpuDevice->color;
    gpuDevice->blendState = &blendOpaque;
    gpuDevice->depthStencilState = &depthDefault;
    gpuDevice->color = opaqueWhite;
    gpuDevice->setTexture0(selectionMaskBuffer->colorTexture);
    gpuDevice->bindRenderBuffer(selectionOutlineBuffer);
    // The region in the half-size buffer's pixels, rounded outward.
    std::optional<RenderPanel::ViewBounds> halfRegion;
    if (region) {
        const int x0 = region->x / 2;
        const int y0 = region->y / 2;
        halfRegion = RenderPanel::ViewBounds { x0, y0, (region->x + region->width + 1) / 2 - x0,
            (region->y + region->height + 1) / 2 - y0 };
    }
    const ScissorScope scissor(halfRegion ? &*halfRegion : nullptr);
    gpuDevice->clear();
    gpuDevice->setProjectionMatrix(fullScreenProjection());
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    // The stripes' edge is as wide on screen at any density: 0.75 mask pixels where a frame pixel is one
    // item pixel, 1.5 where the frame is twice as dense.
    const float k = contentScaleFactor * rasterDensity() == 1.0f ? 0.75f : 1.5f;
    gpuDevice->shaders->drawStripes(
        GL_TRIANGLE_STRIP, 0, 4, k / float(maskWidth), k / float(maskHeight), selectionAnimationAngle);
    gpuDevice->color = savedColor;
    gpuDevice->setTexture0(Texture2D::defaultTexture);
}

void DrawContext::compositeSelectionOutline(const RenderPanel::ViewBounds *region)
{
    const ScissorScope scissor(region);
    Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
    gpuDevice->blendState = &blendPremultiplied;
    // A full-frame pass: the depth the world pass left must not clip it.
    gpuDevice->depthStencilState = &depthDefault;
    gpuDevice->setProjectionMatrix(fullScreenProjection());
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    const PackedColor savedColor = gpuDevice->color;
    gpuDevice->color = outlineColor;
    gpuDevice->setTexture0(selectionOutlineBuffer->colorTexture);
    gpuDevice->shaders->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gpuDevice->color = savedColor;
    gpuDevice->setTexture0(Texture2D::defaultTexture);
}

void DrawContext::compositeOverlay()
{
    RenderBuffer *target = multisampleBuffer ? multisampleBuffer : mainBuffer;
    Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
    gpuDevice->blendState = &blendOpaque;
    gpuDevice->depthStencilState = &depthDefault;
    gpuDevice->setProjectionMatrix(fullScreenProjection());
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->setTexture0(overlayBuffer->colorTexture);
    gpuDevice->bindRenderBuffer(target);
    gpuDevice->shaders->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gpuDevice->setTexture0(Texture2D::defaultTexture);
}

void DrawContext::forceOpaqueAlpha(const RenderPanel::ViewBounds *region)
{
    const ScissorScope scissor(region);
    gpuDevice->setColorMask(false, false, false, true);
    gpuDevice->setClearColor(0, 0, 0, 255);
    gpuDevice->clearWithMask(GL_COLOR_BUFFER_BIT);
    gpuDevice->setColorMask(true, true, true, true);
    gpuDevice->setClearColor(
        colorRed(clearColor), colorGreen(clearColor), colorBlue(clearColor), colorAlpha(clearColor));
}

void DrawContext::advanceOutlinePhase()
{
    // In time: the stripes move as fast on a slow machine, with fewer frames. A new outline starts with one
    // step.
    const double now = SceneView::now();
    const double ticks = m_outlineClock < 0.0 ? 1.0 : (now - m_outlineClock) / SceneView::nominalTick;
    selectionAnimationAngle = wrapAngle(selectionAnimationAngle + float(double(outlinePhaseStep) * ticks));
    m_outlineClock = now;
}

bool DrawContext::outlineDue() const
{
    if (m_outlineClock < 0.0 || !selectionOutlineBuffer)
        return true;
    // The phase is the stripes' offset in repeats of the pattern, which spans the buffer stripeRepeats
    // times.
    const double ticks = (SceneView::now() - m_outlineClock) / SceneView::nominalTick;
    const double pixels = ticks * double(outlinePhaseStep) * double(selectionOutlineBuffer->width) / stripeRepeats;
    return pixels >= outlineStepPixels;
}

std::optional<RenderPanel::ViewBounds> DrawContext::selectionRegion(
    const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    if (!mainBuffer)
        return std::nullopt;
    const float density = rasterDensity();
    float left = std::numeric_limits<float>::max();
    float top = left;
    float right = std::numeric_limits<float>::lowest();
    float bottom = right;
    // Every element whose pick shape the mask holds: the selected ones and their drawn descendants.
    const std::function<void(const std::shared_ptr<SceneElement> &, const RenderPanel &)> cover
        = [&](const std::shared_ptr<SceneElement> &element, const RenderPanel &panel) {
              if (!element || !element->isActive() || element->drawSpace() != 1 || !element->isSelectable())
                  return;
              // Scene bounds, as the transform frame around a selection takes them.
              const BoundingBox box = element->bounds();
              if (box.valid) {
                  const float originX = float(panel.viewBounds.x) * contentScaleFactor;
                  const float originY = float(panel.viewBounds.y) * contentScaleFactor;
                  for (const float dx : { -1.0f, 1.0f }) {
                      for (const float dy : { -1.0f, 1.0f }) {
                          const Vector2 corner(box.center.x + dx * box.offset.x, box.center.y + dy * box.offset.y);
                          const Vector2 view = panel.view.sceneToView(corner);
                          left = std::min(left, originX + view.x);
                          right = std::max(right, originX + view.x);
                          top = std::min(top, originY + view.y);
                          bottom = std::max(bottom, originY + view.y);
                      }
                  }
              }
              for (const std::shared_ptr<SceneElement> &child : element->children())
                  cover(child, panel);
          };
    visitScenes(panels, [&](const RenderPanel &panel, Scene &scene) {
        for (const std::shared_ptr<SceneElement> &element : scene.selection())
            cover(element, panel);
        return true;
    });
    if (left > right || top > bottom || !std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top)
        || !std::isfinite(bottom))
        return std::nullopt;
    // View pixels from the top-left, to frame pixels from the bottom-left, with the margin and clamped.
    const int width = mainBuffer->width;
    const int height = mainBuffer->height;
    const int x0 = std::clamp(int(std::floor((left - outlineMargin) * density)), 0, width);
    const int x1 = std::clamp(int(std::ceil((right + outlineMargin) * density)), 0, width);
    const int y0 = std::clamp(height - int(std::ceil((bottom + outlineMargin) * density)), 0, height);
    const int y1 = std::clamp(height - int(std::floor((top - outlineMargin) * density)), 0, height);
    return RenderPanel::ViewBounds { x0, y0, x1 - x0, y1 - y0 };
}

std::optional<DrawContext::ScenePassKey> DrawContext::scenePassKey(
    const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    // Exports and snapshots draw through the frame with other targets and cameras; multisampled and
    // overlay-mode frames keep their scenes where a plain copy cannot bring them back.
    if (offscreenRender || renderingToTarget || desktopOverlayMode || multisampleBuffer || !mainBuffer)
        return std::nullopt;
    ScenePassKey key;
    key.target = mainBuffer;
    key.targetSize[0] = mainBuffer->width;
    key.targetSize[1] = mainBuffer->height;
    key.scales[0] = contentScaleFactor;
    key.scales[1] = frameDensity;
    key.scales[2] = pixelScale;
    key.scales[3] = lineWidthScale;
    key.clearColor = clearColor;
    key.guiRectangles = m_guiRectangles;
    key.drawnStateRevision = SceneElement::drawnStateRevision();
    bool animating = false;
    visitScenes(panels, [&](const RenderPanel &panel, Scene &scene) {
        if (anyLayerNeedsRedraw(scene)) {
            animating = true;
            return false;
        }
        ScenePassKey::Panel entry;
        entry.panel = &panel;
        entry.scene = &scene;
        const RenderPanel::ViewBounds &bounds = panel.viewBounds;
        std::copy_n(std::begin({ bounds.x, bounds.y, bounds.width, bounds.height }), 4, entry.bounds);
        const SceneView &camera = panel.view;
        const float values[7] = { camera.position.x, camera.position.y, camera.zoom, camera.targetPosition.x,
            camera.targetPosition.y, camera.targetZoom, camera.pixelScale };
        std::copy_n(values, 7, entry.camera);
        entry.moving = cameraMoves(camera);
        entry.undoIndex = scene.undoStack()->index();
        for (const auto &selected : scene.selection())
            entry.selection.push_back(selected.get());
        entry.manipulatorsApart = scene.manipulatorsDrawnApart(1);
        key.panels.push_back(std::move(entry));
        return true;
    });
    if (animating)
        return std::nullopt;
    return key;
}

bool DrawContext::ScenePassKey::sameScenesAs(const ScenePassKey &other) const
{
    const auto withoutSelections = [](ScenePassKey key) {
        key.outline = false;
        for (Panel &panel : key.panels)
            panel.selection.clear();
        return key;
    };
    const auto apart = [](const ScenePassKey &key) {
        return std::all_of(
            key.panels.begin(), key.panels.end(), [](const Panel &panel) { return panel.manipulatorsApart; });
    };
    return apart(*this) && apart(other) && withoutSelections(*this) == withoutSelections(other);
}

bool DrawContext::anyManipulators(const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    bool any = false;
    visitScenes(panels, [&](const RenderPanel &, Scene &scene) {
        any = scene.drawsManipulators(1);
        return !any;
    });
    return any;
}

void DrawContext::updateManipulators(const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    for (const auto &panel : panels) {
        if (!panel || !panel->scene)
            continue;
        SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene(); scene && scene->drawsManipulators(1)) {
            setUpPanelView(panel);
            scene->updateManipulators(this, panel);
        }
    }
}

bool DrawContext::renderManipulators(const std::vector<std::shared_ptr<RenderPanel>> &panels, RenderBuffer *target)
{
    bool drawn = false;
    for (const auto &panel : panels) {
        if (!panel || !panel->scene)
            continue;
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene || !scene->drawsManipulators(1))
            continue;
        setUpPanelView(panel);
        gpuDevice->bindRenderBuffer(target);
        useWorldSpace();
        scene->renderManipulators(1, target);
        drawn = true;
    }
    return drawn;
}

void DrawContext::keepScenes(RenderBuffer *target)
{
    if (!sceneCacheBuffer || sceneCacheBuffer->width != target->width || sceneCacheBuffer->height != target->height) {
        delete sceneCacheBuffer;
        sceneCacheBuffer
            = RenderBuffer::createForTextureNoDepth(target->width, target->height, RenderBuffer::targetTextureParams);
        sceneCacheBuffer->create();
    }
    gpuDevice->bindRenderBuffer(target);
    gpuDevice->blitBoundRenderBufferTo(sceneCacheBuffer);
    m_sceneCached = SceneImage::InCache;
}

bool DrawContext::restoreScenes(RenderBuffer *target, const RenderPanel::ViewBounds *region)
{
    switch (m_sceneCached) {
    case SceneImage::InFrame:
        gpuDevice->bindRenderBuffer(target);
        return true;
    case SceneImage::InCache:
        if (!sceneCacheBuffer)
            return false;
        gpuDevice->bindRenderBuffer(sceneCacheBuffer);
        if (region)
            gpuDevice->blitBoundRenderBufferRectTo(target, region->x, region->y, region->width, region->height);
        else
            gpuDevice->blitBoundRenderBufferTo(target);
        gpuDevice->bindRenderBuffer(target);
        return true;
    case SceneImage::None:
        break;
    }
    return false;
}

void DrawContext::Render()
{
    const SceneElement::DrawPassScope drawing;
    QMutexLocker stateLocker(&stateMutex);
    const bool reuseAllowed = m_sceneReuseAllowed;
    // The frame walks a copy of the registry and holds no context mutex while scenes draw, so that
    // elements may register panels or render off screen from inside the frame.
    const std::vector<std::shared_ptr<RenderPanel>> panels = panelSnapshot();
    if (panels.empty() || !gpuDevice || !frameTarget())
        return;
    m_lastPassRevision.store(SceneElement::drawnStateRevision(), std::memory_order_release);

    advanceOutlinePhase();
    const bool outline = scanSelection(panels);
    if (!outline)
        m_outlineClock = -1.0;
    std::optional<ScenePassKey> key = scenePassKey(panels);
    if (key)
        key->outline = outline;
    RenderBuffer *target = frameTarget();
    // Only the overlay changes: the scenes stay as the last frame drew them, and so does the mask the
    // outline is cut from.
    if (reuseAllowed && key && m_sceneCached != SceneImage::None && *key == m_cachedKey) {
        ++m_reusedScenes;
        if (!outline)
            return;
        // Only the outline's rectangle changes; the manipulators lie between the scenes and the outline, and
        // are drawn again within it.
        const bool manipulators = anyManipulators(panels);
        const std::optional<RenderPanel::ViewBounds> region = selectionRegion(panels);
        const RenderPanel::ViewBounds *clip = region ? &*region : nullptr;
        renderSelectionStripes(clip);
        stateLocker.unlock();
        if (manipulators)
            updateManipulators(panels);
        restoreScenes(target, clip);
        if (manipulators) {
            const ScissorScope scissor(clip);
            renderManipulators(panels, target);
        }
        compositeSelectionOutline(clip);
        forceOpaqueAlpha(clip);
        return;
    }
    // Only the selections changed (a click on an element): the kept scenes get the new manipulators and
    // outline.
    if (reuseAllowed && key && m_sceneCached != SceneImage::None && key->sameScenesAs(m_cachedKey)) {
        ++m_reusedScenes;
        // The new manipulators take their shapes first, as the scene pass would give them, and the outline's
        // mask then holds what of them the selection covers.
        // Elements update and draw without the context's mutex, as in the scene pass.
        const bool manipulators = anyManipulators(panels);
        if (manipulators) {
            stateLocker.unlock();
            updateManipulators(panels);
            stateLocker.relock();
        }
        if (outline)
            renderSelectionOutline(panels);
        stateLocker.unlock();
        // The frame target is about to get something over its scenes: they go into the cache first.
        if (m_sceneCached == SceneImage::InFrame && (manipulators || outline))
            keepScenes(target);
        restoreScenes(target);
        if (manipulators)
            renderManipulators(panels, target);
        else if (!outline)
            m_sceneCached = SceneImage::InFrame;
        m_cachedKey = std::move(*key);
        if (outline)
            compositeSelectionOutline();
        forceOpaqueAlpha();
        return;
    }

    if (outline)
        renderSelectionOutline(panels);
    stateLocker.unlock();

    gpuDevice->bindRenderBuffer(target);
    gpuDevice->setClearColor(
        colorRed(clearColor), colorGreen(clearColor), colorBlue(clearColor), colorAlpha(clearColor));
    gpuDevice->clear();

    ++m_scenePasses;
    for (const auto &panel : panels) {
        if (!panel || !panel->scene)
            continue;
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene)
            continue;
        setUpPanel(panel);
        if (desktopOverlayMode) {
            gpuDevice->bindRenderBuffer(overlayBuffer);
            useWorldSpace();
            scene->Render(1, overlayBuffer);
            useScreenSpace();
            scene->Render(2, overlayBuffer);
        } else {
            gpuDevice->bindRenderBuffer(target);
            useWorldSpace();
            scene->renderBelowManipulators(1, target);
        }
    }

    // What the scene pass depended on, after it ran: the cameras took their step in it.
    m_sceneCached = SceneImage::None;
    const bool manipulators = !desktopOverlayMode && anyManipulators(panels);
    if (key && (key = scenePassKey(panels))) {
        key->outline = outline;
        m_cachedKey = std::move(*key);
        if (outline || manipulators)
            keepScenes(target);
        else
            m_sceneCached = SceneImage::InFrame;
    }
    if (manipulators)
        renderManipulators(panels, target);

    if (outline)
        compositeSelectionOutline();
    if (desktopOverlayMode)
        compositeOverlay();
    else
        forceOpaqueAlpha();
}

std::optional<DrawScales> drawScalesOf(const DrawContext *context)
{
    if (!context)
        return std::nullopt;
    DrawScales scales;
    scales.pixelScale = context->pixelScale;
    scales.contentScaleFactor = context->contentScaleFactor;
    scales.devicePixelRatio = context->devicePixelRatio;
    scales.bufferScalingFactor = context->bufferScalingFactor;
    scales.offscreenRender = context->offscreenRender;
    if (context->mainBuffer)
        scales.mainTargetWidth = context->mainBuffer->width;
    scales.lineRenderScale = context->lineWidthScale * context->rasterDensity();
    return scales;
}

bool DrawContext::needsRedraw(const std::shared_ptr<SceneElement> &element)
{
    // An inactive element is neither updated nor drawn, so nothing of it changes from frame to frame.
    if (!element || !element->isActive())
        return false;
    if (const auto *sprite = dynamic_cast<const Sprite *>(element.get()); sprite && sprite->isAnimating())
        return true;
    for (std::size_t i = 0; i < element->childCount(); ++i) {
        if (needsRedraw(element->children()[i]))
            return true;
    }
    return false;
}

DrawContext::FrameNeed DrawContext::frameNeed()
{
    QMutexLocker stateLocker(&stateMutex);
    return frameNeedOf(panelSnapshot());
}

DrawContext::FrameNeed DrawContext::frameNeedOf(const std::vector<std::shared_ptr<RenderPanel>> &panels)
{
    FrameNeed need = FrameNeed::None;
    for (const auto &panel : panels) {
        if (!panel)
            continue;
        if (cameraMoves(panel->view))
            return FrameNeed::Whole;
        if (!panel->scene)
            continue;
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene)
            continue;
        if (anyLayerNeedsRedraw(*scene))
            return FrameNeed::Whole;
        // The outline animates over the scene: a frame once its stripes have moved on by two pixels.
        if (outlinesSelection(*scene) && outlineDue())
            need = FrameNeed::Overlay;
    }
    return need;
}

// ---------------------------------------------------------------------------------------------------
// Picking

void DrawContext::pickElements(const Vector2 &point, int mode, ElementList &result, const TypeSet &types)
{
    result.clear();
    QMutexLocker locker(&stateMutex);
    pick(point, mode, result, types, pickBuffer);
}

void DrawContext::pickElements(const Vector2 &point, int mode, ElementList &result)
{
    pickElements(point, mode, result, TypeSet());
}

void DrawContext::pickElementsInBox(const BoundingBox &box, ElementList &result, const TypeSet &types)
{
    result.clear();
    QMutexLocker locker(&stateMutex);
    const PickResolver::BoxTarget size = PickResolver::boxTarget(box.offset);
    const std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(size.width, size.height));
    // One pick pixel covers size.scale frame pixels for the duration of the pick, however it ends.
    struct PixelScaleGuard
    {
        float &pixelScale;
        const float saved;
        ~PixelScaleGuard() { pixelScale = saved; }
    } restore { pixelScale, pixelScale };
    pixelScale = size.scale;
    pick(box.center, pickAll, result, types, target.get());
}

void DrawContext::pickElementsInBox(const BoundingBox &box, ElementList &result)
{
    pickElementsInBox(box, result, TypeSet());
}

void DrawContext::pick(const Vector2 &point, int mode, ElementList &result, const TypeSet &types, RenderBuffer *target)
{
    const SceneElement::DrawPassScope drawing;
    result.clear();
    if (!gpuDevice || !target)
        return;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene || !activeIndexInRange(*scene) || scene->activeContentLayerChildren().empty())
        return;

    BoundTargetGuard restore;
    const int width = target->width;
    const int height = target->height;
    gpuDevice->blendState = &blendOpaque;
    gpuDevice->depthStencilState = &depthDefault;
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->setClearColor(0, 0, 0, 0);
    gpuDevice->bindRenderBuffer(target);
    gpuDevice->clear();

    const float zoom = panel->view.zoom;
    const float a = float(width) * 0.5f * zoom * pixelScale;
    const float b = float(height) * 0.5f * zoom * pixelScale;
    gpuDevice->setProjectionMatrix(Matrix4x4::ortho(point.x - a, point.x + a, point.y + b, point.y - b, -1.0f, 1.0f));

    if (types.isEmpty())
        scene->renderPick(1);
    else
        scene->renderPickFiltered(1, types);

    Pixels pixels(std::size_t(width) * std::size_t(height) * 4);
    gpuDevice->readPixels(GL_RGBA, pixels.data());

    const std::vector<std::shared_ptr<SceneElement>> candidates = PickResolver::resolve(
        pixels.data(), width, height, [&scene](int index) { return scene->elementAtPickIndex(index); });

    for (const auto &element : candidates) {
        if (mode == pickAcceptingInput && !element->acceptsInput())
            continue;
        if (!PickResolver::hasInactiveAncestor(element))
            result.push_back(element);
        if (mode == pickNearest)
            break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Offscreen rendering

void DrawContext::renderPanelsToTarget(const Vector2 &centre, RenderBuffer *target,
    const std::shared_ptr<SceneElement> &element, int drawSpaces, float zoom)
{
    const SceneElement::DrawPassScope drawing;
    // The view bounds refer to the frame in view pixels, whatever its density.
    const double density = double(frameDensity) > 0.0 ? double(frameDensity) : 1.0;
    const double mainWidth = mainBuffer ? double(mainBuffer->width) / density : 0.0;
    const double mainHeight = mainBuffer ? double(mainBuffer->height) / density : 0.0;

    // While a panel draws, it is the active one (elements that ask for the panel they are drawn in get it);
    // afterwards the focus is back where it was: a snapshot never moves it.
    struct FocusGuard
    {
        unsigned &index;
        const unsigned saved = index;
        ~FocusGuard() { index = saved; }
    } focus { m_activeRenderPanelIndex };

    // Panels without a scene are skipped, not removed: the caller may be drawing inside a frame.
    const std::vector<std::shared_ptr<RenderPanel>> panels = panelSnapshot();
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const std::shared_ptr<RenderPanel> &panel = panels[i];
        if (!panel || !panel->scene)
            continue;

        auto temporary = std::make_shared<RenderPanel>();
        temporary->id = -1;
        temporary->scene = panel->scene;
        const RenderPanel::ViewBounds &bounds = panel->viewBounds;
        if (mainWidth > 0.0 && mainHeight > 0.0) {
            temporary->viewBounds = { int(double(bounds.x) / mainWidth * double(target->width)),
                int(double(bounds.y) / mainHeight * double(target->height)),
                int(double(bounds.width) / mainWidth * double(target->width)),
                int(double(bounds.height) / mainHeight * double(target->height)) };
        } else {
            // Without a frame target the view covers the whole target once the content scale is applied.
            temporary->viewBounds = { 0, 0, int(double(target->width) / double(contentScaleFactor)),
                int(double(target->height) / double(contentScaleFactor)) };
        }
        SceneView camera = panel->view;
        camera.position = camera.targetPosition = centre;
        camera.zoom = camera.targetZoom = zoom;
        temporary->setViewBounds(camera);

        if (i < renderPanels.size())
            m_activeRenderPanelIndex = unsigned(i);
        RenderBuffer *const savedMain = mainBuffer;
        RenderBuffer *const savedMultisample = multisampleBuffer;
        const bool savedRenderingToTarget = renderingToTarget;
        renderingToTarget = true;
        mainBuffer = target;
        multisampleBuffer = nullptr;

        {
            SceneLock lock(temporary->scene);
            if (const std::shared_ptr<Scene> scene = lock.scene()) {
                setUpPanel(temporary);
                const auto draw = [&](int space) {
                    if (element)
                        Scene::renderElements({ element }, space, target);
                    else
                        scene->Render(space, target);
                };
                if (drawSpaces & worldSpaceBit) {
                    useWorldSpace();
                    draw(1);
                }
                if (drawSpaces & screenSpaceBit) {
                    useScreenSpace();
                    draw(2);
                }
            }
        }

        mainBuffer = savedMain;
        multisampleBuffer = savedMultisample;
        renderingToTarget = savedRenderingToTarget;
    }
}

DrawContext::Pixels DrawContext::renderElementToBuffer(const Vector2 &centre, RenderBuffer *target,
    const std::shared_ptr<SceneElement> &element, PackedColor clear, int drawSpaces, float zoom)
{
    if (!gpuDevice || !target)
        return {};
    BoundTargetGuard restore;
    gpuDevice->bindRenderBuffer(target);
    gpuDevice->setClearColor(colorRed(clear), colorGreen(clear), colorBlue(clear), colorAlpha(clear));
    gpuDevice->clear();
    gpuDevice->setClearColor(0, 0, 0, 0);
    renderPanelsToTarget(centre, target, element, drawSpaces, zoom);
    gpuDevice->bindRenderBuffer(target);
    Pixels pixels(std::size_t(target->width) * std::size_t(target->height) * 4);
    gpuDevice->readPixels(GL_RGBA, pixels.data());
    return pixels;
}

void DrawContext::renderSceneToBuffer(
    const Vector2 &centre, RenderBuffer *target, PackedColor clear, int drawSpaces, float zoom)
{
    if (!gpuDevice || !target)
        return;
    gpuDevice->bindRenderBuffer(target);
    gpuDevice->setClearColor(colorRed(clear), colorGreen(clear), colorBlue(clear), colorAlpha(clear));
    gpuDevice->clear();
    gpuDevice->setClearColor(0, 0, 0, 0);
    renderPanelsToTarget(centre, target, nullptr, drawSpaces, zoom);
    // Left bound for the caller.
    gpuDevice->bindRenderBuffer(target);
}

DrawContext::Pixels DrawContext::renderToPixels(const Vector2 &centre, int width, int height,
    const std::shared_ptr<SceneElement> &element, PackedColor clear, float zoom, int drawSpaces, int samples)
{
    const std::size_t byteCount = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
    if (!(drawSpaces & (worldSpaceBit | screenSpaceBit)) || byteCount == 0 || !gpuDevice)
        return Pixels(byteCount, 0);

    // A sprite is captured in its own colours, whatever tint it shows in the design.
    auto *sprite = dynamic_cast<Sprite *>(element.get());
    const Sprite::Color savedColor = sprite ? sprite->color() : Sprite::opaqueWhiteColor;
    if (sprite)
        sprite->setColor(Sprite::opaqueWhiteColor, false);

    BoundTargetGuard restore;
    Pixels pixels;
    if (samples > 1) {
        const int sampleLimit = gpuDevice->maxSamples > 0 ? gpuDevice->maxSamples : samples;
        std::unique_ptr<RenderBuffer> resolved(RenderBuffer::createColorOnly(width, height));
        std::unique_ptr<RenderBuffer> multisampled(
            RenderBuffer::createMultisampled(width, height, std::min(samples, sampleLimit)));
        resolved->create();
        multisampled->create();
        gpuDevice->bindRenderBuffer(multisampled.get());
        gpuDevice->setClearColor(colorRed(clear), colorGreen(clear), colorBlue(clear), colorAlpha(clear));
        gpuDevice->clear();
        gpuDevice->setClearColor(0, 0, 0, 0);
        renderPanelsToTarget(centre, multisampled.get(), element, drawSpaces, zoom);
        gpuDevice->bindRenderBuffer(multisampled.get());
        gpuDevice->blitBoundRenderBufferTo(resolved.get());
        gpuDevice->bindRenderBuffer(resolved.get());
        pixels.resize(byteCount);
        gpuDevice->readPixels(GL_RGBA, pixels.data());
    } else {
        std::unique_ptr<RenderBuffer> buffer(RenderBuffer::createColorDepthStencil(width, height));
        if (element) {
            pixels = renderElementToBuffer(centre, buffer.get(), element, clear, drawSpaces, zoom);
        } else {
            renderSceneToBuffer(centre, buffer.get(), clear, drawSpaces, zoom);
            pixels.resize(byteCount);
            gpuDevice->readPixels(GL_RGBA, pixels.data());
        }
    }

    if (sprite)
        sprite->setColor(savedColor, false);
    return pixels;
}

} // namespace LibVellox
