// A small program that the platform tests start as a separate process: it sets up logging, crash
// reporting or the single-instance guard as the application's start-up does, then plays one scenario.
// Usage: platform_test_child <mode> [scenario]
#include "platform/LMCrashReporting.h"
#include "platform/LMFileLogger.h"
#include "platform/LMLinuxPlatform.h"
#include "platform/LMLogging.h"
#include "platform/LMSingleInstanceGuard.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

// This program crashes on purpose so that the crash handler can be tested. The handler hands a fatal
// signal on to whatever handled it before; in a build with AddressSanitizer that is the sanitizer's own
// report, which ends the process with an exit code instead of the signal. The sanitizer leaves these
// signals alone here, as the application would find them. Only AddressSanitizer reads this function.
extern "C" const char *__asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfield Ltd"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
}

int runLog(const QString &scenario)
{
    LMFileLogger::instance()->installMessageHandler();
    setApplicationNames();
    if (scenario == QLatin1String("lines")) {
        qCWarning(lmxLoggingCategory) << "text";
        qDebug() << "plain debug";
        qCInfo(lmxLoggingCategory).noquote() << "placeholders %1 and %2 stay";
        qCCritical(lmxLoggingCategory) << "critical" << 42;
        LMFileLogger::messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("no category"));
        return 0;
    }
    if (scenario == QLatin1String("threads")) {
        constexpr int threadCount = 4;
        constexpr int linesPerThread = 250;
        std::vector<QThread *> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.push_back(QThread::create([t] {
                for (int line = 0; line < linesPerThread; ++line)
                    qCDebug(
                        lmxLoggingCategory, "thread %d line %d of a line long enough to be written in parts", t, line);
            }));
            threads.back()->start();
        }
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        return 0;
    }
    return 2;
}

// Stays the primary until the test closes its standard input.
int runInstance(QCoreApplication &app)
{
    LMSingleInstanceGuard guard(singleInstanceKey());
    if (!guard.tryBecomePrimary()) {
        say("secondary");
        return 0;
    }
    QObject::connect(&guard, &LMSingleInstanceGuard::activationRequested, [] { say("activated"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    say("primary");
    return app.exec();
}

class ThrowingThread : public QThread
{
protected:
    void run() override { throw std::runtime_error("bad thing"); }
};

int runCrash(const QString &scenario)
{
    // The crashes below are expected: no core files.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    LMFileLogger::instance()->installMessageHandler();
    setApplicationNames();
    const bool enabled = startCrashReporting();
    installCrashReportMessageHandler();
    say(enabled ? "enabled" : "disabled");

    if (scenario == QLatin1String("status"))
        return 0;
    if (scenario == QLatin1String("hold")) {
        // Runs until its input closes or it is killed.
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    if (scenario == QLatin1String("qfatal"))
        qFatal("fatal in child");
    if (scenario == QLatin1String("fatal-then-terminate")) {
        crashReportMessageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("first fatal"));
        try {
            throw std::logic_error("second problem");
        } catch (...) {
            std::terminate();
        }
    }
    if (scenario == QLatin1String("thread-exception")) {
        ThrowingThread thread;
        thread.setObjectName(QStringLiteral("worker"));
        thread.start();
        thread.wait();
        return 0;
    }
    if (scenario == QLatin1String("terminate"))
        std::terminate();
    if (scenario == QLatin1String("segv"))
        testCrashNow();
    if (scenario == QLatin1String("breadcrumbs")) {
        for (int index = 0; index <= 150; ++index)
            addCrashReportBreadcrumb(QStringLiteral("test"), QStringLiteral("crumb %1").arg(index), CrashReportInfo);
        setCrashReportUser(QStringLiteral("user-1"), QStringLiteral("jane@example.com"));
        setCrashReportTag(QStringLiteral("platform.name"), QStringLiteral("Linux"));
        setCrashReportTag(QString(), QStringLiteral("ignored"));
        captureCrashReportMessage(QStringLiteral("after the crumbs"), CrashReportWarning);
        closeCrashReporting();
        // Closed: neither of these reaches a report.
        captureCrashReportMessage(QStringLiteral("after close"), CrashReportWarning);
        captureCrashReportException(QStringLiteral("Type"), QStringLiteral("after close"), CrashReportError);
        say(crashReportingEnabled() ? "still enabled" : "closed");
        return 0;
    }
    if (scenario == QLatin1String("log-breadcrumbs")) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.gl.debug=true"));
        const QLoggingCategory qtCategory("qt.qpa.gl");
        qCDebug(qtCategory) << "from qt";
        qCDebug(lmxLoggingCategory) << "from lmx";
        qWarning() << "uncategorised warning";
        captureCrashReportException(QStringLiteral("HandledType"), QStringLiteral("handled value"), CrashReportError);
        closeCrashReporting();
        return 0;
    }
    return 2;
}

int runDeviceId()
{
    setApplicationNames();
    say(LMPlatform::instance()->deviceIdentifier().toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const QString scenario = arguments.value(2);
    if (mode == QLatin1String("log"))
        return runLog(scenario);
    if (mode == QLatin1String("instance"))
        return runInstance(app);
    if (mode == QLatin1String("crash"))
        return runCrash(scenario);
    if (mode == QLatin1String("device-id"))
        return runDeviceId();
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
