#pragma once

#include "layers/Layer.h"

namespace LibVellox {

// The layer of a content layer that holds the design drawn over one photo: tooth outlines and free
// strokes, kept stacked in FDI tooth order.
class DesignLayer : public Layer
{
    Q_OBJECT

public:
    DesignLayer();
    ~DesignLayer() override;

    int type() const override;

    // The layer part alone; loading restacks the strokes.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

public slots:
    void ensureStackingOrder();
};

} // namespace LibVellox
