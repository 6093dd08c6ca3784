#pragma once

#include "layers/Layer.h"
#include "serialization/VelloxClassVersion.h"

#include <cstdint>

namespace LibVellox {

// The layer under which older scenes carry 3-D arch overlays. The overlays are read and dropped, so a
// stored layer loads as a plain layer with its children; only the scene loaders create one. It is
// never written back: it reports itself invisible, so its parent leaves it (and its subtree) out of
// the next save.
class Content3DLayer : public Layer
{
    Q_OBJECT

public:
    Content3DLayer();
    ~Content3DLayer() override;

    // A valid box of zero size at the origin, not an empty one.
    BoundingBox bounds() override;
    // Always false, whatever setVisible stored.
    bool isPersistent() const override;

    // Reads the layer part, then the two arch overlays (path, texture path, active flag, 4x4 transform
    // each) and the lip-line flag, whatever class version is stored. Saving writes nothing.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::Content3DLayer, 1)
