/*
 * Checks loaded element graphs and takes apart those left by a failed load. The tree check walks
 * down from the roots with its own stack and a set of visited addresses. Separately, a
 * LoadedElements object is its thread's current collector while it lives, and note() adds to the
 * innermost one.
 */
#include "scene/StoredElementTree.h"

#include "serialization/VelloxArchives.h"

#include "scene/SceneElement.h"
#include "serialization/ArchiveLoadGuard.h"

#include <unordered_set>
#include <utility>

namespace LibVellox {

namespace {

thread_local LoadedElements *currentLoad = nullptr;

} // namespace

LoadedElements::LoadedElements()
    : m_outer(currentLoad)
{
    currentLoad = this;
}

LoadedElements::~LoadedElements()
{
    // Hands collection back to the enclosing object, so nested ones must be destroyed in reverse
    // order of construction.
    currentLoad = m_outer;
}

void LoadedElements::note(const std::weak_ptr<SceneElement> &element)
{
    if (currentLoad)
        currentLoad->m_elements.push_back(element);
}

void LoadedElements::releaseChildren()
{
    // Every list is taken before any is let go, so that no element dies while the walk still needs it.
    std::vector<SceneElement::ChildList> released;
    released.reserve(m_elements.size());
    for (const auto &weak : m_elements) {
        if (const std::shared_ptr<SceneElement> element = weak.lock())
            released.push_back(element->takeChildren());
    }
}

void checkStoredElementTree(const std::vector<const SceneElement *> &roots)
{
    std::unordered_set<const SceneElement *> reached;
    std::vector<std::pair<const SceneElement *, int>> pending;
    for (const SceneElement *root : roots) {
        if (!root)
            continue;
        if (!reached.insert(root).second)
            throw cereal::Exception("the stored elements do not form a tree");
        pending.emplace_back(root, 1);
    }
    while (!pending.empty()) {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        for (const auto &child : element->children()) {
            if (!child)
                continue;
            // Marking a child before it is pushed also ends the walk on a cycle, as the ancestor
            // is already in the set.
            if (!reached.insert(child.get()).second)
                throw cereal::Exception("the stored elements do not form a tree");
            // Roots have depth 1, so with the limit of 64 a child of an element at depth 64 is
            // refused.
            if (depth + 1 > ArchiveLoadGuard::maxElementDepth)
                throw cereal::Exception("the stored elements nest too deeply");
            pending.emplace_back(child.get(), depth + 1);
        }
    }
}

} // namespace LibVellox
