#pragma once

#include <QLoggingCategory>

// The engine's log category "vellox", made on first use. Every engine message goes through it,
// so one filter rule ("vellox.debug=false") silences the whole engine.
const QLoggingCategory &velloxLoggingCategory();
