// The stored form of a note: the sprite part, then "Text" (UTF-8). Neither the painted plate nor its
// size is stored. No class version of its own.

#include "measure/AnnotationText.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <string>

namespace LibVellox {

template<class Archive> void AnnotationText::save(Archive &archive) const
{
    const QByteArray utf8 = m_text.toUtf8();
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("Text", std::string(utf8.constData(), utf8.size())));
}

template<class Archive> void AnnotationText::load(Archive &archive)
{
    std::string text;
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("Text", text));
    setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // The plate is painted again at the first update; a texture of a loaded element was never bound.
    Sprite::setColor(opaqueWhiteColor, false);
    _texture.reset();
    m_paintedText.clear();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(AnnotationText)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(AnnotationText)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_annotation_text)
