#include "simulation/DistortionStroke.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/BrushDefinitionV2.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace LibVellox {

namespace {

// Process-wide sampling state, GUI thread only. The offscreen draw context is made with the first
// sample and kept for the life of the process; every smudge draws its sample through it.
DrawContext *sampleDrawContext = nullptr;
std::clock_t lastSampleClock = 0;
DistortionStroke::ProcessorClock processorClock = &std::clock;
// Set while one smudge samples: the draws and updates of its sample reach the other smudges of the
// photo (and this one), which must not start a sample of their own meanwhile.
bool samplingInProgress = false;

// The smallest processor time between two samples on a constrained device, seconds.
constexpr float constrainedSampleGap = 0.1f;

DrawContext &sampleContext()
{
    if (!sampleDrawContext) {
        sampleDrawContext = new DrawContext(1);
        sampleDrawContext->contentScaleFactor = 1.0f;
        sampleDrawContext->addRenderPanel(std::make_shared<RenderPanel>());
    }
    return *sampleDrawContext;
}

bool holdsSample(const BrushDefinitionV2 &brush)
{
    return brush.m_Texture && brush.m_Texture != Texture2D::defaultTexture;
}

// Stored sample parameters come from files and other machines: a size of 0 or beyond what the device
// can hold, or a pose that is not a number, is never drawn.
bool isDrawableSample(const BrushDefinitionV2::TextureSampleParams &params)
{
    const std::int32_t deviceLimit = gpuDevice ? gpuDevice->maxTextureSize : 0;
    const std::uint32_t limit = deviceLimit > 0 ? std::min(DistortionStroke::maxSampleSize, std::uint32_t(deviceLimit))
                                                : DistortionStroke::maxSampleSize;
    const auto sizeFits = [limit](std::uint32_t size) { return size >= 1 && size <= limit; };
    return sizeFits(params.texWidth) && sizeFits(params.texHeight) && std::isfinite(params.center.x)
        && std::isfinite(params.center.y) && std::isfinite(params.rotation) && std::isfinite(params.zoom);
}

// The tiles are cut and the photo has taken up their levels (it does in its own update, which runs
// before its children's). An unreadable photo has none: its sample would be all slate grey.
bool tilesAreReady(const Sprite &photo)
{
    const Texture2DSplit *split = photo.textureSplit();
    const TextureCacheCoordinator *coordinator = split ? split->coordinator().get() : nullptr;
    return coordinator && coordinator->isGenerationFinished() && !coordinator->hasGenerationFailed()
        && !split->levels().empty();
}

bool enoughProcessorTimePassed()
{
    const double elapsed = double(processorClock() - lastSampleClock) / double(CLOCKS_PER_SEC);
    if (gpuDevice->constrainedDevice)
        return elapsed > double(constrainedSampleGap);
    return elapsed > 0.0;
}

// What posing the photo for a sample changes, kept so that it can be put back exactly: the placement,
// the target and displayed colours, the needs-redraw flags, and the children's active flags (a colour
// change switches every child on or off).
class PhotoState
{
public:
    explicit PhotoState(const Sprite &photo)
        : m_anchor(photo.anchor())
        , m_position(photo.position())
        , m_scale(photo.scale())
        , m_angle(photo.angle())
        , m_targetColor(photo.color())
        , m_displayedColor(photo.displayedColor())
        , m_dirty(photo.isDirty())
    {
        for (const std::shared_ptr<SceneElement> &child : photo.children()) {
            if (child)
                m_children.push_back({ child, child->isActive(), child->isDirty() });
        }
    }

    // Shows the photo in its own colours at full strength, with the children it showed.
    void pose(Sprite &photo, const BrushDefinitionV2::TextureSampleParams &params) const
    {
        photo.setAnchor(params.center);
        photo.setPosition(Vector2(0.0f, 0.0f));
        photo.rotateBy(-params.rotation);
        photo.scaleBy(Vector2(params.zoom, params.zoom));
        photo.setColor(Sprite::opaqueWhiteColor, false);
        restoreChildren();
    }

    void restorePlacement(Sprite &photo) const
    {
        photo.setColor(m_displayedColor, false);
        photo.setColor(m_targetColor, true);
        photo.setScale(m_scale);
        photo.setAngle(m_angle);
        photo.setAnchor(m_anchor);
        photo.setPosition(m_position);
        restoreChildren();
    }

    void restoreCleanliness(Sprite &photo) const
    {
        if (!m_dirty)
            photo.clearDirty();
        for (const ChildState &child : m_children) {
            if (!child.dirty)
                child.element->clearDirty();
        }
    }

private:
    struct ChildState
    {
        std::shared_ptr<SceneElement> element;
        bool active;
        bool dirty;
    };

    void restoreChildren() const
    {
        for (const ChildState &child : m_children) {
            if (child.element->isActive() != child.active)
                child.element->setActive(child.active, false);
        }
    }

    Vector2 m_anchor;
    Vector2 m_position;
    Vector2 m_scale;
    float m_angle;
    Sprite::Color m_targetColor;
    Sprite::Color m_displayedColor;
    bool m_dirty;
    std::vector<ChildState> m_children;
};

} // namespace

