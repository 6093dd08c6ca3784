/*
 * Keeps an old and a new set of three shade values for one target and writes one set or the other
 * to it. Construction fills both sets from the target's present values, and the setters then
 * change the new set only, so a value no setter touches is written back as it was read. Redo and
 * undo hand their set to applyValues, which finds out by casting whether the target is a sprite or
 * the simulation layer.
 */
#include "commands/EffectTextureMixCommand.h"

#include "effects/Effect.h"
#include "render/Sprite.h"
#include "simulation/SmileSimulationLayer.h"

namespace LibVellox {

EffectTextureMixCommand::EffectTextureMixCommand(const std::shared_ptr<Sprite> &sprite)
    : m_target(sprite)
{
    const auto effect = sprite ? std::dynamic_pointer_cast<EffectTextureMix>(sprite->effect()) : nullptr;
    // Only brightness is read for a sprite; its whitening and highlights stay 0 and are not used
    // by applyValues.
    if (effect)
        m_oldBrightness = m_newBrightness = effect->param2();
}

EffectTextureMixCommand::EffectTextureMixCommand(const std::shared_ptr<SmileSimulationLayer> &layer)
    : m_target(layer)
{
    if (!layer)
        return;
    m_oldWhitening = m_newWhitening = layer->globalWhitening();
    m_oldHighlights = m_newHighlights = layer->globalHighlights();
    m_oldBrightness = m_newBrightness = layer->globalBrightness();
}

EffectTextureMixCommand::~EffectTextureMixCommand() = default;

EffectTextureMixCommand &EffectTextureMixCommand::setWhitening(float whitening)
{
    m_newWhitening = whitening;
    return *this;
}

EffectTextureMixCommand &EffectTextureMixCommand::setHighlights(float highlights)
{
    m_newHighlights = highlights;
    return *this;
}

EffectTextureMixCommand &EffectTextureMixCommand::setBrightness(float brightness)
{
    m_newBrightness = brightness;
    return *this;
}

bool EffectTextureMixCommand::mergeWith(const std::shared_ptr<UndoCommand> &next)
{
    const auto *other = dynamic_cast<const EffectTextureMixCommand *>(next.get());
    // Targets are compared by pointer. The old values are left alone: a change from 0.2 to 0.3
    // merged with one from 0.3 to 0.5 redoes to 0.5 and undoes to 0.2.
    if (!other || other->m_target != m_target)
        return false;
    m_newWhitening = other->m_newWhitening;
    m_newHighlights = other->m_newHighlights;
    m_newBrightness = other->m_newBrightness;
    return true;
}

void EffectTextureMixCommand::redo()
{
    applyValues(m_newBrightness, m_newWhitening, m_newHighlights);
}

void EffectTextureMixCommand::undo()
{
    applyValues(m_oldBrightness, m_oldWhitening, m_oldHighlights);
}

void EffectTextureMixCommand::applyValues(float brightness, float whitening, float highlights)
{
    if (const auto sprite = std::dynamic_pointer_cast<Sprite>(m_target)) {
        // The effect is looked up on each call, so a sprite that has since been given another kind
        // of effect is left unchanged.
        if (const auto effect = std::dynamic_pointer_cast<EffectTextureMix>(sprite->effect())) {
            effect->setBrightness(brightness);
            sprite->invalidate();
        }
        return;
    }
    if (const auto layer = std::dynamic_pointer_cast<SmileSimulationLayer>(m_target)) {
        layer->setGlobalBrightness(brightness);
        layer->setGlobalWhitening(whitening);
        layer->setGlobalHighlights(highlights);
    }
}

} // namespace LibVellox
