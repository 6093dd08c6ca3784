#pragma once

#include <QByteArray>

// Writes a backtrace of the crashing thread when the process receives a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT), then hands the signal to the handler that was installed before, so the
// process still ends as the signal says. On the installing thread the handler runs on a stack of its
// own, so a stack overflow there is reported as well. It uses only async-signal-safe calls: the
// descriptor and the header text are prepared when the handler is installed.
namespace CrashSignalHandler {

// Installs the handlers. `descriptor` stays owned by the caller and open until uninstall().
// `header` (at most 1 KiB is kept) is written before the signal's name and the frames.
bool install(int descriptor, const QByteArray &header);
// Restores the handlers that were installed before install().
void uninstall();

} // namespace CrashSignalHandler
