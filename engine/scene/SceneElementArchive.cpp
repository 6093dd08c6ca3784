// The element part of every stored element: its own fields in a fixed order, then the persistent
// children as polymorphic pointers to the element base. Older class versions used other JSON names
// for the id, the key and the draw space.

#include "scene/SceneElement.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include <algorithm>
#include <iterator>

namespace LibVellox {

template<class Archive> void SceneElement::save(Archive &archive, std::uint32_t) const
{
    // Working aids (manipulators, the selection box) are left out with everything under them.
    ChildList persistent;
    std::copy_if(_children.begin(), _children.end(), std::back_inserter(persistent),
        [](const std::shared_ptr<SceneElement> &child) { return child && child->isPersistent(); });

    archive(cereal::make_nvp("_id", _id), cereal::make_nvp("_key", std::uint32_t(_key)),
        cereal::make_nvp("_inheritParentTransform", _inheritParentTransform), cereal::make_nvp("Parent", _parent),
        cereal::make_nvp("_anchor", StoredVector2(_anchor)), cereal::make_nvp("_pos", StoredVector2(_pos)),
        cereal::make_nvp("_scale", StoredVector2(_scale)), cereal::make_nvp("_angle", _angle),
        cereal::make_nvp("_drawSpace", std::uint32_t(_drawSpace)), cereal::make_nvp("_active", _active),
        cereal::make_nvp("_selectable", _selectable), storedSequence(persistent));
}

template<class Archive> void SceneElement::load(Archive &archive, std::uint32_t version)
{
    ElementId id = 0;
    std::uint32_t key = 0;
    if (version >= 3)
        archive(cereal::make_nvp("_id", id), cereal::make_nvp("_key", key));
    else
        archive(cereal::make_nvp("Id", id), cereal::make_nvp("Key", key));

    StoredVector2 anchor;
    StoredVector2 position;
    StoredVector2 scale;
    archive(cereal::make_nvp("_inheritParentTransform", _inheritParentTransform), cereal::make_nvp("Parent", _parent),
        cereal::make_nvp("_anchor", anchor), cereal::make_nvp("_pos", position), cereal::make_nvp("_scale", scale),
        cereal::make_nvp("_angle", _angle));

    if (version >= 3) {
        std::uint32_t drawSpace = 0;
        archive(cereal::make_nvp("_drawSpace", drawSpace));
        _drawSpace = std::int32_t(drawSpace);
    } else {
        std::int32_t drawSpace = 0;
        archive(cereal::make_nvp("m_drawSpace", drawSpace));
        _drawSpace = drawSpace;
    }
    archive(
        cereal::make_nvp("_active", _active), cereal::make_nvp("_selectable", _selectable), storedSequence(_children));

    _id = id;
    _key = std::int32_t(key);
    _anchor = anchor.toVector2();
    _pos = position.toVector2();
    _scale = scale.toVector2();

    // Only the parent links: the child lists are already as stored.
    for (const std::shared_ptr<SceneElement> &child : _children) {
        if (child)
            child->setParentElement(this, false);
    }
    // No element made after the load may take a loaded id.
    raiseLastElementIdPast(id);
    ++_transformRevision;
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SceneElement)

} // namespace LibVellox

// Stored elements reach their classes only through cereal's registry, by name. In a static library the
// linker keeps a class's registration only when something refers to its source: every element archive
// does, from here.
CEREAL_FORCE_DYNAMIC_INIT(vellox_effects)
CEREAL_FORCE_DYNAMIC_INIT(vellox_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_design_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_content_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_guides_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_mask_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_stroke)
CEREAL_FORCE_DYNAMIC_INIT(vellox_brush_definition)
CEREAL_FORCE_DYNAMIC_INIT(vellox_brush_definition_v2)
CEREAL_FORCE_DYNAMIC_INIT(vellox_mouth_shadow)
CEREAL_FORCE_DYNAMIC_INIT(vellox_distortion_stroke)
CEREAL_FORCE_DYNAMIC_INIT(vellox_simulation_texture_info)
CEREAL_FORCE_DYNAMIC_INIT(vellox_smile_simulation)
CEREAL_FORCE_DYNAMIC_INIT(vellox_content_3d_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_smile_simulation_layer)
