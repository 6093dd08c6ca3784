#include "simulation/MouthShadow.h"

#include "gpu/GpuDevice.h"
#include "gpu/GraphicsShaders.h"
#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "strokes/MeshingCMRSpline.h"
#include "strokes/MeshingStroke.h"

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

// The low byte of trunc(value); values outside 0..255 wrap, a value that is not finite gives 0.
std::uint8_t lowByte(float value)
{
    const double truncated = std::trunc(double(value));
    if (!std::isfinite(truncated))
        return 0;
    return std::uint8_t(std::int64_t(std::fmod(truncated, 256.0)) & 0xFF);
}

} // namespace

MouthShadow::MouthShadow()
    : Stroke(Meshing::CMRSpline)
{
    m_lipBox.valid = false;
    m_path.clearPoints();
    setSelectable(false, true);
    setVisible(true);
    // Set directly: setOpacity ignores a value equal to the current one.
    m_opacity = defaultOpacity;
    setBrushColor(colorForOpacity(m_opacity));
    m_size = defaultSize;
    setWidthAlignment(1);
    setSizeMode(SceneSize);
    m_fadeOffset = 0.0f;
}

MouthShadow::~MouthShadow() = default;

int MouthShadow::type() const
{
    return ElementType::MouthShadow;
}

PackedColor MouthShadow::colorForOpacity(float opacity)
{
    const std::uint8_t grey = lowByte(127.0f * opacity);
    return packColor(grey, grey, grey, lowByte(255.0f * opacity));
}

void MouthShadow::setOpacity(float opacity)
{
    // Written so that NaN, which compares false, changes nothing.
    if (!(std::fabs(m_opacity - opacity) >= 0.001f))
        return;
    m_opacity = opacity;
    setBrushColor(colorForOpacity(opacity));
}

void MouthShadow::setSize(float size)
{
    if (size == m_size)
        return;
    m_size = size;
    updateBrushRadius();
}

std::shared_ptr<ContentLayer> MouthShadow::owningContentLayer() const
{
    return std::dynamic_pointer_cast<ContentLayer>(contentLayer());
}

void MouthShadow::updateBrushRadius()
{
    if (m_path.isEmpty())
        return;
    setBrushRadius(m_size * bounds().offset.length());
}

void MouthShadow::updateFromLipMask()
{
    const std::shared_ptr<ContentLayer> layer = owningContentLayer();
    if (!layer)
        return;
    m_path.clearPoints();
    const Path<Vector2> outline = layer->lipMaskLayer()->maskPath();
    const std::uint32_t count = outline.size();
    if (count < 2)
        return;
    m_lipBox = outline.aabb();

    // The leftmost and rightmost points; among equal values the later one wins.
    float minX = 1e37f;
    float maxX = -1e37f;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = outline[i].x;
        if (x <= minX) {
            minX = x;
            start = i;
        }
        if (x >= maxX) {
            maxX = x;
            end = i;
        }
    }

    // Forward from the start in the outline's own order, past its end if need be, up to and with the
    // end point.
    for (std::uint32_t i = start;; i = (i + 1) % count) {
        m_path.addPoint(outline[i]);
        if (i == end)
            break;
    }
    m_path.setClosed(false);

    updateBrushRadius();
    invalidateGeometry();
    markDirty();
}

void MouthShadow::Prepare(const std::shared_ptr<RenderPanel> &panel)
{
    if (!scene())
        return;
    const std::shared_ptr<ContentLayer> layer = owningContentLayer();
    if (!layer)
        return;

    // Drawn after everything else of the layer when it lies straight in it; the move alone must not
    // make the layer need a redraw.
    const SceneElement::ChildList &siblings = layer->children();
    const auto self = std::find_if(siblings.begin(), siblings.end(),
        [this](const std::shared_ptr<SceneElement> &child) { return child.get() == this; });
    if (self != siblings.end() && self + 1 != siblings.end()) {
        const bool layerWasClean = layer->isClean();
        layer->bringToFront(shared_from_this());
        if (layerWasClean)
            layer->clearDirty();
    }

    if (m_path.isEmpty()) {
        updateFromLipMask();
    } else if (!m_lipBox.valid) {
        const Path<Vector2> outline = layer->lipMaskLayer()->maskPath();
        if (outline.size() >= 2)
            m_lipBox = outline.aabb();
    }

    setDepth(shadowDepth);
    updateBrushRadius();
    Stroke::Prepare(panel);
}

void MouthShadow::Render(RenderBuffer *)
{
    const std::shared_ptr<ContentLayer> layer = owningContentLayer();
    if (!layer || !gpuDevice || !gpuDevice->shaders)
        return;
    const std::shared_ptr<Sprite> photo = layer->primaryPhoto();
    MeshingStroke &mesh = meshing();
    if (!photo || !photo->isActive() || mesh.vertexCount == 0)
        return;

    const std::uint32_t savedColor = setUpDeviceForDraw();

    if (m_path.size() >= 2) {
        // The vertical fade spans the lip outline; until it has been read, the shadow's own bounds.
        const BoundingBox box = m_lipBox.valid ? m_lipBox : bounds();
        float fade[2];
        GraphicsShaders::mouthShadowFadeParam(box.center.y, box.offset.y, m_fadeOffset, fade);
        const int vertices = int(MeshingCMRSpline::stripVertices(m_path.size(), m_path.isClosed()));
        gpuDevice->shaders->drawMouthShadow(
            drawParams(), fade, std::uint32_t(mesh.primitiveMode), mesh.vertexOffset, vertices);
    }

    gpuDevice->color = savedColor;
}

void MouthShadow::RenderPick(unsigned) { }

} // namespace LibVellox
