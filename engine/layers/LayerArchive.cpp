// The stored form of a plain layer: its element part, then its post-process chain as a plain (not
// polymorphic) shared pointer, so that layers stored with one chain share it again when loaded.

#include "layers/Layer.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include "effects/PostProcessEffect.h"
#include "serialization/ArchiveLoadGuard.h"

namespace LibVellox {

template<class Archive> void Layer::save(Archive &archive) const
{
    archive(cereal::base_class<SceneElement>(this), cereal::make_nvp("m_postProcessEffect", m_postProcessEffect));
}

template<class Archive> void Layer::load(Archive &archive)
{
    archive(cereal::base_class<SceneElement>(this), cereal::make_nvp("m_postProcessEffect", m_postProcessEffect));
    ArchiveLoadGuard::checkLoadedMember(m_postProcessEffect, ArchiveLoadGuard::Kind::Chain);
    invalidateGeometry();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(Layer)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(Layer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_layer)
