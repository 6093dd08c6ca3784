#pragma once

#include <iosfwd>
#include <memory>

namespace LibVellox {

class Scene;

// Saving and loading a whole scene with cereal, as portable binary (a byte-order prologue, then the
// values without names) or as JSON (the scene under the root member "theScene").
//
// Scene files come from outside: the loaders throw cereal::Exception for every failure, whatever its
// cause (malformed or truncated data, a huge stored count, an unregistered class, an element tree
// that is not a tree, a photo path leading out of the case folder), and a scene being loaded is
// discarded with the exception. A stored empty scene loads as an empty pointer.
//
// The savers lock the scene's mutex themselves; the case document calls all four on its worker pool.
// They return false when the stream failed; cereal's exceptions (an unregistered class) pass through.
bool saveSceneBinary(const std::shared_ptr<Scene> &scene, std::ostream &out);
std::shared_ptr<Scene> loadSceneBinary(std::istream &in);
bool saveSceneJson(const std::shared_ptr<Scene> &scene, std::ostream &out);
// Reads the root object's first member, whatever its name.
std::shared_ptr<Scene> loadSceneJson(std::istream &in);

} // namespace LibVellox
