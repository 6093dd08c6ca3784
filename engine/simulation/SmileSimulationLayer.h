#pragma once

#include "layers/Layer.h"
#include "serialization/VelloxClassVersion.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationComponentTransform.h"
#include "strokes/Path.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace LibVellox {

class ContentLayer;
class DesignLayer;

// The tooth simulation of one photo, kept by its content layer under the simulation key. It does not
// own the tooth fills: each fill is the first child of its tooth stroke in the active design layer, and
// the layer works on them from outside. It applies shade materials to all teeth at once, shows and hides
// the fills (with the photos' smudge strokes), holds the global whitening, highlights and brightness,
// and remembers the fit of every fill per material and tooth stroke so that a material applied again
// finds the fit it had. Older scenes kept the mouth mask outline here; the application moves it to the
// lip-mask layer after loading.
//
// The shade values the fills draw with are process-wide (the whitening and texture-mix effects read
// them): each layer keeps its own copies and pushes them when they are set or loaded. Constructing a
// layer resets the texture-mix values. GUI thread only.
class SmileSimulationLayer : public Layer
{
    Q_OBJECT

public:
    // Fits by material path (UTF-8) and tooth stroke id. An entry may hold an empty pointer: looking up
    // a pair makes its entry.
    using ToothTransforms = std::map<int, std::shared_ptr<SimulationComponentTransform>>;
    using StoredTransforms = std::map<std::string, ToothTransforms>;

    SmileSimulationLayer();
    ~SmileSimulationLayer() override;

    int type() const override;
    // Invalid: the layer adds nothing to its content layer's bounds.
    BoundingBox bounds() override;

    // Loads the material's four shade textures into the fill of every closed tooth stroke of the active
    // design layer (a tooth the material has no shade for gets the default material's, or keeps what it
    // shows when that has none either), records the material on the stroke, puts the fill where its stored fit says (or
    // fits it fresh and stores that), then emits autoScaleRequested, also when there was no tooth.
    // Without a scene, an active content layer or a design layer at the active index: nothing at all.
    void applyTexture(const QString &materialPath);
    void showSimulation();
    void hideSimulation();

    float globalWhitening() const { return m_globalWhitening; }
    float globalHighlights() const { return m_globalHighlights; }
    float globalBrightness() const { return m_globalBrightness; }
    // Each stores the value as given, pushes it into the process-wide values and marks the layer dirty.
    void setGlobalWhitening(float whitening);
    void setGlobalHighlights(float highlights);
    void setGlobalBrightness(float brightness);

    // Updates the pair's record in place, making it when missing.
    void storeComponentTransform(const QString &materialPath, int toothStrokeId, const Vector2 &anchor,
        const Vector2 &scale, const Vector2 &position, float angle);
    // The pair's record, shared; empty when none was ever stored (the lookup leaves an empty entry).
    std::shared_ptr<SimulationComponentTransform> storedComponentTransform(
        const QString &materialPath, int toothStrokeId);
    const StoredTransforms &storedTransforms() const { return m_storedTransforms; }

    void connectDesignLayer(const std::shared_ptr<DesignLayer> &designLayer);

    Path<Vector2> &maskStrokePath() { return m_maskStrokePath; }
    // Takes the points and the closed flag; no redraw, no signal.
    void setMaskStrokePath(const Path<Vector2> &path);

    // Removes the tooth fills that older scenes kept directly under the layer, then hides the simulation.
    void clearFills();

    // Set for a layer read from a stored class version 6 or older.
    bool loadedFromOlderVersion() const { return m_loadedFromOlderVersion; }

    // Class version 7: the layer part, "GlobalWhitening", "GlobalHighlights", "GlobalBrightness",
    // "MaskStrokePath", "SimulationComponentTransformData". Older versions are read as they were stored.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

signals:
    void fillShown(LibVellox::SimulationComponent *fill);
    void mouthMaskRemoved();
    void effectValuesChanged();
    void autoScaleRequested();

public slots:
    // Connected for the design layer's children coming and going; the layer needs nothing done then.
    void designElementWasAdded(quint32 elementID);
    void designElementWasRemoved(quint32 elementID);

private:
    struct ActiveDesign
    {
        std::shared_ptr<ContentLayer> content;
        std::shared_ptr<DesignLayer> design;
    };
    // The active content layer of the layer's scene and its design layer at the active index; both
    // empty when either is missing.
    ActiveDesign activeDesign() const;
    // Shows or hides the fills of the active design layer's tooth strokes, the layer itself and the
    // smudge strokes of the photos.
    void setSimulationShown(bool shown);
    // Switches the smudge strokes (type 24) of a photo drawn opaque white; other photos keep theirs.
    static void setSmudgesActive(const std::shared_ptr<Sprite> &photo, bool active);

    Path<Vector2> m_maskStrokePath;
    float m_globalWhitening = 0.5f;
    float m_globalHighlights = 1.0f;
    float m_globalBrightness = 0.5f;
    StoredTransforms m_storedTransforms;
    bool m_loadedFromOlderVersion = false;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SmileSimulationLayer, 7)
