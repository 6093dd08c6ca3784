/*
 * Keeps the legacy simulation element's lists and values in memory while its drawing and geometry
 * methods do nothing. Mask and other children are held twice, in a member of their own and among
 * the element's children, and the setters keep the two in step. The whitening setters also write
 * process-wide effect values.
 */
#include "simulation/SmileSimulation.h"

#include "effects/Effect.h"
#include "scene/ElementType.h"
#include "simulation/SimulationComponent.h"

#include <algorithm>

namespace LibVellox {

SmileSimulation::SmileSimulation()
{
    // Reset before reading, so the members start from the effect's default values and not from
    // those an earlier scene left behind.
    EffectWhitening::resetGlobalValues();
    m_globalWhitening = EffectWhitening::globalWhitening();
    m_globalLightness = EffectWhitening::globalBrightness();
}

// Delegates, so this constructor resets the process-wide whitening as well.
SmileSimulation::SmileSimulation(const SimulationtexTextureInfo &textureInfo)
    : SmileSimulation()
{
    m_textureInfo = textureInfo;
}

SmileSimulation::~SmileSimulation() = default;

int SmileSimulation::type() const
{
    return ElementType::SmileSimulation;
}

BoundingBox SmileSimulation::bounds()
{
    return BoundingBox();
}

void SmileSimulation::invalidateGeometry() { }

void SmileSimulation::Prepare(const std::shared_ptr<RenderPanel> &) { }

void SmileSimulation::Render(RenderBuffer *) { }

bool SmileSimulation::hasFillForStroke(const std::shared_ptr<SceneElement> &stroke) const
{
    // Fills are matched by stroke id, not by pointer; null fills are passed over and a null stroke
    // gives false.
    return stroke && std::any_of(m_fills.begin(), m_fills.end(), [&stroke](const auto &fill) {
        return fill && fill->associatedStrokeId() == stroke->id();
    });
}

bool SmileSimulation::isFillActiveForStroke(const std::shared_ptr<SceneElement> &stroke) const
{
    return stroke && std::any_of(m_fills.begin(), m_fills.end(), [&stroke](const auto &fill) {
        return fill && fill->associatedStrokeId() == stroke->id() && fill->isActive();
    });
}

void SmileSimulation::setMouthMask(const std::shared_ptr<SceneElement> &mask)
{
    // Assigned before the null check: a null mask clears the member but removes no child.
    // removeMouthMask does both.
    m_mouthMask = mask;
    if (!mask)
        return;
    mask->setSelectable(false, true);
    addChild(mask);
}

void SmileSimulation::removeMouthMask()
{
    if (!m_mouthMask)
        return;
    removeChild(m_mouthMask);
    m_mouthMask.reset();
}

void SmileSimulation::addOtherChild(const std::shared_ptr<SceneElement> &child)
{
    // A child already listed is ignored, so it is not added to the element's children a second
    // time.
    if (!child || std::find(m_otherChildren.begin(), m_otherChildren.end(), child) != m_otherChildren.end())
        return;
    m_otherChildren.push_back(child);
    addChild(child);
}

void SmileSimulation::removeOtherChild(const std::shared_ptr<SceneElement> &child)
{
    const auto it = std::find(m_otherChildren.begin(), m_otherChildren.end(), child);
    // A child not in this list is left alone, even if it is a child of the element in another
    // role, such as the mouth mask.
    if (it == m_otherChildren.end())
        return;
    m_otherChildren.erase(it);
    removeChild(child);
}

void SmileSimulation::setGlobalWhitening(float whitening)
{
    m_globalWhitening = whitening;
    EffectWhitening::setGlobalWhitening(whitening);
}

void SmileSimulation::setGlobalLightness(float lightness)
{
    m_globalLightness = lightness;
    EffectWhitening::setGlobalBrightness(lightness);
}

void SmileSimulation::setMaskStrokePath(const Path<Vector2> &path)
{
    // Takes over the points and the closed flag, not the source path's stored box.
    m_maskStrokePath.importPoints(path);
}

} // namespace LibVellox
