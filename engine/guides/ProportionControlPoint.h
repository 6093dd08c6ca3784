#pragma once

#include "primitives/ControlPointVersioned.h"
#include "serialization/VelloxClassVersion.h"

namespace cereal {
class access;
}

namespace LibVellox {

// A drag handle of the proportion guide's family under a type of its own. Guides build plain
// ControlPointVersioned handles; this type appears only where a stored scene names it, and it behaves
// exactly as the handle it derives from. It is always saved with its parent.
class ProportionControlPoint : public ControlPointVersioned
{
public:
    // The form stored scenes are read with: user data 0. It announces itself on standard error with
    // "called!!", as scenes holding this type have always been read.
    ProportionControlPoint();
    explicit ProportionControlPoint(std::int32_t userData);
    ~ProportionControlPoint() override;

    bool isPersistent() const override;
    virtual void extensionHook();

    // The handle's own record and nothing more (class version 0).
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::ProportionControlPoint, 0)
