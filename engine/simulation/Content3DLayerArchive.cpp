// The stored form of the arch overlay layer (class version 1): the layer part, then nine overlay values
// that are read and dropped.

#include "simulation/Content3DLayer.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <string>

namespace LibVellox {

namespace {

// A stored 4x4 transform, read and dropped: sixteen floats, column after column. The JSON keys name
// row and column, except that the first cell of the last column was stored under "m41" a second time;
// reading by position in this key order takes both.
struct DroppedMatrix
{
    template<class Archive> void load(Archive &archive)
    {
        static constexpr const char *keys[16] = { "m11", "m21", "m31", "m41", "m12", "m22", "m32", "m42", "m13", "m23",
            "m33", "m43", "m41", "m24", "m34", "m44" };
        float cell = 0.0f;
        for (const char *key : keys)
            archive(cereal::make_nvp(key, cell));
    }
};

} // namespace

template<class Archive> void Content3DLayer::save(Archive &, std::uint32_t) const { }

template<class Archive> void Content3DLayer::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<Content3DLayer>(version, "Content3DLayer");
    archive(cereal::base_class<Layer>(this));
    std::string text;
    bool flag = false;
    DroppedMatrix matrix;
    archive(cereal::make_nvp("upperArchPath", text), cereal::make_nvp("upperArchTexPath", text),
        cereal::make_nvp("upperArchActive", flag), cereal::make_nvp("upperArchTransform", matrix),
        cereal::make_nvp("lowerArchPath", text), cereal::make_nvp("lowerArchTexPath", text),
        cereal::make_nvp("lowerArchActive", flag), cereal::make_nvp("lowerArchTransform", matrix),
        cereal::make_nvp("maskToLipLine", flag));
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(Content3DLayer)

} // namespace LibVellox

CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::Content3DLayer, "LibVellox::Content3DLayer")
CEREAL_REGISTER_POLYMORPHIC_RELATION(LibVellox::Layer, LibVellox::Content3DLayer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_content_3d_layer)
