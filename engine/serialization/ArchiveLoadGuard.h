#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace LibVellox {

// The checks of one load of stored data that comes from outside the program (another device, the
// cloud, a sample case). The scene loaders open one for the time of a load; the archive functions of
// the engine's classes call the static checks, which do nothing while no guard is open on the thread.
//
// - A stored count (items of a list, bytes of a string) never exceeds the bytes of input, so no
//   allocation is ever sized from a damaged count.
// - Every object a load makes is noted with its kind. cereal hands a stored pointer number back as
//   whatever class the pointer is declared as, so a crafted file could point an effect at an element;
//   a pointer read back is checked to name an object of the kind it is declared as.
// - Elements nest at most maxElementDepth levels, so a deep file cannot exhaust the stack.
//
// Threads: the guard belongs to the thread that opened it (each load runs on one thread).
class ArchiveLoadGuard
{
public:
    enum class Kind { Element, Effect, Chain, Brush, LegacyBrush, Scene };

    static constexpr int maxElementDepth = 64;

    explicit ArchiveLoadGuard(std::uint64_t inputBytes);
    ~ArchiveLoadGuard();

    ArchiveLoadGuard(const ArchiveLoadGuard &) = delete;
    ArchiveLoadGuard &operator=(const ArchiveLoadGuard &) = delete;

    // Throws cereal::Exception for a count larger than the input.
    static void checkCount(std::uint64_t count);
    static void noteLoaded(const void *object, Kind kind);
    // Throws cereal::Exception when a non-null object was not loaded as that kind.
    static void checkLoaded(const void *object, Kind kind);
    // The same for a member the object being loaded holds; a pointer of the wrong kind is let go before
    // the throw. It may share ownership with its holder (a file can point a member at the object that
    // holds it), and a holder that owns itself is never freed.
    template<class T> static void checkLoadedMember(std::shared_ptr<T> &member, Kind kind)
    {
        if (isLoadedAs(member.get(), kind))
            return;
        member.reset();
        throwWrongKind();
    }

    // Counts the element levels being read on this thread, guard or not.
    class ElementNesting
    {
    public:
        // Throws cereal::Exception past maxElementDepth.
        ElementNesting();
        ~ElementNesting();

        ElementNesting(const ElementNesting &) = delete;
        ElementNesting &operator=(const ElementNesting &) = delete;
    };

private:
    static bool isLoadedAs(const void *object, Kind kind);
    [[noreturn]] static void throwWrongKind();

    std::uint64_t m_inputBytes;
    std::unordered_map<const void *, Kind> m_loaded;
    ArchiveLoadGuard *m_outer;
};

} // namespace LibVellox
