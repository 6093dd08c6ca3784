#pragma once

#include <memory>
#include <vector>

namespace LibVellox {

class SceneElement;

// Refuses element trees read from a file that are no trees: cereal hands a stored pointer number back
// wherever it is written, so a crafted file can make an element its own ancestor, list one element under
// two parents, or nest elements deeper than ArchiveLoadGuard::maxElementDepth. Walks the roots' subtrees
// without recursion and throws cereal::Exception at the first element reached twice or too deep; a
// root listed twice counts as reached twice.
void checkStoredElementTree(const std::vector<const SceneElement *> &roots);

// The elements one load on this thread reads, kept weakly. A load that fails half way may leave
// elements owning each other (a child list that names an ancestor is refused only once the ancestor is
// complete), and owners in a cycle are never freed on their own: the loader parts them from their
// children before it lets go of them.
class LoadedElements
{
public:
    LoadedElements();
    ~LoadedElements();

    LoadedElements(const LoadedElements &) = delete;
    LoadedElements &operator=(const LoadedElements &) = delete;

    // Called by every element load; nothing happens while no loader listens on the thread.
    static void note(const std::weak_ptr<SceneElement> &element);
    // Takes the children of every element still alive.
    void releaseChildren();

private:
    std::vector<std::weak_ptr<SceneElement>> m_elements;
    LoadedElements *m_outer;
};

} // namespace LibVellox
