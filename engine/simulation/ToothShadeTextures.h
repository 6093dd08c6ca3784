#pragma once

#include <QString>

namespace LibVellox {

class SimulationComponent;

// The four shade images of a tooth in a material folder. Material folders hold them per FDI tooth
// number; the back teeth, which have no images of their own, show those of the last tooth that has
// them: 16 to 18 show 16, 26 to 28 show 26, 35 to 38 show 35 and 45 to 48 show 45. The double-resolution
// files are the ones used.
struct ToothShadeTextures
{
    // The built-in material of new fills.
    static constexpr const char *defaultMaterialFolder = ":/SimulationMaterials/LMX-Anteriores";

    // Whether a folder that a stroke or a case names is one of the built-in materials: a folder that
    // exists directly under ":/SimulationMaterials/". A file path, another resource or a path leaving
    // the materials is none.
    static bool isBuiltInMaterialFolder(const QString &folder);
    // The tag read as a base-10 number (0 when it is none or does not fit in 32 bits), folded as above.
    static int foldedToothNumber(const QString &toothTag);
    // The paths of the tooth's set in the folder.
    static ToothShadeTextures forTooth(const QString &materialFolder, const QString &toothTag);
    // The tooth's set in the folder when the folder has the tooth's shade, else the default material's
    // set: a material made for the upper front teeth leaves a lower tooth shaded rather than blank.
    static ToothShadeTextures forToothOrDefault(const QString &materialFolder, const QString &toothTag);
    // Whether the folder holds the tooth's shade (its normal-shade image).
    static bool hasTooth(const QString &materialFolder, const QString &toothTag);
    bool exists() const;

    // Loads the set into a fill, with linear filtering and clamped edges: the normal shade as the
    // sprite's texture, the other three into the fill's slots. A missing file gives an empty (0 x 0)
    // texture, so a tooth without images in the folder shows nothing.
    void applyTo(SimulationComponent &fill) const;

    QString normal;
    QString whitened;
    QString highlights;
    QString whitenedHighlights;
};

} // namespace LibVellox
