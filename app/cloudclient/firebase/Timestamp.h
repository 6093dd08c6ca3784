#pragma once

#include <cstdint>

namespace firebase {

// A point in time with nanosecond precision: seconds since 1970-01-01T00:00:00Z and a non-negative
// fraction of a second.
class Timestamp
{
public:
    Timestamp() = default;
    Timestamp(int64_t seconds, int32_t nanoseconds);

    // The local clock.
    static Timestamp Now();

    int64_t seconds() const { return m_seconds; }
    int32_t nanoseconds() const { return m_nanoseconds; }

    friend bool operator==(const Timestamp &a, const Timestamp &b)
    {
        return a.m_seconds == b.m_seconds && a.m_nanoseconds == b.m_nanoseconds;
    }
    friend bool operator<(const Timestamp &a, const Timestamp &b)
    {
        return a.m_seconds != b.m_seconds ? a.m_seconds < b.m_seconds : a.m_nanoseconds < b.m_nanoseconds;
    }

private:
    int64_t m_seconds = 0;
    int32_t m_nanoseconds = 0;
};

} // namespace firebase
