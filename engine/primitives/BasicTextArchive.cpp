// The stored form of the legacy text label: the sprite part, then "TextString", "TextSize" and
// "TextDPI" as signed numbers, kept as they were read (-1 included). No class version of its own.

#include "primitives/BasicText.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

namespace LibVellox {

template<class Archive> void BasicText::save(Archive &archive) const
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("TextString", m_text),
        cereal::make_nvp("TextSize", m_textSize), cereal::make_nvp("TextDPI", m_textDPI));
}

template<class Archive> void BasicText::load(Archive &archive)
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("TextString", m_text),
        cereal::make_nvp("TextSize", m_textSize), cereal::make_nvp("TextDPI", m_textDPI));
    // It never draws: a stored image would only be shown by the sprite part.
    _texture.reset();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(BasicText)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(BasicText)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_basic_text)
