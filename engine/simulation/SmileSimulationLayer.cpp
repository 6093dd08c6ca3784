/*
 * Puts a shade material on the teeth of the active design and switches that simulated look on and
 * off, working through the fill of each tooth stroke. Applying and showing both start at
 * activeDesign() and do nothing when it finds no design layer. Applying a material goes from
 * textures to placement to effect, and the placement comes from or goes into m_storedTransforms,
 * the map the archive also saves. Shade values run one way, from the setters into the static
 * values of the effects; the members are the copies that getters and saving read.
 */
#include "simulation/SmileSimulationLayer.h"

#include "effects/Effect.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/ElementType.h"
#include "simulation/SimulationSceneAccess.h"
#include "simulation/ToothShadeTextures.h"
#include "strokes/Stroke.h"

#include <utility>
#include <vector>

namespace LibVellox {

namespace {

// The brightness every fill's own texture-mix effect gets when a material is applied.
constexpr float appliedFillBrightness = 0.5f;

} // namespace

SmileSimulationLayer::SmileSimulationLayer()
{
    // The reset has to come before the three reads: the members then start from what the effects
    // really hold, whatever their initialisers in the header say.
    EffectTextureMix::resetGlobalValues();
    m_globalWhitening = EffectTextureMix::globalColorMix();
    m_globalHighlights = EffectTextureMix::globalHighlightMix();
    m_globalBrightness = EffectTextureMix::globalBrightness();
}

SmileSimulationLayer::~SmileSimulationLayer() = default;

int SmileSimulationLayer::type() const
{
    return ElementType::SmileSimulationLayer;
}

BoundingBox SmileSimulationLayer::bounds()
{
    return BoundingBox();
}

SmileSimulationLayer::ActiveDesign SmileSimulationLayer::activeDesign() const
{
    std::shared_ptr<ContentLayer> content = activeContentLayerOf(_scene);
    if (!content)
        return {};
    // The result carries either both pointers or neither, so callers test only the design and may
    // then use the content unchecked.
    std::shared_ptr<DesignLayer> design = content->activeDesignLayer();
    if (!design)
        return {};
    return { std::move(content), std::move(design) };
}

void SmileSimulationLayer::applyTexture(const QString &materialPath)
{
    const ActiveDesign active = activeDesign();
    if (!active.design)
        return;

    const std::string material = materialPath.toStdString();
    const ChildList children = active.design->children();
    for (const auto &child : children) {
        if (!child || child->type() != ElementType::Stroke)
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke || !stroke->m_path.isClosed())
            continue;
        // The material is recorded on a closed stroke even when it has no fill, since the fill is
        // looked up only afterwards.
        stroke->setTemplateBasePath(material);
        const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke);
        if (!fill)
            continue;

        // A tooth the material has no shade for keeps a shade: the default material's, or the one it shows.
        if (const ToothShadeTextures shade = ToothShadeTextures::forToothOrDefault(materialPath, stroke->toothTag());
            shade.exists())
            shade.applyTo(*fill);

        const Path<Vector2> outline = outlineInScene(*stroke);
        // This id is the inner key of the stored fits, so a fit is found again only while the
        // stroke keeps its id.
        const int strokeKey = int(stroke->id());
        if (const std::shared_ptr<SimulationComponentTransform> stored
            = storedComponentTransform(materialPath, strokeKey)) {
            // The stored angle stays in the record: a material always goes on upright.
            fill->setScale(stored->scale);
            fill->setAnchor(stored->anchor);
            fill->setPosition(stored->position);
            fill->setAngle(0.0f);
        } else {
            // A first fit puts the fill's origin on the middle of the outline's box at half scale.
            // An outline from (100, 200) to (140, 260) in the scene gives position (120, 230).
            fill->setAnchor(Vector2(0.0f, 0.0f));
            fill->setPosition(outline.aabb().center);
            fill->setUniformScale(0.5f);
            fill->setAngle(0.0f);
            // The values are read back from the fill, so the record holds what the fill really
            // took. The next time this material is applied, the branch above finds the record.
            storeComponentTransform(
                materialPath, strokeKey, fill->anchor(), fill->scale(), fill->position(), fill->angle());
        }

        // The effect has to be in place before the cast below can find it and give it its own
        // brightness, which is separate from the global one.
        fill->useTextureMixEffect();
        if (const auto mix = std::dynamic_pointer_cast<EffectTextureMix>(fill->effect()))
            mix->setBrightness(appliedFillBrightness);
        EffectTextureMix::resetGlobalValues();

        fill->notifyTextureUpdated();
        markDirty();
    }
    emit autoScaleRequested();
}

