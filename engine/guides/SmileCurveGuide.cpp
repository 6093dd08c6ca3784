/*
 * Holds a smile curve as a brush stroke and works out its parabola on demand. The first
 * setActive(true) with a scene moves the curve to a handle of the proportion guide, and
 * m_positionInitialized keeps later activations from moving it again. Deactivating, hiding and
 * changing the lock take the curve out of the scene's selection. Showing and hiding both end in
 * setShown, which hands over to the SceneElement base.
 */
#include "guides/SmileCurveGuide.h"

#include "guides/GuideStyle.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"

#include <cmath>

namespace LibVellox {

namespace {

// A smile curve under this key is placed above the proportion guide's length handle; any other one
// below its move handle.
constexpr int smileCurveLengthKey = 13;

} // namespace

SmileCurveGuide::SmileCurveGuide(const Path<Vector2> &path)
    : Stroke(2)
{
    setSizeMode(ScreenSize);
    setBrushColor(guideLineColor);
    setBrushRadius(2.0f);
    setBrushLineStyle(Solid);
    setSelectable(true, true);
    m_isLocked = false;
    for (std::uint32_t i = 0; i < path.size(); ++i)
        addPoint(path[i]);
    invalidateGeometry();
    m_positionInitialized = false;
}

SmileCurveGuide::SmileCurveGuide()
    : Stroke(2)
{
    setSizeMode(ScreenSize);
    setBrushColor(guideLineColor);
    setBrushLineStyle(Solid);
    setBrushRadius(2.0f);
    m_isLocked = false;
    m_positionInitialized = false;
    setSelectable(true, true);
}

SmileCurveGuide::~SmileCurveGuide() = default;

int SmileCurveGuide::type() const
{
    return ElementType::SmileCurveGuide;
}

// Sums the three Lagrange basis polynomials through the points; each d is the denominator of one
// of them. For (-1, 1), (0, 0) and (1, 1) the denominators are 2, -1 and 2, so a = 1/2 + 0 + 1/2 =
// 1, b = 0 and c = 0, which is y = x^2.
CurveCoefficients SmileCurveGuide::curveCoefficients() const
{
    if (m_path.size() < 5)
        return fallbackCoefficients;
    const Vector2 p0 = m_path[0];
    const Vector2 p1 = m_path[2];
    const Vector2 p2 = m_path[4];
    const float d0 = (p0.x - p1.x) * (p0.x - p2.x);
    const float d1 = (p1.x - p0.x) * (p1.x - p2.x);
    const float d2 = (p2.x - p0.x) * (p2.x - p1.x);
    if (d0 == 0.0f || d1 == 0.0f || d2 == 0.0f)
        return fallbackCoefficients;

    CurveCoefficients result;
    result.a = p0.y / d0 + p1.y / d1 + p2.y / d2;
    result.b = -(p0.y * (p1.x + p2.x) / d0 + p1.y * (p0.x + p2.x) / d1 + p2.y * (p0.x + p1.x) / d2);
    result.c = p0.y * p1.x * p2.x / d0 + p1.y * p0.x * p2.x / d1 + p2.y * p0.x * p1.x / d2;
    // Nearly equal x values pass the zero test above but can still overflow in the divisions; NaN
    // coordinates are caught here too.
    if (!std::isfinite(result.a) || !std::isfinite(result.b) || !std::isfinite(result.c))
        return fallbackCoefficients;
    return result;
}

void SmileCurveGuide::setActive(bool active, bool)
{
    if (_scene) {
        if (!active)
            deselectInScene();
        else if (!m_positionInitialized)
            placeByProportionGuide();
    }
    setShown(active);
}

void SmileCurveGuide::placeByProportionGuide()
{
    const BoundingBox box = bounds();
    const Vector2 half = box.offset;

    std::shared_ptr<ProportionGuide> proportionGuide;
    const int index = _scene->activeContentLayerIndex();
    if (index >= 0 && index < _scene->contentLayerCount()) {
        const std::shared_ptr<ContentLayer> layer = _scene->contentLayerAt(index);
        // childByKey only looks the layer up, whereas guidesLayer() would create a missing one.
        const auto guides
            = std::dynamic_pointer_cast<GuidesLayer>(layer ? layer->childByKey(ContentLayer::guidesLayerKey) : nullptr);
        if (guides)
            proportionGuide
                = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
    }
    if (proportionGuide) {
        // With half = (100, 20) and the handle at (300, 500), the length key gives (200, 460) and
        // any other key (200, 420).
        if (_key == smileCurveLengthKey) {
            const Vector2 l = proportionGuide->lengthHandlePosition();
            Stroke::setPosition(Vector2(l.x - half.x, l.y - 2.0f * half.y));
        } else {
            const Vector2 m = proportionGuide->moveHandlePosition();
            Stroke::setPosition(Vector2(m.x - half.x, m.y - 4.0f * half.y));
        }
    }
    // Set even when no proportion guide was found: the curve then keeps its position and later
    // activations do not try again.
    m_positionInitialized = true;
}

void SmileCurveGuide::deselectInScene()
{
    if (_scene)
        _scene->deselectElements({ shared_from_this() });
}

void SmileCurveGuide::onControlPointMoved(const std::shared_ptr<ControlPointVersioned> &, const Vector2 &) { }

bool SmileCurveGuide::isPersistent() const
{
    return true;
}

bool SmileCurveGuide::isLocked() const
{
    return m_isLocked;
}

void SmileCurveGuide::setLocked(bool locked)
{
    if (locked == m_isLocked)
        return;
    m_isLocked = locked;
    setBrushLineStyle(locked ? Dotted : Solid);
    setSelectable(!locked, true);
    deselectInScene();
}

void SmileCurveGuide::setGuidePosition(const Vector2 &position)
{
    Stroke::setPosition(position);
}

void SmileCurveGuide::hide()
{
    deselectInScene();
    setShown(false);
}

// Does not place the curve: if it was never activated in a scene, a later setActive(true) there
// still does.
void SmileCurveGuide::show()
{
    setShown(true);
}

void SmileCurveGuide::setShown(bool shown)
{
    // The base is named explicitly because this class's setActive calls setShown and would recurse
    // without end.
    SceneElement::setActive(shown, true);
}

} // namespace LibVellox
