#include "commands/SetTeethTextureCommand.h"

#include "effects/Effect.h"
#include "layers/ContentLayer.h"
#include "scene/ElementType.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulationLayer.h"
#include "simulation/ToothShadeTextures.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QStringList>

namespace LibVellox {

namespace {

// A resource path names a built-in shade material; any other path an image file.
bool namesBuiltInMaterial(const QString &path)
{
    return path.startsWith(QLatin1String(":/"), Qt::CaseSensitive);
}

// A fill with no stored fit for an image grows by this much about its tooth anchor.
constexpr float freshFitGrowth = 1.2f;

QString tiledTexturePath(const SimulationComponent &fill)
{
    const Texture2DSplit *split = fill.textureSplit();
    return split && split->coordinator() ? split->coordinator()->photoPath() : QString();
}

} // namespace

SetTeethTextureCommand::SetTeethTextureCommand(const std::weak_ptr<SceneElement> &designLayer, const QString &newPath,
    const ToothAnchors &toothAnchors, const Vector2 &anchor, const Vector2 &position, float angle, const Vector2 &scale)
    : m_newPath(newPath)
    , m_anchor(anchor)
    , m_position(position)
    , m_scale(scale)
    , m_angle(angle)
    , m_toothAnchors(toothAnchors)
    , m_designLayer(designLayer)
{
    m_previousPath = pathShownBefore();
}

SetTeethTextureCommand::~SetTeethTextureCommand() = default;

bool SetTeethTextureCommand::isLowerJawToothTag(const QString &tag)
{
    static const QStringList lowerJawToothTags
        = { "41", "42", "43", "44", "45", "46", "47", "48", "31", "32", "33", "34", "35", "36", "37", "38" };
    return lowerJawToothTags.contains(tag, Qt::CaseSensitive);
}

QString SetTeethTextureCommand::pathShownBefore() const
{
    const std::shared_ptr<SceneElement> design = m_designLayer.lock();
    if (!design)
        return QString();
    std::shared_ptr<Stroke> reference;
    for (const auto &child : design->children()) {
        if (!child || child->type() != ElementType::Stroke)
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (stroke && stroke->m_path.isClosed()) {
            reference = stroke;
            break;
        }
    }
    const std::shared_ptr<SimulationComponent> fill
        = reference ? SimulationComponent::ofToothStroke(*reference) : nullptr;
    if (!fill)
        return QString();
    if (fill->textureSplit())
        return tiledTexturePath(*fill);
    // What a stroke records is stored with the case: only a built-in material is taken from there, so
    // that a case file cannot make undo open an arbitrary file.
    const QString recorded = QString::fromStdString(reference->templateBasePath());
    return ToothShadeTextures::isBuiltInMaterialFolder(recorded) ? recorded : QString();
}

void SetTeethTextureCommand::redo()
{
    applyPath(m_newPath);
}

void SetTeethTextureCommand::undo()
{
    // Nothing tells what the teeth showed: applying an empty path would strip every upper tooth.
    if (!m_previousPath.isEmpty())
        applyPath(m_previousPath);
}

std::shared_ptr<SmileSimulationLayer> SetTeethTextureCommand::simulationLayer() const
{
    const std::shared_ptr<SceneElement> design = m_designLayer.lock();
    const auto content = design ? std::dynamic_pointer_cast<ContentLayer>(design->parentElement()) : nullptr;
    if (!content)
        return nullptr;
    return std::dynamic_pointer_cast<SmileSimulationLayer>(content->childByKey(ContentLayer::simulationLayerKey));
}

void SetTeethTextureCommand::applyPath(const QString &path)
{
    if (namesBuiltInMaterial(path))
        applyBuiltInMaterial(path);
    else
        applyUserTexture(path);
}

void SetTeethTextureCommand::applyBuiltInMaterial(const QString &path)
{
    const std::shared_ptr<SmileSimulationLayer> simulation = simulationLayer();
    if (!simulation)
        return;
    // One built-in material for another keeps the whitening, highlights and exposure the user set: they
    // mean the same on every material. Teeth coming from a photo start from the material's neutral look.
    const bool keepsEffects = namesBuiltInMaterial(pathShownBefore());
    const float whitening = simulation->globalWhitening();
    const float highlights = simulation->globalHighlights();
    const float brightness = simulation->globalBrightness();
    simulation->applyTexture(path);
    EffectTextureMix::resetGlobalValues();
    simulation->setGlobalWhitening(keepsEffects ? whitening : EffectTextureMix::globalColorMix());
    simulation->setGlobalHighlights(keepsEffects ? highlights : EffectTextureMix::globalHighlightMix());
    simulation->setGlobalBrightness(keepsEffects ? brightness : EffectTextureMix::globalBrightness());
}

void SetTeethTextureCommand::applyUserTexture(const QString &path)
{
    const std::shared_ptr<SmileSimulationLayer> simulation = simulationLayer();
    const std::shared_ptr<SceneElement> design = m_designLayer.lock();
    if (!simulation || !design)
        return;

    const SceneElement::ChildList children = design->children();
    for (const auto &child : children) {
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        if (!stroke || isLowerJawToothTag(stroke->toothTag()))
            continue;
        const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke);
        if (!fill)
            continue;

        fill->setWhitenedTexture(nullptr);
        fill->setHighlightsTexture(nullptr);
        fill->setWhitenedHighlightsTexture(nullptr);
        fill->useWhiteningEffect();
        fill->setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(path)));

        const QString fitKey = tiledTexturePath(*fill);
        const int strokeKey = int(stroke->elementId());
        if (const auto stored = simulation->storedComponentTransform(fitKey, strokeKey)) {
            fill->setScale(stored->scale);
            fill->setAnchor(stored->anchor);
            fill->setPosition(stored->position);
            fill->setAngle(stored->angle);
            continue;
        }
        fill->setAnchor(m_anchor);
        fill->setPosition(m_position);
        fill->setAngle(m_angle);
        // Moving the pivot keeps the fill in place, so the growth below is about the tooth anchor.
        const auto toothAnchor = m_toothAnchors.find(stroke->elementId());
        fill->setAnchor(toothAnchor != m_toothAnchors.end() ? toothAnchor->second : Vector2(0.0f, 0.0f));
        fill->setScale(m_scale * freshFitGrowth);
        simulation->storeComponentTransform(
            fitKey, strokeKey, fill->anchor(), fill->scale(), fill->position(), fill->angle());
    }

    EffectWhitening::resetGlobalValues();
    simulation->setGlobalWhitening(EffectWhitening::globalWhitening());
    simulation->setGlobalBrightness(EffectWhitening::globalBrightness());
}

} // namespace LibVellox
