#include "layers/Layer.h"

#include "effects/PostProcessEffect.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

namespace LibVellox {

namespace {

bool viewIsMoving(const SceneView &view)
{
    return view.isZooming() || view.isPanning() || view.isAnimating() || view.isInteracting();
}

} // namespace

Layer::Layer() = default;

Layer::~Layer()
{
    m_postProcessEffect.reset();
}

int Layer::type() const
{
    return ElementType::Layer;
}

BoundingBox Layer::bounds()
{
    BoundingBox box;
    for (std::size_t i = 0; i < _children.size(); ++i) {
        if (const std::shared_ptr<SceneElement> child = _children[i])
            box.unite(child->bounds());
    }
    return box;
}

void Layer::invalidateGeometry() { }

void Layer::setPostProcessEffect(const std::shared_ptr<PostProcessEffect> &effect)
{
    m_postProcessEffect = effect;
}

void Layer::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    SceneElement::Update(panel, drawContext);
    if (!m_postProcessEffect || !drawContext || !drawContext->mainBuffer || !panel)
        return;
    const RenderPanel::ViewBounds port = drawContext->viewportOf(*panel);
    const PixelRect rect { port.x, port.y, port.width, port.height };
    // The chain's quad covers the view: the zoom per view pixel, over the target's pixels per view pixel.
    const float density = drawContext->rasterDensity();
    m_postProcessEffect->resize(rect, panel->view.position, panel->view.zoom * drawContext->lineWidthScale / density);
}

void Layer::Render(RenderBuffer *target)
{
    // A child's drawing may replace the chain; this frame finishes with the one it started with.
    const std::shared_ptr<PostProcessEffect> chain = m_postProcessEffect;
    if (!chain) {
        SceneElement::Render(target);
        return;
    }
    if (chain->isEnabled())
        chain->render(_children, target);
    else
        SceneElement::Render(target);

    // The decision takes effect in the next frame. A layer outside a drawn scene has no view to ask
    // and keeps its flag.
    DrawContext *context = _scene ? _scene->drawContext() : nullptr;
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    chain->setEnabled(!(panel && viewIsMoving(panel->view)));
}

} // namespace LibVellox
