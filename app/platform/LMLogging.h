#pragma once

#include <QLoggingCategory>

// The application's log category "lmx", made on first use with debug as its lowest level.
// The engine has its own ("vellox", engine/base/VelloxLogging.h).
const QLoggingCategory &lmxLoggingCategory();