DistortionStroke::DistortionStroke(int meshingType)
    : Stroke(meshingType)
    , m_sampleScene(std::make_shared<Scene>())
{
    m_sampleScene->addContentLayer();
    m_depth = nextDistortionDepth();
}

DistortionStroke::~DistortionStroke() = default;

int DistortionStroke::type() const
{
    return ElementType::DistortionStroke;
}

bool DistortionStroke::isSampled() const
{
    return m_brush && holdsSample(*m_brush);
}

void DistortionStroke::setProcessorClock(ProcessorClock clock)
{
    processorClock = clock ? clock : &std::clock;
}

void DistortionStroke::Render(RenderBuffer *target)
{
    if (isSampled())
        Stroke::Render(target);
}

void DistortionStroke::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    if (const std::shared_ptr<Sprite> photo = photoDueForSample(panel))
        takeSample(photo, panel);
    Stroke::Update(panel, drawContext);
}

std::shared_ptr<Sprite> DistortionStroke::photoDueForSample(const std::shared_ptr<const RenderPanel> &panel) const
{
    if (samplingInProgress || !gpuDevice || !panel || !m_brush)
        return nullptr;
    const std::shared_ptr<Sprite> photo = std::dynamic_pointer_cast<Sprite>(parentElement());
    if (!photo || !photo->parentElement() || !photo->scene())
        return nullptr;
    const DrawContext *documentContext = photo->scene()->drawContext();
    if (!documentContext)
        return nullptr;

    if (holdsSample(*m_brush) || !isDrawableSample(m_brush->texParams))
        return nullptr;
    if (!tilesAreReady(*photo))
        return nullptr;
    if (photo->color() != Sprite::opaqueWhiteColor)
        return nullptr;
    if (!enoughProcessorTimePassed())
        return nullptr;
    if (documentContext->offscreenRender)
        return nullptr;
    return photo;
}

void DistortionStroke::takeSample(const std::shared_ptr<Sprite> &photo, const std::shared_ptr<const RenderPanel> &panel)
{
    DrawContext *documentContext = photo->scene()->drawContext();
    DrawContext &sampler = sampleContext();
    const BrushDefinitionV2::TextureSampleParams params = m_brush->texParams;
    const int width = int(params.texWidth);
    const int height = int(params.texHeight);

    // The photo leaves its parent for the private scene and comes back to the same place, so that the
    // document's update pass, which walks the live child lists by index, neither skips nor repeats an
    // element.
    const std::shared_ptr<SceneElement> home = photo->parentElement();
    const SceneElement::ChildList &siblings = home->children();
    const std::size_t homeIndex = std::size_t(std::find(siblings.begin(), siblings.end(), photo) - siblings.begin());
    const bool homeWasDirty = home->isDirty();
    const PhotoState saved(*photo);
    const bool snapshotWasRunning = snapshotRendering.exchange(true);
    // The photo's tiles that the view or an earlier sample uploaded serve this sample; none is released.
    const bool tilesWereKept = captureKeepsTiles.exchange(true);
    samplingInProgress = true;

    const auto putBack = qScopeGuard([&] {
        saved.restorePlacement(*photo);
        {
            SceneLock lock { SynchronizingScene(m_sampleScene) };
            // Transforms and tiles follow the restored pose and the document's view before the photo is
            // drawn there again. The walk runs on a copy of the panel that shows the private scene, so
            // that the photo never counts as part of the document while it is still here.
            auto stagePanel = std::make_shared<RenderPanel>(*panel);
            stagePanel->scene = SynchronizingScene(m_sampleScene);
            m_sampleScene->Update(documentContext, stagePanel);
            m_sampleScene->removeElement(photo);
        }
        home->insertChild(photo, homeIndex);
        saved.restoreCleanliness(*photo);
        if (!homeWasDirty)
            home->clearDirty();

        const RenderPanel::ViewBounds port = documentContext->viewportOf(*panel);
        gpuDevice->setViewport(port.x, port.y, port.width, port.height);

        sampler.renderPanelAt(0)->scene = SynchronizingScene();
        sampler.offscreenRender = false;
        documentContext->offscreenRender = false;
        snapshotRendering = snapshotWasRunning;
        captureKeepsTiles = tilesWereKept;
        samplingInProgress = false;
    });

    {
        SceneLock lock { SynchronizingScene(m_sampleScene) };
        m_sampleScene->addElement(photo);
    }
    sampler.renderPanelAt(0)->scene = SynchronizingScene(m_sampleScene);
    saved.pose(*photo, params);

    const std::unique_ptr<RenderBuffer> target(RenderBuffer::createForTexture(width, height, &filterLinear));
    sampler.offscreenRender = true;
    documentContext->offscreenRender = true;
    // The photo draws its active children with it: smudges already sampled show in this sample.
    const DrawContext::Pixels pixels = sampler.renderElementToBuffer(
        Vector2(0.0f, 0.0f), target.get(), photo, outsidePhotoColor, DrawContext::worldSpaceBit, 1.0f);
    lastSampleClock = processorClock();
    if (pixels.size() == std::size_t(width) * std::size_t(height) * 4)
        m_brush->m_Texture = Texture2D::fromRawData(GL_RGBA, pixels.data(), width, height, &filterNearest, &wrapClamp);
}

} // namespace LibVellox
