/*
 * Brings seconds and nanoseconds into one normal form, which lets the comparisons go field by
 * field, and reads the system clock.
 */
#include "cloudclient/firebase/Timestamp.h"

#include <chrono>

namespace firebase {

Timestamp::Timestamp(int64_t seconds, int32_t nanoseconds)
    : m_seconds(seconds)
    , m_nanoseconds(nanoseconds)
{
    // Keep the fraction in [0, 1 s): carry whole seconds over.
    m_seconds += m_nanoseconds / 1000000000;
    m_nanoseconds %= 1000000000;
    // The remainder keeps its sign: (5, -1) still has -1 here and becomes 4 s and 999999999 ns.
    if (m_nanoseconds < 0) {
        m_nanoseconds += 1000000000;
        --m_seconds;
    }
}

Timestamp Timestamp::Now()
{
    const auto ns
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    return Timestamp(ns / 1000000000, int32_t(ns % 1000000000));
}

} // namespace firebase
