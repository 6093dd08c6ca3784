#pragma once

#include "primitives/ControlPointVersioned.h"
#include "serialization/VelloxClassVersion.h"

#include <cstdint>

namespace LibVellox {

// A drag handle of a ruler dimension: an end arrow or the middle circle that carries the value. It
// drags, notifies and signals as any ControlPointVersioned, but leaves its scale to its ruler (which
// sets it every frame) and is always saved with its ruler, under a stored type of its own.
class RulerDimensionControlPoint : public ControlPointVersioned
{
    Q_OBJECT

public:
    // User data 0, the magnifier allowed: the form stored handles are read into.
    RulerDimensionControlPoint();
    explicit RulerDimensionControlPoint(std::int32_t userData);
    ~RulerDimensionControlPoint() override;

    // Only the sprite's update: the ruler owns the scale.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;

    // The handle's record as its base (class version 1); nothing of its own.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::RulerDimensionControlPoint, 1)