void SmileSimulationLayer::setSmudgesActive(const std::shared_ptr<Sprite> &photo, bool active)
{
    // A missing photo ends here too, so callers can pass either photo of the content layer without
    // checking it.
    if (!photo || photo->color() != Sprite::opaqueWhiteColor)
        return;
    const ChildList children = photo->children();
    for (const auto &child : children) {
        if (child && child->type() == ElementType::DistortionStroke)
            child->setActive(active, false);
    }
}

void SmileSimulationLayer::showSimulation()
{
    setSimulationShown(true);
}

void SmileSimulationLayer::hideSimulation()
{
    setSimulationShown(false);
}

void SmileSimulationLayer::setSimulationShown(bool shown)
{
    const ActiveDesign active = activeDesign();
    if (!active.design)
        return;
    const ChildList children = active.design->children();
    for (const auto &child : children) {
        // The cast gives null for an empty child as well as for another type. Unlike
        // applyTexture(), this pass does not ask whether the outline is closed.
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke)
            continue;
        const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke);
        if (!fill)
            continue;
        if (shown) {
            fill->setColor(Sprite::opaqueWhiteColor, false);
            fill->setActive(true, false);
            fill->setSelectable(true, true);
            stroke->setSelectable(true, false);
        } else {
            // An outline hidden by the tool stays unselectable without its fill.
            fill->setActive(false, false);
            // With the fill gone only the outline is left to pick, so a transparent one becomes
            // unselectable and a visible one stays selectable. Showing makes both selectable
            // again.
            stroke->setSelectable(!stroke->isTransparent(), false);
        }
    }
    // The layer and the smudges are switched even when no stroke had a fill; only a missing design
    // stops them.
    setActive(shown, false);
    setSmudgesActive(active.content->primaryPhoto(), shown);
    setSmudgesActive(active.content->secondaryPhoto(), shown);
}

void SmileSimulationLayer::setGlobalWhitening(float whitening)
{
    m_globalWhitening = whitening;
    // Whitening feeds two effects: the whitening effect takes it directly and the texture mix
    // takes it as its colour mix. Setting only one would leave the two with different strengths.
    EffectWhitening::setGlobalWhitening(whitening);
    EffectTextureMix::setGlobalColorMix(whitening);
    markDirty();
}

void SmileSimulationLayer::setGlobalHighlights(float highlights)
{
    m_globalHighlights = highlights;
    EffectTextureMix::setGlobalHighlightMix(highlights);
    markDirty();
}

void SmileSimulationLayer::setGlobalBrightness(float brightness)
{
    m_globalBrightness = brightness;
    EffectTextureMix::setGlobalBrightness(brightness);
    EffectWhitening::setGlobalBrightness(brightness);
    markDirty();
}

void SmileSimulationLayer::storeComponentTransform(const QString &materialPath, int toothStrokeId,
    const Vector2 &anchor, const Vector2 &scale, const Vector2 &position, float angle)
{
    // This is a reference to the map's own pointer, made empty if the pair is new, so the
    // assignment below fills the entry itself. An existing record is changed in place, and anyone
    // already holding it sees the new fit.
    std::shared_ptr<SimulationComponentTransform> &record
        = m_storedTransforms[materialPath.toStdString()][toothStrokeId];
    if (!record)
        record = std::make_shared<SimulationComponentTransform>();
    record->anchor = anchor;
    record->scale = scale;
    record->position = position;
    record->angle = angle;
}

std::shared_ptr<SimulationComponentTransform> SmileSimulationLayer::storedComponentTransform(
    const QString &materialPath, int toothStrokeId)
{
    return m_storedTransforms[materialPath.toStdString()][toothStrokeId];
}

void SmileSimulationLayer::connectDesignLayer(const std::shared_ptr<DesignLayer> &designLayer)
{
    if (!designLayer)
        return;
    // Qt matches these signatures as text at run time: renaming a signal or changing its parameter
    // type still compiles, and only the connection fails.
    connect(designLayer.get(), SIGNAL(childAdded(quint32)), this, SLOT(designElementWasAdded(quint32)));
    connect(designLayer.get(), SIGNAL(childRemoved(quint32)), this, SLOT(designElementWasRemoved(quint32)));
}

void SmileSimulationLayer::setMaskStrokePath(const Path<Vector2> &path)
{
    m_maskStrokePath.importPoints(path);
}

void SmileSimulationLayer::clearFills()
{
    // The fills are gathered first because removeChild() changes _children, which must not happen
    // while the loop above it walks that list.
    ChildList fills;
    for (const auto &child : _children) {
        if (child && child->type() == ElementType::SimulationComponent)
            fills.push_back(child);
    }
    for (const auto &fill : fills)
        removeChild(fill);
    // This reaches the fills under the design's tooth strokes, not the ones just removed.
    hideSimulation();
}

void SmileSimulationLayer::designElementWasAdded(quint32) { }

void SmileSimulationLayer::designElementWasRemoved(quint32) { }

} // namespace LibVellox
