#pragma once

#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class SceneElement;
class SmileSimulationLayer;
class Sprite;

// The whitening and lightness of the tooth simulation, as one undo step. The target is either one
// sprite drawn through the whitening effect (its own values change) or the simulation layer (its global
// values change, and with them what every tooth is drawn with). The old values are read when the
// command is made; the new ones are set before the push and, while a slider is dragged, taken over from
// each following command for the same target, so a whole drag undoes to where it began. Values are kept
// exactly as given: the receivers clamp what they need to. The target is kept alive by the command.
class WhiteningLightnessCommand : public UndoCommand
{
public:
    // A sprite whose effect is not a whitening effect gives a command that changes nothing.
    explicit WhiteningLightnessCommand(const std::shared_ptr<Sprite> &sprite);
    explicit WhiteningLightnessCommand(const std::shared_ptr<SmileSimulationLayer> &layer);
    ~WhiteningLightnessCommand() override;

    WhiteningLightnessCommand &setWhitening(float whitening);
    WhiteningLightnessCommand &setLightness(float lightness);

    // The whitening that redo applies, as given.
    float whitening() const { return m_newWhitening; }

    // Takes over the new values of a following command of this class for the same target.
    bool mergeWith(const std::shared_ptr<UndoCommand> &next) override;
    void redo() override;
    void undo() override;

private:
    void applyValues(float whitening, float lightness);

    std::shared_ptr<SceneElement> m_target;
    float m_oldWhitening = 0.0f;
    float m_newWhitening = 0.0f;
    float m_oldLightness = 0.0f;
    float m_newLightness = 0.0f;
};

} // namespace LibVellox
