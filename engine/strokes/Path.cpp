#include "strokes/Path.h"

#include "serialization/VelloxArchives.h"

#include "serialization/ArchiveLoadGuard.h"
#include "serialization/ArchiveRecords.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace LibVellox {

static_assert(sizeof(Vector2) == 2 * sizeof(float) && std::is_standard_layout_v<Vector2>,
    "raw_array hands the points out as one float array");

namespace {

// The stored form of the box: its centre and offset; the valid flag is not stored.
struct StoredBox
{
    StoredVector2 center;
    StoredVector2 offset;

    template<class Archive> void serialize(Archive &archive)
    {
        archive(cereal::make_nvp("center", center), cereal::make_nvp("offset", offset));
    }
};

// The point list as a sized array (a JSON array; a 64-bit count then the points in binary).
struct StoredPoints
{
    std::vector<Vector2> &points;

    // Binary archives move the points as one block of floats (each float still in the archive's byte
    // order): paths are the bulk of a scene file.
    template<class Archive>
    static constexpr bool isBinary
        = std::is_same_v<Archive,
              cereal::PortableBinaryOutputArchive> || std::is_same_v<Archive, cereal::PortableBinaryInputArchive>;

    template<class Archive> void save(Archive &archive) const
    {
        archive(cereal::make_size_tag(static_cast<cereal::size_type>(points.size())));
        if constexpr (isBinary<Archive>) {
            archive(
                cereal::binary_data(reinterpret_cast<const float *>(points.data()), points.size() * sizeof(Vector2)));
        } else {
            for (const Vector2 &p : points)
                archive(StoredVector2(p));
        }
    }

    template<class Archive> void load(Archive &archive)
    {
        cereal::size_type count = 0;
        archive(cereal::make_size_tag(count));
        ArchiveLoadGuard::checkCount(count);
        // The stored count is not trusted for an allocation up front: a damaged file would ask
        // for any amount. The points are added a bounded block at a time as they are read, so a
        // short file fails on its missing data instead.
        constexpr cereal::size_type blockLimit = 1 << 16;
        points.clear();
        points.reserve(static_cast<std::size_t>(std::min(count, blockLimit)));
        if constexpr (isBinary<Archive>) {
            for (cereal::size_type remaining = count; remaining > 0;) {
                const auto block = static_cast<std::size_t>(std::min(remaining, blockLimit));
                const std::size_t start = points.size();
                points.resize(start + block);
                archive(cereal::binary_data(reinterpret_cast<float *>(points.data() + start), block * sizeof(Vector2)));
                remaining -= block;
            }
        } else {
            for (cereal::size_type i = 0; i < count; ++i) {
                StoredVector2 stored;
                archive(stored);
                points.push_back(stored.toVector2());
            }
        }
    }
};

} // namespace

template<class T> Path<T>::Path()
{
    _aabb.valid = false;
    _aabb.center = T();
    _aabb.offset = T();
}

template<class T>
Path<T>::Path(const Path &other)
    : std::enable_shared_from_this<Path<T>>()
    , _closed(other._closed)
    , _points(other._points)
{
    _aabb.valid = false;
    _aabb.center = T();
    _aabb.offset = T();
}

template<class T> Path<T>::~Path() = default;

template<class T> Path<T> &Path<T>::operator=(const Path &other)
{
    if (this != &other)
        _points = other._points;
    _closed = other._closed;
    ++_changeCounter;
    return *this;
}

template<class T> void Path<T>::setClosed(bool closed)
{
    if (_closed == closed)
        return;
    _closed = closed;
    ++_changeCounter;
}

template<class T> void Path<T>::addPoint(const T &point)
{
    _points.push_back(point);
    ++_changeCounter;
}

template<class T> void Path<T>::insertPoint(std::uint32_t index, const T &point)
{
    _points.insert(_points.begin() + index, point);
    ++_changeCounter;
}

template<class T> void Path<T>::setPoint(std::uint32_t index, const T &point)
{
    T &current = _points[index];
    if (current == point)
        return;
    current = point;
    ++_changeCounter;
}

template<class T> void Path<T>::movePoint(std::uint32_t index, const T &delta)
{
    if (delta == T())
        return;
    _points[index] += delta;
    ++_changeCounter;
}

template<class T> void Path<T>::erasePoint(std::uint32_t index)
{
    _points.erase(_points.begin() + index);
    ++_changeCounter;
}

template<class T> void Path<T>::erasePoints(std::uint32_t first, std::uint32_t count)
{
    if (count != 0)
        _points.erase(_points.begin() + first, _points.begin() + first + count);
    ++_changeCounter;
}

template<class T> void Path<T>::clearPoints()
{
    if (_points.empty())
        return;
    _points.clear();
    ++_changeCounter;
}

template<class T> void Path<T>::importPoints(const Path &other)
{
    if (this != &other)
        _points = other._points;
    _closed = other._closed;
    ++_changeCounter;
}

template<class T> void Path<T>::eachPoint(std::function<void(T &)> fn)
{
    for (T &point : _points)
        fn(point);
}

template<class T> Path<T> &Path<T>::operator+(const T &offset)
{
    for (T &point : _points)
        point += offset;
    return *this;
}

template<class T> bool Path<T>::operator==(const Path &other) const
{
    if (_points.size() != other._points.size() || _closed != other._closed)
        return false;
    for (std::size_t i = 0; i < _points.size(); ++i) {
        if (_points[i] != other._points[i])
            return false;
    }
    return true;
}

