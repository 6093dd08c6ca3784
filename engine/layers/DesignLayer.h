#pragma once

#include "layers/Layer.h"

namespace LibVellox {

// The layer of a content layer that holds the design drawn over one photo: tooth outlines (closed
// strokes tagged with an FDI tooth number, each normally carrying its tooth fill) and free strokes. It
// keeps the tooth outlines stacked in FDI order, switches all its strokes between visible and
// transparent at once, and tells the screens when a closed stroke arrives that still needs a tooth
// number or a tooth fill.
//
// Its strokes are the children of type code 2; every operation skips the other children.
class DesignLayer : public Layer
{
    Q_OBJECT

public:
    DesignLayer();
    ~DesignLayer() override;

    int type() const override;

    // Whether the first stroke in child order is transparent; false without strokes.
    bool strokesTransparent() const;

    // The layer part alone; loading restacks the strokes.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

signals:
    // A closed stroke without a tooth number was added.
    void toothIdentRequested(ElementId identifier);
    // A closed, tagged stroke without children (so without its tooth fill) was added.
    void uncompleteToothAdded(ElementId identifier);
    // Relayed from the strokes of the layer by whoever connects them; never raised here.
    void simulationComponentTextureUpdated(ElementId identifier);

public slots:
    // A transparent stroke can be picked only while it carries an active tooth fill.
    void setStrokesTransparent(bool transparent = true);
    // Upper jaw over lower, quadrant 1 over 2 and 3 over 4, the central incisor on top within a
    // quadrant; other children stay at the bottom in their order. Reorders in place, silently.
    void ensureStackingOrder();

private slots:
    void childWasAdded(uint identifier);
    void childWasRemoved(uint identifier);
};

// The stacking key of an FDI tooth tag: higher keys are drawn later. The first and last characters
// are the quadrant and the tooth; an untagged stroke has the key of tooth 38.
int toothStackingKey(const QString &tag);

} // namespace LibVellox
