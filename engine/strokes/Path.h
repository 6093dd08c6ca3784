#pragma once

#include "math/BoundingBox.h"
#include "math/Vector2.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace LibVellox {

// The point list behind every outline of the engine: stroke paths, tooth outlines, path fills,
// guides, the lip mask.
//
// Readers that cache something derived from the points (meshes, boxes) keep the changeState()
// they built it for and rebuild when it differs. The editing operations bump it; the raw
// accessors (eachPoint, raw_array, operator+) do not, and their callers follow up with markDirty().
//
// Index arguments are trusted: they must name an existing point (insertPoint: at most size()).
template<class T> class Path : public std::enable_shared_from_this<Path<T>>
{
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    Path();
    // Copies the points and the closed flag; the copy starts with its own counter and no box.
    Path(const Path &other);
    virtual ~Path();
    Path &operator=(const Path &other);

    void setClosed(bool closed);
    bool isClosed() const { return _closed; }

    void markDirty() { ++_changeCounter; }
    std::uint32_t changeState() const { return _changeCounter; }

    void addPoint(const T &point);
    void insertPoint(std::uint32_t index, const T &point);
    // Ignores values almost equal to the current point.
    void setPoint(std::uint32_t index, const T &point);
    // Ignores a delta almost equal to zero.
    void movePoint(std::uint32_t index, const T &delta);
    void erasePoint(std::uint32_t index);
    void erasePoints(std::uint32_t first, std::uint32_t count);
    void clearPoints();
    // Takes over the other path's points and closed flag.
    void importPoints(const Path &other);

    // Calls fn on every point in order, with write access; does not bump the counter.
    void eachPoint(std::function<void(T &)> fn);

    const T &operator[](std::uint32_t index) const { return _points[index]; }
    const T &firstPoint() const { return _points.front(); }
    const T &lastPoint() const { return _points.back(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(_points.size()); }
    bool isEmpty() const { return _points.empty(); }
    const_iterator begin() const { return _points.begin(); }
    const_iterator end() const { return _points.end(); }

    // The points as consecutive floats (x, y, x, y, ...), for the meshing code.
    float *raw_array() { return reinterpret_cast<float *>(_points.data()); }
    const float *raw_array() const { return reinterpret_cast<const float *>(_points.data()); }

    // Moves every point by offset, in place; does not bump the counter.
    Path &operator+(const T &offset);

    // Same closed flag and the same number of points, pairwise almost equal.
    bool operator==(const Path &other) const;
    bool operator!=(const Path &other) const { return !(*this == other); }

    // The axis-aligned box of the points, recomputed when the counter moved since the last call.
    BoundingBox aabb() const;

    // Catmull-Rom resampling with total / size() steps per segment (at most 32); does nothing
    // under 3 points or under 2 steps per segment.
    void SmoothCMR(std::uint32_t total);
    static Path SmoothCMR(const Path &src, int steps);

    // Drops points that continue the current direction: a point is kept only where the
    // direction turns so that |cos| of the turn is at most threshold.
    void Trim(float threshold);
    static Path Trim(Path path, float threshold);

    // Closes a path whose end came back to within 1.0 of its start, dropping the trailing
    // points that lie that close to the first one.
    void ensurePathIsClosed();

    // Archive form: "Closed", "AABB" (centre and offset as stored), "Points".
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    bool _closed = false;
    std::uint32_t _changeCounter = 0;
    std::vector<T> _points;
    // The box cache; recomputed on demand by aabb(), hence mutable.
    mutable BoundingBox _aabb;
    mutable std::uint32_t _aabbCounter = 0;
};

extern template class Path<Vector2>;

} // namespace LibVellox
