#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Crash reporting: crashes, fatal messages and uncaught exceptions become reports, with the recent log
// messages as breadcrumbs. Reports go to the local-file sink (LocalFileCrashSink): the DSN, a setting of
// the build, is a "file:" URL naming the reports folder, relative to the log folder.
// Every function except startCrashReporting, installTerminateHandler, reportUncaughtException,
// testCrashNow and crashReportingBackendName does nothing while crash reporting is not running.

// Levels of breadcrumbs and events; any other number counts as info.
enum CrashReportLevel : int {
    CrashReportDebug = 0,
    CrashReportInfo = 1,
    CrashReportWarning = 2,
    CrashReportError = 3,
    CrashReportFatal = 4,
};

struct CrashReportSettings
{
    QString dsn;
    QString release;
    QString distribution;
    QString environment;
    QString databasePath;
    QStringList attachments;
    bool debug = false;
};

CrashReportSettings makeCrashReportSettings();
bool applyCrashReportSettings(const CrashReportSettings &settings);

// Starts crash reporting unless LMX_DISABLE_CRASH_REPORTING is set or the build has no DSN; returns
// whether it runs. Call on the main thread, before the application object exists.
bool startCrashReporting();
bool crashReportingEnabled();
void closeCrashReporting();

// Only the identifier is kept: e-mail addresses never reach a report. Both empty removes the user.
void setCrashReportUser(const QString &id, const QString &email);
void clearCrashReportUser();
void setCrashReportTag(const QString &key, const QString &value);
void addCrashReportBreadcrumb(const QString &category, const QString &message, int level);
void captureCrashReportMessage(const QString &message, int level);
void captureCrashReportException(const QString &type, const QString &value, int level);
void flushCrashReports();

// Installs crashReportMessageHandler in front of the current message handler (once).
void installCrashReportMessageHandler();
// Debug and info messages outside the "qt." categories, and all warnings and critical messages,
// become breadcrumbs; a fatal message becomes an event. Every message then goes on to the handler
// that was installed before.
void crashReportMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs crashReportTerminateHandler as the std::terminate handler, once per process, whether or not
// crash reporting runs: an uncaught exception is always logged.
void installTerminateHandler();
void crashReportTerminateHandler();

// Logs the exception that is being handled (or the absence of one) with the thread's name and, while
// crash reporting runs, reports it as a fatal, unhandled exception. Of a fatal message and an uncaught
// exception only the first is reported: false when one was reported already.
bool reportUncaughtException(const char *where);

// Crashes the process with SIGSEGV.
[[noreturn]] void testCrashNow();
QString crashReportingBackendName();
