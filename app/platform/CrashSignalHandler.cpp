/*
 * Reports a fatal signal to a descriptor as a header, the signal's number and name and a stack
 * trace, then passes the signal on. install() fills the file-level state first and registers
 * onFatalSignal last, since the handler can prepare nothing itself. The handler writes from that
 * state, puts back the action saved for the signal and raises it again; uninstall() restores the
 * same saved actions.
 */
#include "platform/CrashSignalHandler.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

struct FatalSignal
{
    int number;
    const char *name;
};

constexpr std::array<FatalSignal, 5> fatalSignals { {
    { SIGSEGV, "SIGSEGV" },
    { SIGBUS, "SIGBUS" },
    { SIGILL, "SIGILL" },
    { SIGFPE, "SIGFPE" },
    { SIGABRT, "SIGABRT" },
} };

// Written before the handlers are installed and read only by them.
int reportDescriptor = -1;
std::array<char, 1024> header {};
size_t headerLength = 0;
std::array<struct sigaction, fatalSignals.size()> previousActions {};
bool installed = false;

// A separate stack, so the handler can run when the thread's own stack has overflowed.
alignas(16) std::array<char, 64 * 1024> alternateStack {};

void writeAll(int descriptor, const char *text, size_t length)
{
    // write() may take only part of the text, so the loop goes on from where it stopped. An error
    // or a count of 0 drops the rest, so a dead descriptor cannot hold the handler here.
    while (length > 0) {
        const ssize_t written = ::write(descriptor, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int descriptor, const char *text)
{
    writeAll(descriptor, text, std::strlen(text));
}

void writeNumber(int descriptor, int value)
{
    char digits[16];
    int length = 0;
    // Negating as unsigned also works for the smallest int, where -value would overflow. Digits
    // come out lowest first: 15 is stored as '5', '1' and written from the end.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[length++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && length < int(sizeof digits));
    if (value < 0)
        writeAll(descriptor, "-", 1);
    while (length > 0)
        writeAll(descriptor, &digits[--length], 1);
}

void onFatalSignal(int number, siginfo_t *, void *)
{
    size_t index = 0;
    while (index < fatalSignals.size() && fatalSignals[index].number != number)
        ++index;
    const int descriptor = reportDescriptor;
    if (descriptor >= 0) {
        writeAll(descriptor, header.data(), headerLength);
        writeText(descriptor, "Fatal signal ");
        writeNumber(descriptor, number);
        if (index < fatalSignals.size()) {
            writeText(descriptor, " (");
            writeText(descriptor, fatalSignals[index].name);
            writeText(descriptor, ")");
        }
        writeText(descriptor, "\nBacktrace:\n");
        void *frames[128];
        const int count = backtrace(frames, int(std::size(frames)));
        backtrace_symbols_fd(frames, count, descriptor);
        ::fsync(descriptor);
    }
    // The signal is blocked while this handler runs; raised again, it reaches the restored
    // handler (by default: the end of the process) as soon as this one returns.
    if (index < fatalSignals.size())
        sigaction(number, &previousActions[index], nullptr);
    else
        signal(number, SIG_DFL);
    raise(number);
}

} // namespace

namespace CrashSignalHandler {

bool install(int descriptor, const QByteArray &headerText)
{
    // A second install would save onFatalSignal as its own previous action, and the raise at its
    // end would enter it again.
    if (installed || descriptor < 0)
        return false;
    reportDescriptor = descriptor;
    // Of a 1500-byte header the first 1024 bytes are kept. No terminator is stored, so
    // headerLength must go with the data.
    headerLength = std::min(size_t(headerText.size()), header.size());
    std::memcpy(header.data(), headerText.constData(), headerLength);

    // The first backtrace() call loads the unwinder, which is not safe inside a signal handler.
    void *frame = nullptr;
    backtrace(&frame, 1);

    stack_t stack {};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < fatalSignals.size(); ++index)
        sigaction(fatalSignals[index].number, &action, &previousActions[index]);
    installed = true;
    return true;
}

void uninstall()
{
    if (!installed)
        return;
    // The actions go back before the descriptor is cleared, so a signal arriving in between still
    // has somewhere to write.
    for (size_t index = 0; index < fatalSignals.size(); ++index)
        sigaction(fatalSignals[index].number, &previousActions[index], nullptr);
    reportDescriptor = -1;
    installed = false;
}

} // namespace CrashSignalHandler
