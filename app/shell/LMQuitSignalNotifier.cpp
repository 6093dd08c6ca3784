/*
 * Carries SIGTERM and SIGINT out of the signal handler into ordinary Qt code through a local
 * socket pair. The handler writes the signal's number as one byte, the socket notifier wakes the
 * event loop, and readSignal emits quitRequested for each byte. The constructor opens the pair
 * before it installs the handlers, and the destructor restores the default handling before it
 * closes the pair.
 */
#include "shell/LMQuitSignalNotifier.h"

#include "platform/LMLogging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int quitSignals[] = { SIGTERM, SIGINT };

// The pair the handler writes the signal number into (its end 0) and the notifier reads from (end 1).
// Written only while no handler is installed.
int signalSockets[2] = { -1, -1 };

extern "C" void writeQuitSignal(int signalNumber)
{
    // Only async-signal-safe calls here; a full socket loses the number, and an earlier one is pending.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &number, 1);
    // The interrupted code may be about to read errno, which write can change.
    errno = savedErrno;
}

} // namespace

LMQuitSignalNotifier::LMQuitSignalNotifier(QObject *parent)
    : QObject(parent)
{
    // m_notifier stays null in a second object, so its destructor leaves the first one's handlers
    // and sockets alone.
    if (signalSockets[0] >= 0) {
        qCWarning(lmxLoggingCategory) << "Quit signals are watched already";
        return;
    }
    // Non-blocking at both ends: the handler must not wait on a full socket, and the loop in
    // readSignal ends when the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0) {
        qCWarning(lmxLoggingCategory) << "Quit signals cannot be watched:" << strerror(errno);
        signalSockets[0] = signalSockets[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LMQuitSignalNotifier::readSignal);

    struct sigaction action = {};
    action.sa_handler = writeQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls that can be restarted go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : quitSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

LMQuitSignalNotifier::~LMQuitSignalNotifier()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : quitSignals)
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void LMQuitSignalNotifier::readSignal()
{
    unsigned char number = 0;
    while (::read(signalSockets[1], &number, 1) == 1) {
        qCDebug(lmxLoggingCategory) << "Quit requested by signal" << int(number);
        emit quitRequested(int(number));
    }
}
