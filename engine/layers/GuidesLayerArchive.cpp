#include "layers/GuidesLayer.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

#include <cstdint>
#include <vector>

namespace LibVellox {

namespace {

// An entry of the stored "Guides" list, which older versions filled and which is now always written
// empty: read in full, then ignored.
struct StoredGuideEntry
{
    std::uint32_t key = 0;
    std::uint32_t value = 0;

    template<class Archive> void serialize(Archive &archive)
    {
        archive(cereal::make_nvp("key", key), cereal::make_nvp("value", value));
    }
};

} // namespace

template<class Archive> void GuidesLayer::save(Archive &archive) const
{
    const std::vector<StoredGuideEntry> none;
    archive(cereal::base_class<Layer>(this), cereal::make_nvp("Guides", storedSequence(none)));
}

template<class Archive> void GuidesLayer::load(Archive &archive)
{
    std::vector<StoredGuideEntry> ignored;
    archive(cereal::base_class<Layer>(this), cereal::make_nvp("Guides", storedSequence(ignored)));
    removeRetiredGuides();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(GuidesLayer)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(GuidesLayer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_guides_layer)
