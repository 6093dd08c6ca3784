/*
 * Stands in for a real scene element, so tests can choose what it answers and see which calls
 * reach it and in what order. The answers are public fields set directly by the test. Several
 * elements can share one journal through a shared pointer, which records the order of calls across
 * a whole tree. Some overrides log and then run the base behaviour, while others replace it
 * entirely.
 */
#pragma once

#include "math/BoundingBox.h"
#include "math/Vector2.h"
#include "scene/SceneElement.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, so failed vector comparisons print
// coordinates instead of raw bytes.
inline void PrintTo(const Vector2 &v, std::ostream *os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}

// Calls made on test elements, in order, as "<name>:<call>".
using CallJournal = std::vector<std::string>;

// A concrete element whose answers tests set and whose frame calls are written to a journal.
class TestElement : public LibVellox::SceneElement
{
public:
    explicit TestElement(std::string elementName = "element", int typeCode = LibVellox::ElementType::Sprite,
        std::shared_ptr<CallJournal> callJournal = nullptr)
        : name(std::move(elementName))
        , code(typeCode)
        , journal(std::move(callJournal))
    {
    }

    static std::shared_ptr<TestElement> make(const std::string &name, int code = LibVellox::ElementType::Sprite,
        const std::shared_ptr<CallJournal> &journal = nullptr)
    {
        return std::make_shared<TestElement>(name, code, journal);
    }

    int type() const override { return code; }
    BoundingBox bounds() override { return box; }
    // Only counts the calls; the base implementation is not run.
    void invalidateGeometry() override { ++invalidations; }
    void updateTransform() override
    {
        log("updateTransform");
        SceneElement::updateTransform();
    }
    // Unlike Prepare and Render, this does not go on to the base class: the hook is the whole
    // update.
    void Update(
        const std::shared_ptr<const LibVellox::RenderPanel> &panel, const LibVellox::DrawContext *drawContext) override
    {
        log("Update");
        if (onUpdate)
            onUpdate();
    }
    void Prepare(const std::shared_ptr<LibVellox::RenderPanel> &panel) override
    {
        log("Prepare");
        SceneElement::Prepare(panel);
    }
    void Render(RenderBuffer *target) override
    {
        log("Render");
        SceneElement::Render(target);
    }
    void RenderPick(unsigned pickId) override { log("pick " + std::to_string(pickId)); }
    bool isLocked() const override { return locked; }
    bool isPersistent() const override { return persistent ? *persistent : SceneElement::isPersistent(); }
    void setSelected(bool selected) override { selectedCalls.push_back(selected); }
    void setActive(bool active, bool recursive) override
    {
        // The hook runs before the base call, so it sees the element as it was before this
        // activation.
        if (onSetActive)
            onSetActive();
        SceneElement::setActive(active, recursive);
    }

    void log(const std::string &call)
    {
        // Without a journal, calls go unrecorded, so elements can be made without one.
        if (journal)
            journal->push_back(name + ":" + call);
    }

    std::string name;
    int code;
    std::shared_ptr<CallJournal> journal;
    BoundingBox box;
    bool locked = false;
    std::optional<bool> persistent; // set: overrides the persistence flag with a constant
    int invalidations = 0;
    std::vector<bool> selectedCalls;
    std::function<void()> onUpdate;
    std::function<void()> onSetActive;
};
