#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace LibVellox {

class SceneElement;

// Makes elements by the class name they are stored under ("LibVellox::ContentLayer"), for code that
// must make an element of a class that a later folder defines: the scene makes its content layers
// through it. The folders that define the classes register their makers when the engine starts
// (registerEngineParts, start/EngineStart.h), before the first scene is made or loaded. Any thread:
// the makers are guarded by a mutex of their own.
class ElementMakers
{
public:
    using Maker = std::function<std::shared_ptr<SceneElement>()>;

    // Replaces an earlier maker of that name; an empty maker removes it.
    static void add(const std::string &typeName, Maker maker);
    static bool contains(const std::string &typeName);
    // A new element of that class. Throws UnknownElementType when no maker has that name, or when the
    // maker returned no element.
    static std::shared_ptr<SceneElement> make(const std::string &typeName);
};

// The name the scene makes its content layers by.
inline constexpr const char *contentLayerTypeName = "LibVellox::ContentLayer";

class UnknownElementType : public std::runtime_error
{
public:
    explicit UnknownElementType(const std::string &typeName);
    const std::string &typeName() const { return m_typeName; }

private:
    std::string m_typeName;
};

} // namespace LibVellox
