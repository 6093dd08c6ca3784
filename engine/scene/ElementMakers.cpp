/*
 * Keeps one process-wide table from type names to maker functions and makes elements from it.
 * Every operation takes the table's mutex only for its lookup or change. Making copies the maker
 * out, releases the lock and then runs it, so a slow maker blocks nobody.
 */
#include "scene/ElementMakers.h"

#include "scene/SceneElement.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace LibVellox {

namespace {

struct Registry
{
    QMutex mutex; // guards makers
    std::map<std::string, ElementMakers::Maker, std::less<>> makers;
};

Registry &registry()
{
    // Built at the first call, which the language makes thread-safe, so makers can be registered
    // in any start-up order.
    static Registry instance;
    return instance;
}

} // namespace

UnknownElementType::UnknownElementType(const std::string &typeName)
    : std::runtime_error("no element can be made of the unknown type \"" + typeName
        + "\" (its folder registers its makers when the engine starts)")
    , m_typeName(typeName)
{
}

void ElementMakers::add(const std::string &typeName, Maker maker)
{
    Registry &makers = registry();
    const QMutexLocker locker(&makers.mutex);
    if (maker)
        makers.makers[typeName] = std::move(maker);
    else
        makers.makers.erase(typeName);
}

bool ElementMakers::contains(const std::string &typeName)
{
    Registry &makers = registry();
    const QMutexLocker locker(&makers.mutex);
    return makers.makers.find(typeName) != makers.makers.end();
}

std::shared_ptr<SceneElement> ElementMakers::make(const std::string &typeName)
{
    // A copy, so that add may replace or erase the entry while this maker still runs.
    Maker maker;
    {
        Registry &makers = registry();
        const QMutexLocker locker(&makers.mutex);
        const auto it = makers.makers.find(typeName);
        if (it != makers.makers.end())
            maker = it->second;
    }
    // Made outside the lock: an element's constructor may make others.
    std::shared_ptr<SceneElement> element = maker ? maker() : nullptr;
    // A missing maker and one that returned null end here alike.
    if (!element)
        throw UnknownElementType(typeName);
    return element;
}

} // namespace LibVellox
