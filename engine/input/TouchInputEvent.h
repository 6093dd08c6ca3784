#pragma once

#include "input/EngineEvent.h"
#include "input/TouchPoint.h"

#include <list>

namespace LibVellox {

// A touch record: the points of one touch frame in arrival order, each with its own phase. Nothing in
// the application produces them yet; the tool manager, the tools and the elements handle them fully.
class TouchInputEvent : public EngineEvent
{
public:
    using PointList = std::list<TouchPoint>;

    explicit TouchInputEvent(std::weak_ptr<DrawContext> drawContext)
        : EngineEvent(TouchInput, std::move(drawContext))
    {
    }
    // The draw context is the first point's.
    explicit TouchInputEvent(const PointList &points)
        : EngineEvent(TouchInput, points.empty() ? std::weak_ptr<DrawContext>() : points.front().drawContext)
        , m_points(points)
    {
    }

    const PointList &points() const { return m_points; }
    PointList &points() { return m_points; }

private:
    PointList m_points;
};

} // namespace LibVellox
