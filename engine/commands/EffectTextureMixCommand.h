#pragma once

#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class SceneElement;
class SmileSimulationLayer;
class Sprite;

// The shade controls of teeth drawn through the texture-mix effect, as one undo step. For one sprite
// only its own brightness changes; for the simulation layer its global whitening, highlights and
// brightness change, and with them every tooth. Old values are read when the command is made; a
// following command of this class for the same target hands its new values over and is dropped, so a
// slider drag is one undo step. Values are kept exactly as given. The target is kept alive.
class EffectTextureMixCommand : public UndoCommand
{
public:
    // A sprite whose effect is not a texture-mix effect gives a command that changes nothing.
    explicit EffectTextureMixCommand(const std::shared_ptr<Sprite> &sprite);
    explicit EffectTextureMixCommand(const std::shared_ptr<SmileSimulationLayer> &layer);
    ~EffectTextureMixCommand() override;

    // Whitening and highlights matter for the simulation layer only.
    EffectTextureMixCommand &setWhitening(float whitening);
    EffectTextureMixCommand &setHighlights(float highlights);
    EffectTextureMixCommand &setBrightness(float brightness);

    bool mergeWith(const std::shared_ptr<UndoCommand> &next) override;
    void redo() override;
    void undo() override;

private:
    void applyValues(float brightness, float whitening, float highlights);

    std::shared_ptr<SceneElement> m_target;
    float m_newWhitening = 0.0f;
    float m_oldWhitening = 0.0f;
    float m_newHighlights = 0.0f;
    float m_oldHighlights = 0.0f;
    float m_newBrightness = 0.0f;
    float m_oldBrightness = 0.0f;
};

} // namespace LibVellox
