/*
 * Test doubles for the tool layer: a tool that turns the calls it receives into text entries of a
 * log owned by the test, and a manager that opens up slot installation to tests. Several tools can
 * write to one log, so a test can compare the order of calls across them, told apart by label. The
 * public fields decide the tool's answers, while lastColor and lastGesture keep payloads that the
 * text entries leave out. The filters, type(), canActivateTool() and contextActionTriggered()
 * answer without leaving an entry.
 */
#pragma once

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "tools/AbstractTool.h"
#include "tools/ToolManager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What tools and elements heard, in order, as "who:what" (touch entries add the point ids).
using CallLog = std::vector<std::string>;

// Ids are appended in list order: "touchMove" with points 3 and 7 becomes "touchMove#3#7", and an
// empty list leaves the name as it is.
inline std::string withIds(std::string entry, const LibVellox::AbstractTool::PointList &points)
{
    for (const LibVellox::TouchPoint &point : points) {
        entry += '#';
        entry += std::to_string(point.id);
    }
    return entry;
}

// A tool that writes every call it receives into a shared log and answers as told.
class RecordingTool : public LibVellox::AbstractTool
{
public:
    RecordingTool(
        const QString &name, std::weak_ptr<LibVellox::DrawContext> drawContext, CallLog &log, std::string label)
        : AbstractTool(name, std::move(drawContext))
        , m_log(log)
        , m_label(std::move(label))
    {
    }

    // These fields are read at each call, so a test may change an answer between two events.
    int typeCode = selectionType;
    bool refusesActivation = false;
    bool filtersMouse = false;
    bool filtersTouch = false;
    bool consumesGestures = false;
    // Holds zeros until the first colour arrives.
    std::array<std::uint8_t, 4> lastColor { 0, 0, 0, 0 };
    std::shared_ptr<LibVellox::GestureEvent> lastGesture;

    int type() const override { return typeCode; }
    bool filterTouchEvent(const PointList &) override { return filtersTouch; }
    bool filterMouseEvent(const std::shared_ptr<LibVellox::MouseInputEvent> &) override { return filtersMouse; }

    void activate() override { note("activate"); }
    void deactivate() override { note("deactivate"); }
    void reset() override { note("reset"); }
    bool canDeactivate() override
    {
        // Logged although the answer is fixed, so that a test can see when the question was asked
        // relative to the other calls.
        note("canDeactivate");
        return true;
    }
    bool canActivateTool(int *reason) override
    {
        // The reason may be null, and it is written only on refusal; an accepted activation leaves
        // the caller's value alone.
        if (refusesActivation && reason)
            *reason = 1;
        return !refusesActivation;
    }

    void brushColorChanged(const std::uint8_t *rgba) override
    {
        // Reads exactly four bytes, so rgba must point to at least that many.
        std::copy(rgba, rgba + 4, lastColor.begin());
        note("color");
    }
    // The radius is cut to a whole number for the entry: 7.5 is logged as "width 7".
    void brushWidthChanged(float radius) override { note("width " + std::to_string(int(radius))); }
    void brushLineStyleChanged(int style) override { note("style " + std::to_string(style)); }

    bool contextActionTriggered(unsigned) override { return false; }

    void touchPressEvent(const PointList &points) override { note(withIds("touchPress", points)); }
    void touchMoveEvent(const PointList &points) override { note(withIds("touchMove", points)); }
    void touchReleaseEvent(const PointList &points) override { note(withIds("touchRelease", points)); }
    void touchCancelEvent(const PointList &points) override { note(withIds("touchCancel", points)); }

    void mousePressEvent(const std::shared_ptr<LibVellox::MouseInputEvent> &) override { note("mousePress"); }
    void mouseReleaseEvent(const std::shared_ptr<LibVellox::MouseInputEvent> &) override { note("mouseRelease"); }
    void mouseMoveEvent(const std::shared_ptr<LibVellox::MouseInputEvent> &) override { note("mouseMove"); }
    void mouseCancelEvent(const std::shared_ptr<LibVellox::MouseInputEvent> &) override { note("mouseCancel"); }

    bool gestureNoneEvent(const std::shared_ptr<LibVellox::GestureEvent> &event) override
    {
        return gesture("gestureNone", event);
    }
    bool gestureStartedEvent(const std::shared_ptr<LibVellox::GestureEvent> &event) override
    {
        return gesture("gestureStarted", event);
    }
    bool gestureUpdatedEvent(const std::shared_ptr<LibVellox::GestureEvent> &event) override
    {
        return gesture("gestureUpdated", event);
    }
    bool gestureFinishedEvent(const std::shared_ptr<LibVellox::GestureEvent> &event) override
    {
        return gesture("gestureFinished", event);
    }
    bool gestureCanceledEvent(const std::shared_ptr<LibVellox::GestureEvent> &event) override
    {
        return gesture("gestureCanceled", event);
    }

private:
    void note(const std::string &what) { m_log.push_back(m_label + ":" + what); }
    // Shared end of the five gesture handlers: it keeps the event alive for later checks, logs it,
    // and answers with the configured value.
    bool gesture(const std::string &what, const std::shared_ptr<LibVellox::GestureEvent> &event)
    {
        lastGesture = event;
        note(what);
        return consumesGestures;
    }

    // A reference, so the log has to outlive the tool.
    CallLog &m_log;
    std::string m_label;
};

// A tool manager into whose slots tests put tools of their own.
class TestToolManager : public LibVellox::ToolManager
{
public:
    using ToolManager::installTool;
    using ToolManager::ToolManager;
    using ToolManager::toolName;
};
