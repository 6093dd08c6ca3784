#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariant>

class LMDesignContext;
namespace LibVellox {
class DesignLayer;
}

// The teeth of the design screen's tooth simulation: the built-in material or case photo they are filled
// with, the queries by which the simulation panels enable and title their controls, and the identification
// tasks for closed tooth outlines drawn before outlines carried their tooth number (legacy teeth).
//
// Contract:
// - GUI thread only; keeps no state. Every walk of the design layer or the selection holds the scene's lock.
// - Without a draw context or a shown design the queries answer false, 0 or an empty list and the texture
//   choice does nothing.
// - Owned by its design controller, which it never outlives.
class LMDesignSimulationTeeth
{
    Q_DECLARE_TR_FUNCTIONS(LMDesignController)

public:
    explicit LMDesignSimulationTeeth(LMDesignContext &context);

    // A path beginning ":/" is a built-in material; anything else a case photo, placed like the retracted
    // photo when it is that photo's file and like the frontal photo otherwise. One undo step. The design's
    // notice names the teeth a material has no shade for (they keep the standard one), else is cleared.
    void textureSelected(const QString &path);
    // Selected tooth outlines that have their fill, and selected fills.
    int numberOfSimulationComponentsSelected() const;
    // Some tooth fill is textured from a photo.
    bool isUsingUserPhoto() const;
    bool hasAnyTemplateSimulationComponent() const;
    bool selectedComponentHasTemplateTexture() const;
    // Closed outlines of the active design layer without a tooth number, and the picker's tasks for
    // them, left to right: (element id, centre in scene coordinates, preview zoom). Making the tasks shows
    // those outlines again (the simulation makes tooth outlines transparent).
    bool hasUnidentifiedLegacyTeeth() const;
    QVariant unidentifiedTeethTasks();

private:
    // The notice for the design's tooth outlines that the material has no shade for; empty when it has all.
    static QString teethWithoutShadeNotice(const LibVellox::DesignLayer &design, const QString &material);

    LMDesignContext &m_context;
};
