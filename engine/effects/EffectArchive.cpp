// The stored form of the effect family. Every holder declares its pointer as std::shared_ptr<Effect>,
// so an effect is always stored as a polymorphic pointer: a plain effect as the declared class itself,
// every other kind under its registered name with the effect record nested as its base part.

#include "effects/Effect.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

#include "serialization/ArchiveLoadGuard.h"

namespace LibVellox {

namespace {

// "param0": the four parameters as an object of value0 to value3 in JSON, four floats in binary.
struct StoredParams
{
    float (&values)[4];

    template<class Archive> void serialize(Archive &archive) { archive(values[0], values[1], values[2], values[3]); }
};

} // namespace

template<class Archive> void Effect::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::make_nvp("param0", StoredParams { const_cast<float(&)[4]>(m_params) }));
}

// The values are stored straight into the parameters: no virtual setter clamps them or touches the
// process-wide values of the derived kinds.
template<class Archive> void Effect::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<Effect>(version, "Effect");
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::Effect);
    archive(cereal::make_nvp("param0", StoredParams { m_params }));
}

template<class Archive> void EffectWhitening::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectWhitening::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<EffectWhitening>(version, "EffectWhitening");
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectHorizontalBlur::save(Archive &archive) const
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectHorizontalBlur::load(Archive &archive)
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectVerticalBlur::save(Archive &archive) const
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectVerticalBlur::load(Archive &archive)
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectEdgeAlphaFade::save(Archive &archive) const
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectEdgeAlphaFade::load(Archive &archive)
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectLensDistort::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectLensDistort::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<EffectLensDistort>(version, "EffectLensDistort");
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectTextureMix::save(Archive &archive) const
{
    archive(cereal::base_class<Effect>(this));
}

template<class Archive> void EffectTextureMix::load(Archive &archive)
{
    archive(cereal::base_class<Effect>(this));
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(Effect)
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(EffectWhitening)
VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(EffectHorizontalBlur)
VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(EffectVerticalBlur)
VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(EffectEdgeAlphaFade)
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(EffectLensDistort)
VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(EffectTextureMix)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(EffectWhitening)
VELLOX_REGISTER_ARCHIVE_CLASS(EffectHorizontalBlur)
VELLOX_REGISTER_ARCHIVE_CLASS(EffectVerticalBlur)
VELLOX_REGISTER_ARCHIVE_CLASS(EffectEdgeAlphaFade)
VELLOX_REGISTER_ARCHIVE_CLASS(EffectLensDistort)
VELLOX_REGISTER_ARCHIVE_CLASS(EffectTextureMix)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_effects)
