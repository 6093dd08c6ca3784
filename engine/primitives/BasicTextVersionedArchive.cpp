// The stored form of the text label: the sprite part, then "TextString", "TextSize" and "TextDPI" as
// unsigned numbers (a negative or fractional number in JSON fails the load). Neither the text colour
// nor the painted image is stored. No class version of its own.

#include "primitives/BasicTextVersioned.h"

#include "gpu/Texture2D.h"
#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

namespace LibVellox {

template<class Archive> void BasicTextVersioned::save(Archive &archive) const
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("TextString", m_text),
        cereal::make_nvp("TextSize", m_textSize), cereal::make_nvp("TextDPI", m_textDPI));
}

template<class Archive> void BasicTextVersioned::load(Archive &archive)
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("TextString", m_text),
        cereal::make_nvp("TextSize", m_textSize), cereal::make_nvp("TextDPI", m_textDPI));
    // The painted image is shown unmodulated and made again at the first update. Dropping the texture
    // makes no GL call: a texture of a loaded element was never bound.
    Sprite::setColor(opaqueWhiteColor, false);
    _texture.reset();
    m_renderedText.clear();
    m_renderedSize = 0;
    m_renderedDPI = 0;
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(BasicTextVersioned)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(BasicTextVersioned)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_basic_text_versioned)
