// The element part of every stored element: its own fields in a fixed order, then the persistent
// children as polymorphic pointers to the element base. Older class versions used other JSON names
// for the id, the key and the draw space.

#include "scene/SceneElement.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include "scene/StoredElementTree.h"
#include "serialization/ArchiveLoadGuard.h"

#include <algorithm>
#include <cmath>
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
    checkStoredVersion<SceneElement>(version, "SceneElement");
    const ArchiveLoadGuard::ElementNesting nesting;
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::Element);
    LoadedElements::note(weak_from_this());

    ElementId id = 0;
    std::uint32_t key = 0;
    if (version >= 3)
        archive(cereal::make_nvp("_id", id), cereal::make_nvp("_key", key));
    else
        archive(cereal::make_nvp("Id", id), cereal::make_nvp("Key", key));

    // The stored parent is read but not taken: the element that lists this one as its child links it at
    // the end of its own load. A file can name any element there, itself included, and a parent chain
    // that runs in a circle would never end.
    std::weak_ptr<SceneElement> storedParent;
    StoredVector2 anchor;
    StoredVector2 position;
    StoredVector2 scale;
    archive(cereal::make_nvp("_inheritParentTransform", _inheritParentTransform),
        cereal::make_nvp("Parent", storedParent), cereal::make_nvp("_anchor", anchor),
        cereal::make_nvp("_pos", position), cereal::make_nvp("_scale", scale), cereal::make_nvp("_angle", _angle));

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

    ArchiveLoadGuard::checkLoaded(storedParent.lock().get(), ArchiveLoadGuard::Kind::Element);
    for (const std::shared_ptr<SceneElement> &child : _children)
        ArchiveLoadGuard::checkLoaded(child.get(), ArchiveLoadGuard::Kind::Element);
    // The whole subtree is in place now; everything below and every walk after the load relies on it
    // being a tree.
    checkStoredElementTree({ this });
    if (!anchor.toVector2().isFinite() || !position.toVector2().isFinite() || !scale.toVector2().isFinite()
        || !std::isfinite(_angle))
        throw cereal::Exception("a stored element is placed with a value that is not a finite number");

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

// Keeps every stored class of the engine registered (see there).
#include "serialization/ArchiveRegistrations.h"
