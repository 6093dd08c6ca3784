#pragma once

#include <QLoggingCategory>

// The strokes and meshings write to the engine's "vellox" category; filter rules apply by name.
namespace {
Q_LOGGING_CATEGORY(strokesLog, "vellox")
}
