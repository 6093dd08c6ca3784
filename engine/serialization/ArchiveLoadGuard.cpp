/*
 * Keeps the per-thread state behind the load checks: the innermost open guard, with its input size
 * and map of loaded objects, and a separate count of element levels. Guards stack through m_outer.
 * A nested guard starts with an empty map, so objects noted under the outer one are unknown to it.
 */
#include "serialization/ArchiveLoadGuard.h"

#include "serialization/StoredClassVersion.h"
#include "serialization/VelloxArchives.h"

#include <string>

namespace LibVellox {

namespace {

thread_local ArchiveLoadGuard *currentGuard = nullptr;
thread_local int elementDepth = 0;

} // namespace

ArchiveLoadGuard::ArchiveLoadGuard(std::uint64_t inputBytes)
    : m_inputBytes(inputBytes)
    , m_outer(currentGuard)
{
    currentGuard = this;
}

ArchiveLoadGuard::~ArchiveLoadGuard()
{
    currentGuard = m_outer;
}

void ArchiveLoadGuard::checkCount(std::uint64_t count)
{
    // The bound is inclusive: with 100 bytes of input, a count of 100 passes and 101 throws.
    if (currentGuard && count > currentGuard->m_inputBytes)
        throw cereal::Exception("a stored count of " + std::to_string(count) + " exceeds the stored data");
}

void ArchiveLoadGuard::noteLoaded(const void *object, Kind kind)
{
    // A later note for the same address replaces the earlier kind.
    if (currentGuard && object)
        currentGuard->m_loaded[object] = kind;
}

bool ArchiveLoadGuard::isLoadedAs(const void *object, Kind kind)
{
    if (!currentGuard || !object)
        return true;
    const auto found = currentGuard->m_loaded.find(object);
    return found != currentGuard->m_loaded.end() && found->second == kind;
}

void ArchiveLoadGuard::checkLoaded(const void *object, Kind kind)
{
    if (!isLoadedAs(object, kind))
        throwWrongKind();
}

void ArchiveLoadGuard::throwWrongKind()
{
    throw cereal::Exception("a stored pointer names an object of another kind");
}

ArchiveLoadGuard::ElementNesting::ElementNesting()
{
    // Throwing before the increment keeps the count balanced, since the destructor does not run
    // when the constructor throws.
    if (elementDepth >= maxElementDepth)
        throw cereal::Exception("the stored elements nest too deeply");
    ++elementDepth;
}

ArchiveLoadGuard::ElementNesting::~ElementNesting()
{
    --elementDepth;
}

void throwNewerClassVersion(const char *className, std::uint32_t stored, std::uint32_t known)
{
    throw NewerVersionError("This design was saved by a newer version of Lumora (" + std::string(className)
        + " version " + std::to_string(stored) + "; this version reads up to " + std::to_string(known) + ")");
}

} // namespace LibVellox
