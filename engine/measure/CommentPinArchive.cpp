// The stored form of a comment pin: the sprite part, then "UserData" (its number). No class version of
// its own.

#include "measure/CommentPin.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void CommentPin::save(Archive &archive) const
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("UserData", m_userData));
}

template<class Archive> void CommentPin::load(Archive &archive)
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("UserData", m_userData));
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(CommentPin)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(CommentPin)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_comment_pin)
