// The stored form of a post-process chain: its passes as polymorphic effect pointers, then its enabled
// flag. Buffers and the pass renderer are run-time state.

#include "effects/PostProcessEffect.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include "effects/Effect.h"
#include "serialization/ArchiveLoadGuard.h"

namespace LibVellox {

template<class Archive> void PostProcessEffect::save(Archive &archive) const
{
    archive(
        cereal::make_nvp("EffectPasses", storedSequence(m_effectPasses)), cereal::make_nvp("m_isEnabled", m_enabled));
}

template<class Archive> void PostProcessEffect::load(Archive &archive)
{
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::Chain);
    archive(
        cereal::make_nvp("EffectPasses", storedSequence(m_effectPasses)), cereal::make_nvp("m_isEnabled", m_enabled));
    for (auto &pass : m_effectPasses)
        ArchiveLoadGuard::checkLoadedMember(pass, ArchiveLoadGuard::Kind::Effect);
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(PostProcessEffect)

} // namespace LibVellox
