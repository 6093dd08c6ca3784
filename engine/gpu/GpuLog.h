#pragma once

#include <QLoggingCategory>

// The GPU layer writes to the engine's "vellox" category. Each source file gets its own handle of it;
// filter rules apply to all of them by name.
namespace {
Q_LOGGING_CATEGORY(gpuLog, "vellox")
}
