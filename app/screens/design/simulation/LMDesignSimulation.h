#pragma once

#include <QCoreApplication>

class LMDesignContext;
class LMDesignController;

// The tooth simulation of the design screen: its switch and working mode, the effect sliders (whitening,
// highlights, exposure, smudges) and the mouth shadow of the lip mask.
//
// Contract:
// - GUI thread only. It keeps no state: the engine's simulation and lip-mask tools hold every value, and
//   this class converts between the page's percent scales and the tools' values.
// - Without a render item, its draw context or the tool concerned, the writers do nothing and the readers
//   give false, -1 or 0.
// - The switch's notifications are the design controller's; they are emitted also after a refusal that
//   left the state unchanged.
// - Owned by its design controller, which it never outlives.
class LMDesignSimulation
{
    Q_DECLARE_TR_FUNCTIONS(LMDesignController)

public:
    LMDesignSimulation(LMDesignController &design, LMDesignContext &context);

    // True while the simulation tool is the tool manager's active tool.
    bool simulationActive() const;
    // Switching on is refused (simulationDoesNotMeetReqs) on a content layer other than the frontal one
    // and for a design without closed tooth outlines; switching off leaves the active tool alone.
    void setSimulationActive(bool active);
    // The simulation tool's mode while it is the active tool, else -1; written only while it is.
    int activeSimulationMode() const;
    void setActiveSimulationMode(int mode);
    // Whether the active content layer's lip mask has its image.
    bool hasSimulationMaskDefined() const;

    // Whitening and highlights 0..100, exposure -100..100.
    float whiteningValue() const;
    float highlightsValue() const;
    float brightnessValue() const;
    void setWhiteningValue(float value);
    void setHighlightsValue(float value);
    void setBrightnessValue(float value);
    // A slider drag between these two is one undo step.
    void beginWhiteningInteraction();
    void endWhiteningInteraction();
    void resetWhitening();
    void endWhitening();
    void beginSmudge();
    void endSmudge();
    void setSmudgeSize(float value);
    // Removes the smudges of the shown photo (the primary one, else the secondary one) as one undo step.
    void resetSmudges();

    // The mouth shadow: opacity and size 0..100.
    void setLipShadowOpacity(float value);
    void setLipShadowSize(float value);
    float lipShadowOpacity() const;
    float lipShadowSize() const;
    // The mask goes with its editor, and the photo shows its mouth again.
    void resetLipMask();
    // Hide and show the lip-mask tool's editing elements while a mouth-shadow slider is held.
    void beginMaskEffectInteraction();
    void endMaskEffectInteraction();
    // The lip-mask editor was accepted: the mask stays on, its editing ends.
    void endLipMaskEditing();

private:
    // The lip-mask tool's outline and manipulator shown or hidden, with their children.
    void showLipMaskEditing(bool shown);

    LMDesignController &m_design;
    LMDesignContext &m_context;
};
