#pragma once

#include <QtGlobal>

#include <functional>

namespace lmcloud {

// Wall-clock time in microseconds since 1970-01-01T00:00:00Z. The back-end and the auth client read
// it through this function so tests can move time (TestApi::setClock).
using Clock = std::function<qint64()>;

qint64 systemMicroseconds();
Clock systemClock();

} // namespace lmcloud
