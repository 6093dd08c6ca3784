/*
 * Switches one target between an old and a new pair of whitening and lightness values. The
 * constructors read the present pair into both old and new, so a command whose setters are not
 * called re-applies what it found. Redo and undo both end in applyValues, which works out from the
 * target's type where the pair goes.
 */
#include "commands/WhiteningLightnessCommand.h"

#include "effects/Effect.h"
#include "render/Sprite.h"
#include "simulation/SmileSimulationLayer.h"

namespace LibVellox {

WhiteningLightnessCommand::WhiteningLightnessCommand(const std::shared_ptr<Sprite> &sprite)
    : m_target(sprite)
{
    const auto effect = sprite ? std::dynamic_pointer_cast<EffectWhitening>(sprite->effect()) : nullptr;
    if (!effect)
        return;
    // These are the sprite's own offset and lightness factor, not the amounts shared by all
    // whitening effects.
    m_oldWhitening = m_newWhitening = effect->param2();
    m_oldLightness = m_newLightness = effect->param3();
}

WhiteningLightnessCommand::WhiteningLightnessCommand(const std::shared_ptr<SmileSimulationLayer> &layer)
    : m_target(layer)
{
    if (!layer)
        return;
    m_oldWhitening = m_newWhitening = layer->globalWhitening();
    m_oldLightness = m_newLightness = layer->globalBrightness();
}

WhiteningLightnessCommand::~WhiteningLightnessCommand() = default;

WhiteningLightnessCommand &WhiteningLightnessCommand::setWhitening(float whitening)
{
    m_newWhitening = whitening;
    return *this;
}

WhiteningLightnessCommand &WhiteningLightnessCommand::setLightness(float lightness)
{
    m_newLightness = lightness;
    return *this;
}

bool WhiteningLightnessCommand::mergeWith(const std::shared_ptr<UndoCommand> &next)
{
    const auto *other = dynamic_cast<const WhiteningLightnessCommand *>(next.get());
    // Targets are compared by pointer, so equal values on two sprites do not merge.
    if (!other || other->m_target != m_target)
        return false;
    // The old pair stays: a step from 0.2 to 0.3 followed by one from 0.3 to 0.5 becomes a single
    // step from 0.2 to 0.5.
    m_newWhitening = other->m_newWhitening;
    m_newLightness = other->m_newLightness;
    return true;
}

void WhiteningLightnessCommand::redo()
{
    applyValues(m_newWhitening, m_newLightness);
}

void WhiteningLightnessCommand::undo()
{
    applyValues(m_oldWhitening, m_oldLightness);
}

void WhiteningLightnessCommand::applyValues(float whitening, float lightness)
{
    if (const auto layer = std::dynamic_pointer_cast<SmileSimulationLayer>(m_target)) {
        layer->setGlobalWhitening(whitening);
        layer->setGlobalBrightness(lightness);
        return;
    }
    const auto sprite = std::dynamic_pointer_cast<Sprite>(m_target);
    const auto effect = sprite ? std::dynamic_pointer_cast<EffectWhitening>(sprite->effect()) : nullptr;
    if (!effect)
        return;
    effect->setParam2(whitening);
    effect->setParam3(lightness);
    // The effect's setters only store numbers, so the sprite has to be told to redraw.
    sprite->invalidate();
}

} // namespace LibVellox
