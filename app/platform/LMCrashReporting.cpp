/*
 * Connects the application's failures to LocalFileCrashSink. startCrashReporting() installs the
 * terminate handler, builds the settings and opens the sink; the user, tag, breadcrumb, capture
 * and flush functions then forward to it while started is true and otherwise do nothing. Once its
 * handler is installed, Qt messages become breadcrumbs, and a fatal one becomes a report. Uncaught
 * exceptions are logged and reported through reportUncaughtException(). Both fatal paths share one
 * flag, so only the first of them produces a report.
 */
#include "platform/LMCrashReporting.h"

#include "platform/ExceptionDescription.h"
#include "platform/LMFileLogger.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LocalFileCrashSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#ifndef LMX_SENTRY_DSN
#define LMX_SENTRY_DSN ""
#endif

namespace {

// Written on the main thread only (start and close); read by the handlers on any thread.
std::atomic<bool> started { false };
// Set by whichever fatal path comes first and not reset afterwards, so a qFatal() followed by
// std::terminate leaves one report, not two.
std::atomic<bool> fatalReportTaken { false };

bool terminateHandlerInstalled = false;
std::terminate_handler previousTerminateHandler = nullptr;
bool messageHandlerInstalled = false;
QtMessageHandler previousMessageHandler = nullptr;

const QString fallbackVersion = QStringLiteral("3.5.1");

QString levelName(int level)
{
    switch (level) {
    case CrashReportDebug:
        return QStringLiteral("debug");
    case CrashReportInfo:
        return QStringLiteral("info");
    case CrashReportWarning:
        return QStringLiteral("warning");
    case CrashReportError:
        return QStringLiteral("error");
    case CrashReportFatal:
        return QStringLiteral("fatal");
    default:
        return QStringLiteral("info");
    }
}

// Any non-empty value counts as set, so "0" switches a flag on as much as "1" does.
bool environmentFlag(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

QString currentThreadName()
{
    const QThread *thread = QThread::currentThread();
    const QString name = thread ? thread->objectName() : QString();
    if (!name.isEmpty())
        return name;
    // A thread without an object name is shown by its id in hexadecimal: 255 gives 0xff.
    return QStringLiteral("0x%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

} // namespace

CrashReportSettings makeCrashReportSettings()
{
    CrashReportSettings settings;
    settings.dsn = QString::fromUtf8(LMX_SENTRY_DSN).trimmed();
    const QString version = QCoreApplication::applicationVersion();
    settings.release = QStringLiteral("lumora@") + (version.isEmpty() ? fallbackVersion : version);
    settings.environment = QStringLiteral("production");
    settings.databasePath = LMFileLogger::logFolder().absoluteFilePath(QStringLiteral("sentry"));
    makePrivateFolder(settings.databasePath);
    const QString logFile = LMFileLogger::logFilePath();
    if (!logFile.isEmpty())
        settings.attachments.append(logFile);
    settings.debug = environmentFlag("LMX_CRASH_REPORTING_DEBUG");
    return settings;
}

bool applyCrashReportSettings(const CrashReportSettings &settings)
{
    const QUrl dsn(settings.dsn);
    if (!dsn.isValid() || dsn.scheme() != QLatin1String("file") || dsn.path().isEmpty()) {
        if (settings.debug)
            std::fprintf(stderr, "Crash reporting: the DSN is not a file: URL with a path\n");
        return false;
    }
    LocalFileCrashSink::Options options;
    options.reportsFolder = LMFileLogger::logFolder().absoluteFilePath(dsn.path());
    options.databaseFolder = settings.databasePath;
    options.release = settings.release;
    options.environment = settings.environment;
    options.distribution = settings.distribution;
    options.attachments = settings.attachments;
    options.debug = settings.debug;
    return LocalFileCrashSink::instance().open(options);
}

bool startCrashReporting()
{
    if (started)
        return true;
    // Comes before the checks that can turn reporting off, so uncaught exceptions are still logged
    // when no sink is open.
    installTerminateHandler();
    if (environmentFlag("LMX_DISABLE_CRASH_REPORTING")) {
        std::fprintf(stderr, "Crash reporting disabled by LMX_DISABLE_CRASH_REPORTING\n");
        return false;
    }
    const CrashReportSettings settings = makeCrashReportSettings();
    if (settings.dsn.isEmpty()) {
        std::fprintf(stderr, "Crash reporting disabled: no Sentry DSN configured (LMX_SENTRY_DSN)\n");
        return false;
    }
    // After a failure started stays false: the forwarding functions do nothing, and a later call
    // may try again.
    started = applyCrashReportSettings(settings);
    if (!started)
        std::fprintf(stderr, "Crash reporting (%s) failed to initialise\n",
            crashReportingBackendName().toLocal8Bit().constData());
    return started;
}

bool crashReportingEnabled()
{
    return started;
}

void closeCrashReporting()
{
    if (!started)
        return;
    // Cleared before the sink closes, so calls that begin from here on no longer reach it.
    started = false;
    LocalFileCrashSink::instance().close();
}

void setCrashReportUser(const QString &id, const QString &email)
{
    // Only the id is handed to the sink; the email goes no further than this function.
    Q_UNUSED(email)
    if (!started)
        return;
    if (id.isEmpty())
        LocalFileCrashSink::instance().removeUser();
    else
        LocalFileCrashSink::instance().setUser(id);
}

void clearCrashReportUser()
{
    if (started)
        LocalFileCrashSink::instance().removeUser();
}

void setCrashReportTag(const QString &key, const QString &value)
{
    if (started && !key.isEmpty())
        LocalFileCrashSink::instance().setTag(key, value);
}

void addCrashReportBreadcrumb(const QString &category, const QString &message, int level)
{
    if (started)
        LocalFileCrashSink::instance().addBreadcrumb(
            category.isEmpty() ? QStringLiteral("log") : category, message, levelName(level));
}

void captureCrashReportMessage(const QString &message, int level)
{
    if (started)
        LocalFileCrashSink::instance().captureMessage(message, levelName(level), QStringLiteral("lmx"));
}

void captureCrashReportException(const QString &type, const QString &value, int level)
{
    // The last argument is true for every level except CrashReportFatal.
    if (started)
        LocalFileCrashSink::instance().captureException(type, value, levelName(level), level != CrashReportFatal);
}

void flushCrashReports()
{
    if (started)
        LocalFileCrashSink::instance().flush();
}

void installCrashReportMessageHandler()
{
    // Has an effect only after a successful start. Installing twice would make
    // crashReportMessageHandler its own predecessor, and each message would then recurse without
    // end.
    if (!started || messageHandlerInstalled)
        return;
    messageHandlerInstalled = true;
    previousMessageHandler = qInstallMessageHandler(&crashReportMessageHandler);
}

void crashReportMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = context.category ? QString::fromUtf8(context.category) : QString();
    // Debug and info messages from Qt's own categories, such as "qt.network.ssl", leave no
    // breadcrumb; their warnings and critical messages do.
    const bool qtCategory = category.startsWith(QLatin1String("qt."));
    switch (type) {
    case QtDebugMsg:
        if (!qtCategory)
            addCrashReportBreadcrumb(category, message, CrashReportDebug);
        break;
    case QtInfoMsg:
        if (!qtCategory)
            addCrashReportBreadcrumb(category, message, CrashReportInfo);
        break;
    case QtWarningMsg:
        addCrashReportBreadcrumb(category, message, CrashReportWarning);
        break;
    case QtCriticalMsg:
        addCrashReportBreadcrumb(category, message, CrashReportError);
        break;
    case QtFatalMsg:
        // Qt ends the process once the handler returns from a fatal message, so the report is
        // flushed here and not left for later.
        if (!fatalReportTaken.exchange(true) && started) {
            captureCrashReportMessage(message, CrashReportFatal);
            flushCrashReports();
        }
        break;
    }
    // Every message is passed on, including those kept out of the breadcrumbs, so the earlier
    // handler's output stays complete.
    if (previousMessageHandler) {
        previousMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

void installTerminateHandler()
{
    // A second set_terminate() would return our own handler as the previous one, and it would then
    // call itself.
    if (terminateHandlerInstalled)
        return;
    terminateHandlerInstalled = true;
    previousTerminateHandler = std::set_terminate(&crashReportTerminateHandler);
}

void crashReportTerminateHandler()
{
    reportUncaughtException("std::terminate");
    if (previousTerminateHandler)
        previousTerminateHandler();
    // A terminate handler must not return, so this ends the process when there is no previous
    // handler or it comes back.
    std::abort();
}

bool reportUncaughtException(const char *where)
{
    // The first caller on any thread does the reporting; a later one gets false and logs nothing.
    if (fatalReportTaken.exchange(true))
        return false;
    // Null when std::terminate was called with no exception in flight; `where` then stands in as
    // the type.
    const std::exception_ptr current = std::current_exception();
    const ExceptionDescription description = current
        ? describeException(current)
        : ExceptionDescription { QString::fromUtf8(where), QStringLiteral("called without an active exception") };
    // Logged before the capture: with the message handler installed, this line also becomes an
    // error breadcrumb that precedes the report.
    qCritical().noquote() << where << "on thread" << currentThreadName()
                          << "- uncaught exception:" << description.toString();
    if (started) {
        captureCrashReportException(description.type,
            description.message.isEmpty() ? QStringLiteral("(no message)") : description.message, CrashReportFatal);
        // The process may end as soon as this returns to the terminate handler, so the report is
        // flushed first.
        flushCrashReports();
    }
    return true;
}

void testCrashNow()
{
    std::raise(SIGSEGV);
    // Reached only when something else handles SIGSEGV and returns.
    std::abort();
}

QString crashReportingBackendName()
{
    return QStringLiteral("local-file (in-process signal handler)");
}