template<class T> BoundingBox Path<T>::aabb() const
{
    if (_changeCounter != _aabbCounter || !_aabb.valid) {
        _aabbCounter = _changeCounter;
        T lo(1e37f, 1e37f);
        T hi(-1e37f, -1e37f);
        for (const T &p : _points) {
            if (p.x < lo.x)
                lo.x = p.x;
            if (p.y < lo.y)
                lo.y = p.y;
            if (p.x > hi.x)
                hi.x = p.x;
            if (p.y > hi.y)
                hi.y = p.y;
        }
        _aabb.center = (hi + lo) * 0.5f;
        _aabb.offset = (hi - lo) * 0.5f;
        _aabb.valid = true;
    }
    return _aabb;
}

template<class T> Path<T> Path<T>::SmoothCMR(const Path &src, int steps)
{
    const std::uint32_t n = src.size();
    if (steps < 2 || n <= 2)
        return Path(src);

    steps = std::min(steps, 32);
    const std::uint32_t segments = src._closed ? n : n - 1;

    Path result;
    result._closed = src._closed;
    result._points.reserve(std::size_t(segments) * std::size_t(steps) + 1);

    const float dt = 1.0f / float(steps);
    for (std::uint32_t i = 0; i < segments; ++i) {
        T p0, p1, p2, p3;
        if (src._closed) {
            p0 = src._points[(i + n - 1) % n];
            p1 = src._points[i % n];
            p2 = src._points[(i + 1) % n];
            p3 = src._points[(i + 2) % n];
        } else {
            p0 = src._points[i == 0 ? 0 : i - 1];
            p1 = src._points[std::min(i, n - 1)];
            p2 = src._points[std::min(i + 1, n - 1)];
            p3 = src._points[std::min(i + 2, n - 1)];
        }
        const T a = p2 - p0;
        const T b = p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3;
        const T c = (p1 - p2) * 3.0f + p3 - p0;
        float t = 0.0f;
        for (int k = 0; k < steps; ++k) {
            const float t2 = t * t;
            const float t3 = t2 * t;
            result._points.push_back(p1 + (a * t + b * t2 + c * t3) * 0.5f);
            t += dt;
        }
    }
    if (!src._closed)
        result._points.push_back(src._points.back());
    return result;
}

template<class T> void Path<T>::SmoothCMR(std::uint32_t total)
{
    const std::uint32_t n = size();
    if (n < 3 || total / n < 2)
        return;
    // Steps are capped at 32 in the static form, so the int conversion cannot overflow there.
    const std::uint32_t steps = std::min<std::uint32_t>(total / n, 32);
    Path smoothed = SmoothCMR(*this, int(steps));
    _points = std::move(smoothed._points);
    _closed = smoothed._closed;
    ++_changeCounter;
}

template<class T> Path<T> Path<T>::Trim(Path path, float threshold)
{
    if (path.size() < 2)
        return Path(path);

    Path result;
    result._closed = path._closed;
    result._points.push_back(path._points[0]);
    result._points.push_back(path._points[1]);
    T direction = (path._points[1] - path._points[0]).normalized();
    for (std::size_t i = 2; i < path._points.size(); ++i) {
        const T &q = path._points[i];
        const T turn = (q - result._points.back()).normalized();
        // A NaN (q on the last kept point) is not greater than the threshold: q is kept.
        if (std::fabs(T::dot(direction, turn)) > threshold)
            continue;
        result._points.push_back(q);
        direction = turn;
    }
    return result;
}

template<class T> void Path<T>::Trim(float threshold)
{
    if (size() <= 2)
        return;
    Path trimmed = Trim(Path(*this), threshold);
    _points = std::move(trimmed._points);
    _closed = trimmed._closed;
    ++_changeCounter;
}

template<class T> void Path<T>::ensurePathIsClosed()
{
    if (_points.size() <= 2 || T::distance(_points.back(), _points.front()) >= 1.0f)
        return;
    _closed = true;
    _points.pop_back();
    // A closed outline keeps at least three points, even when all of them lie near the first.
    while (_points.size() > 3 && T::distance(_points.back(), _points.front()) < 1.0f)
        _points.pop_back();
    // The flag and the points changed: cached meshes and the box must follow.
    ++_changeCounter;
}

template<class T> template<class Archive> void Path<T>::save(Archive &archive) const
{
    // The box is written as it stands, without bringing it up to date first.
    const StoredBox box { StoredVector2(_aabb.center), StoredVector2(_aabb.offset) };
    archive(cereal::make_nvp("Closed", _closed), cereal::make_nvp("AABB", box),
        cereal::make_nvp("Points", StoredPoints { const_cast<std::vector<T> &>(_points) }));
}

template<class T> template<class Archive> void Path<T>::load(Archive &archive)
{
    bool closed = false;
    StoredBox box;
    std::vector<T> points;
    StoredPoints stored { points };
    archive(cereal::make_nvp("Closed", closed), cereal::make_nvp("AABB", box), cereal::make_nvp("Points", stored));

    // Only a complete read changes the path. The box is kept but stays invalid, so the first
    // aabb() recomputes it from the points.
    _closed = closed;
    _points = std::move(points);
    _aabb.valid = false;
    _aabb.center = box.center.toVector2();
    _aabb.offset = box.offset.toVector2();
}

template class Path<Vector2>;

template void Path<Vector2>::save<cereal::JSONOutputArchive>(cereal::JSONOutputArchive &) const;
template void Path<Vector2>::save<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive &) const;
template void Path<Vector2>::load<cereal::JSONInputArchive>(cereal::JSONInputArchive &);
template void Path<Vector2>::load<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive &);

} // namespace LibVellox
