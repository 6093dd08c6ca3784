/*
 * Reads the system's wall clock, which may step backwards when the clock is set.
 */
#include "protocol/Clock.h"

#include <chrono>

namespace lmcloud {

qint64 systemMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Clock systemClock()
{
    return &systemMicroseconds;
}

} // namespace lmcloud
