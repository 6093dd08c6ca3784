#include "primitives/MagnifierLoupe.h"

#include "base/PackedColor.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Meshing.h"
#include "tiles/SnapshotRendering.h"

#include <QThread>

#include <algorithm>
#include <iterator>

namespace LibVellox {

namespace {

// The private draw context is built like the host's.
constexpr int drawContextSamples = 2;

// Restores what the magnified render changes of the device: the frame that contains it goes on
// drawing into its own target, viewport and projection.
class DeviceTargetGuard
{
public:
    DeviceTargetGuard()
        : m_target(gpuDevice->boundRenderBuffer)
        , m_projection(gpuDevice->projection)
    {
        std::copy(std::begin(gpuDevice->viewport), std::end(gpuDevice->viewport), std::begin(m_viewport));
    }
    ~DeviceTargetGuard()
    {
        gpuDevice->rebindRenderBuffer(m_target);
        gpuDevice->setViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        gpuDevice->setProjectionMatrix(m_projection);
    }

    DeviceTargetGuard(const DeviceTargetGuard &) = delete;
    DeviceTargetGuard &operator=(const DeviceTargetGuard &) = delete;

private:
    RenderBuffer *m_target;
    Matrix4x4 m_projection;
    int m_viewport[4] = {};
};

} // namespace

MagnifierLoupe::MagnifierLoupe(int width, int height, TextureRegistry *textures, float contentScale)
    : m_bufferWidth(width)
    , m_bufferHeight(height)
    , m_contentScale(contentScale)
{
    if (textures) {
        m_maskTexture = textures->getTexture(maskTextureGroup, 0);
        m_frameTexture = textures->getTexture(frameTextureGroup, 0);
    }
    Width = std::uint32_t(std::max(width, 0));
    Height = std::uint32_t(std::max(height, 0));
    setInheritParentTransform(false);
    // Centred view pixels: picks and mappings treat it as an overlay, while its layer draws it in the
    // scene pass, where the lens is placed by the viewing point alone.
    setDrawSpace(2);
    setScale(Vector2(1.0f, -1.0f));
    ++_transformRevision;
    setSelectable(false, true);
    // Photos under the lens show every tile at once, without fading in, and keep the tiles they
    // uploaded while the lens moves over them.
    snapshotRendering = true;
    captureKeepsTiles = true;
}

MagnifierLoupe::MagnifierLoupe()
{
    Width = defaultSize;
    Height = defaultSize;
    setDrawSpace(2);
    setScale(Vector2(1.0f, -1.0f));
    setSelectable(false, true);
    snapshotRendering = true;
    captureKeepsTiles = true;
}

MagnifierLoupe::~MagnifierLoupe()
{
    m_drawContext.reset();
    m_renderBuffer.reset();
    snapshotRendering = false;
    captureKeepsTiles = false;
}

int MagnifierLoupe::type() const
{
    return ElementType::MagnifierLoupe;
}

bool MagnifierLoupe::isPersistent() const
{
    return false;
}

void MagnifierLoupe::setViewingScenePos(const Vector2 &scenePoint)
{
    m_viewingScenePos = scenePoint;
    m_needsRender = true;
    ++_transformRevision;
}

bool MagnifierLoupe::ensureRenderTarget()
{
    if (m_renderBuffer)
        return true;
    if (!gpuDevice || QThread::currentThread() != gpuDevice->ownerThread() || m_bufferWidth <= 0 || m_bufferHeight <= 0)
        return false;
    m_drawContext = std::make_unique<DrawContext>(drawContextSamples);
    // At content scale 1 the loupe panel's viewport is exactly the render buffer.
    m_drawContext->contentScaleFactor = m_contentScale;
    m_drawContext->addRenderPanel(std::make_shared<RenderPanel>());
    m_renderBuffer.reset(RenderBuffer::createForTexture(m_bufferWidth, m_bufferHeight, &filterLinear));
    m_renderBuffer->create();
    setTexture(m_renderBuffer->colorTexture);
    return true;
}

float MagnifierLoupe::mainZoom() const
{
    const DrawContext *context = _scene ? _scene->drawContext() : nullptr;
    if (!context || context->renderPanels.empty() || !context->renderPanels.front())
        return 1.0f;
    return context->renderPanels.front()->view.zoom;
}

void MagnifierLoupe::Prepare(const std::shared_ptr<RenderPanel> &panel)
{
    Sprite::Prepare(panel);
    renderMagnifiedView();
}

void MagnifierLoupe::renderMagnifiedView()
{
    if (!m_needsRender)
        return;
    m_needsRender = false;
    // Without a scene the request is dropped.
    DrawContext *mainContext = _scene ? _scene->drawContext() : nullptr;
    if (!mainContext || !ensureRenderTarget())
        return;
    Scene *scene = _scene;

    const std::shared_ptr<RenderPanel> loupePanel = m_drawContext->renderPanel();
    const std::shared_ptr<RenderPanel> mainPanel = mainContext->renderPanel();
    loupePanel->scene = mainPanel->scene;
    SceneView camera = loupePanel->view;
    loupePanel->viewBounds = { 0, 0, m_bufferWidth, m_bufferHeight };
    // Position and zoom equal to their targets: no camera animation.
    camera.position = camera.targetPosition = m_viewingScenePos;
    camera.zoom = camera.targetZoom = m_zoomFactor * mainPanel->view.zoom;
    loupePanel->setViewBounds(camera);
    m_drawContext->setRenderPanelAt(loupePanel, 0);

    // Elements that would start off-screen passes of their own skip them meanwhile.
    const bool mainWasOffscreen = mainContext->offscreenRender;
    m_drawContext->offscreenRender = true;
    mainContext->offscreenRender = true;
    // The nested updates and the drawing skip the loupe itself.
    setActive(false, true);

    scene->Update(m_drawContext.get(), loupePanel);
    {
        const DeviceTargetGuard restore;
        const PackedColor clear = packColor(emptyAreaColor[0], emptyAreaColor[1], emptyAreaColor[2], emptyAreaColor[3]);
        m_drawContext->renderSceneToBuffer(
            m_viewingScenePos, m_renderBuffer.get(), clear, DrawContext::worldSpaceBit, loupePanel->view.zoom);
    }
    // Elements keep the state of the main view for the rest of the frame, and the scene remembers the
    // main draw context again.
    scene->Update(mainContext, mainPanel);

    setActive(true, true);
    m_drawContext->offscreenRender = false;
    mainContext->offscreenRender = mainWasOffscreen;
    // A panel holds its scene alive, and the scene holds the loupe: let go until the next render.
    loupePanel->scene = SynchronizingScene();
}

void MagnifierLoupe::Render(RenderBuffer *)
{
    ensureRenderTarget();
    if (!_texture && !_textureSplit)
        return;
    Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
    const PackedColor savedColor = gpuDevice->color;
    const Color c = color();
    gpuDevice->color = packColor(c[0], c[1], c[2], c[3]);
    gpuDevice->blendState = &blendAlpha;
    gpuDevice->depthStencilState = &depthDefault;

    // The lens covers w x h pixels of the main view, its bottom edge centred on the viewing point.
    const float halfExtent = 0.5f * mainZoom();
    const float w = float(Width);
    const float h = float(Height);
    gpuDevice->setWorldMatrix(
        Matrix4x4::multiply(Matrix4x4::translation(m_viewingScenePos.x, m_viewingScenePos.y - h * halfExtent, 0.0f),
            Matrix4x4::scaling(w * halfExtent, -h * halfExtent, 1.0f)));
    gpuDevice->setTexture0(_texture);
    if (m_maskTexture && m_frameTexture) {
        gpuDevice->bindTexture(1, m_maskTexture);
        gpuDevice->bindTexture(2, m_frameTexture);
        gpuDevice->shaders->drawMagnifier(GL_TRIANGLE_STRIP, 0, 4);
    } else {
        // Without its lens images the loupe shows the plain square image.
        gpuDevice->shaders->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->color = savedColor;
}

} // namespace LibVellox
