/*
 * Runs the test child through scenarios that crash it, end it or report an error, and then reads
 * what it left in its private log folder: events as JSON files, backtraces and the log itself. The
 * crash has to happen in a separate process, since it would otherwise take the test program with
 * it. Each test has a fresh root, so files can be counted exactly. An abort after a fatal message
 * leaves both an event and a backtrace, while a segmentation fault leaves only the backtrace.
 */
#include "ChildProcessTest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <vector>

namespace {

class LMCrashReportingTest : public ChildProcessTest
{
protected:
    QString reportsFolder() const { return logFolder() + QLatin1String("/crash-reports"); }
    QString databaseFolder() const { return logFolder() + QLatin1String("/sentry"); }

    // Gives one object for each JSON file, sorted by file name and not by time. A file that does
    // not parse still counts, as an empty object, and a folder that does not exist gives an empty
    // list.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> result;
        const QDir folder(reportsFolder());
        for (const QString &name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files)) {
            QFile file(folder.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            result.append(QJsonDocument::fromJson(file.readAll()).object());
        }
        return result;
    }

    QStringList backtraceFiles() const
    {
        return QDir(databaseFolder()).entryList({ QStringLiteral("crash-*.backtrace") }, QDir::Files);
    }

    // Empty both for a file that cannot be opened and for one without content, so a test that
    // expects an empty backtrace must first have found the file in the listing.
    QByteArray readBacktrace(const QString &name) const
    {
        QFile file(QDir(databaseFolder()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString logText() const
    {
        QFile file(logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Finished runCrash(const char *scenario)
    {
        return runChild({ QStringLiteral("crash"), QString::fromLatin1(scenario) });
    }
};

// A step that is absent from the JSON gives an empty object here and not a crash, so the
// comparisons in the tests then fail with a readable message.
QJsonObject firstException(const QJsonObject &event)
{
    return event.value(QStringLiteral("exception"))
        .toObject()
        .value(QStringLiteral("values"))
        .toArray()
        .at(0)
        .toObject();
}

TEST_F(LMCrashReportingTest, OnlyANonEmptyDisableVariableTurnsReportingOff)
{
    struct Case
    {
        const char *name;
        const char *value; // null: unset
        QByteArray out;
        bool disabledLine;
    };
    // A variable that is set but empty counts as unset. The environment lasts through the whole
    // loop, so each case sets or removes the variable itself.
    const Case cases[] = {
        { "unset", nullptr, "enabled\n", false },
        { "empty", "", "enabled\n", false },
        { "set", "1", "disabled\n", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            environment().insert(QStringLiteral("LMX_DISABLE_CRASH_REPORTING"), QString::fromLatin1(c.value));
        else
            environment().remove(QStringLiteral("LMX_DISABLE_CRASH_REPORTING"));
        const Finished run = runCrash("status");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.contains("Crash reporting disabled by LMX_DISABLE_CRASH_REPORTING\n"), c.disabledLine);
    }
}

TEST_F(LMCrashReportingTest, FatalMessageBecomesOneFatalEvent)
{
    const Finished run = runCrash("qfatal");

    EXPECT_EQ(run.status, QProcess::CrashExit);
    // After a crash QProcess gives the signal number as the exit code.
    EXPECT_EQ(run.exitCode, SIGABRT);
    const QList<QJsonObject> reported = events();
    // The abort that qFatal ends in must not add a second event for the same failure.
    ASSERT_EQ(reported.size(), 1);
    const QJsonObject event = reported.first();
    EXPECT_EQ(event.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(event.value(QStringLiteral("logger")).toString(), QStringLiteral("lmx"));
    EXPECT_EQ(event.value(QStringLiteral("message")).toObject().value(QStringLiteral("formatted")).toString(),
        QStringLiteral("fatal in child"));
    // Name and version are compared as fixed text, so changing what the child reports means
    // changing this test and the backtrace test below.
    EXPECT_EQ(event.value(QStringLiteral("release")).toString(), QStringLiteral("lumora@3.5.1"));
    EXPECT_EQ(event.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
    const QJsonArray attachments = event.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(attachments.size(), 1);
    // The event names the log file by its path; the content is not looked for here.
    EXPECT_EQ(attachments.at(0).toObject().value(QStringLiteral("path")).toString(), logFilePath());
    EXPECT_TRUE(logText().contains(QLatin1String("[fatal][default]: fatal in child\n")));

    // The abort that follows leaves its backtrace.
    const QStringList backtraces = backtraceFiles();
    ASSERT_EQ(backtraces.size(), 1);
    EXPECT_TRUE(readBacktrace(backtraces.first()).contains("Fatal signal 6 (SIGABRT)"));
}

TEST_F(LMCrashReportingTest, AnUncaughtExceptionAfterAFatalMessageIsNotReportedAgain)
{
    const Finished run = runCrash("fatal-then-terminate");

    EXPECT_EQ(run.status, QProcess::CrashExit);
    const QList<QJsonObject> reported = events();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(
        reported.first().value(QStringLiteral("message")).toObject().value(QStringLiteral("formatted")).toString(),
        QStringLiteral("first fatal"));
    // The one event left is the message itself. The later exception must neither replace it nor be
    // added to it, and the log stays silent about it too.
    EXPECT_FALSE(reported.first().contains(QStringLiteral("exception")));
    EXPECT_FALSE(logText().contains(QLatin1String("uncaught exception")));
}

TEST_F(LMCrashReportingTest, UncaughtExceptionOnANamedThreadIsLoggedAndReported)
{
    const Finished run = runCrash("thread-exception");

    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGABRT);
    // The name "worker" stands in the log line where an unnamed thread would show its id, and the
    // line feed at the end makes sure that nothing follows the message.
    EXPECT_TRUE(
        logText().contains(QLatin1String("[critical][default]: std::terminate on thread worker - uncaught exception: "
                                         "std::runtime_error: bad thing\n")))
        << logText().toStdString();

    const QList<QJsonObject> reported = events();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first().value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
    const QJsonObject exception = firstException(reported.first());
    EXPECT_EQ(exception.value(QStringLiteral("type")).toString(), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(exception.value(QStringLiteral("value")).toString(), QStringLiteral("bad thing"));
    const QJsonObject mechanism = exception.value(QStringLiteral("mechanism")).toObject();
    EXPECT_EQ(mechanism.value(QStringLiteral("type")).toString(), QStringLiteral("std::terminate"));
    // toBool gives false for an absent value as well, so without this check an event that lacks
    // "handled" would pass the next line.
    ASSERT_TRUE(mechanism.value(QStringLiteral("handled")).isBool());
    EXPECT_FALSE(mechanism.value(QStringLiteral("handled")).toBool());
    // Frames differ with build and system, so the test asks only that there are some.
    EXPECT_FALSE(
        exception.value(QStringLiteral("stacktrace")).toObject().value(QStringLiteral("frames")).toArray().isEmpty());
}

TEST_F(LMCrashReportingTest, TerminateWithoutAnExceptionNamesTheThreadByItsId)
{
    const Finished run = runCrash("terminate");

    EXPECT_EQ(run.status, QProcess::CrashExit);
    // The id changes from run to run, so a pattern takes the place of fixed text. The \n in the
    // raw string is resolved by the regular expression, not by the compiler.
    const QRegularExpression line(
        QStringLiteral(R"(\[critical\]\[default\]: std::terminate on thread 0x[0-9a-f]+ - uncaught exception: )"
                       R"(std::terminate: called without an active exception\n)"));
    EXPECT_TRUE(line.match(logText()).hasMatch()) << logText().toStdString();
    const QList<QJsonObject> reported = events();
    ASSERT_EQ(reported.size(), 1);
    const QJsonObject exception = firstException(reported.first());
    // With no exception to describe, the type falls back to std::terminate and the message says
    // that none was active.
    EXPECT_EQ(exception.value(QStringLiteral("type")).toString(), QStringLiteral("std::terminate"));
    EXPECT_EQ(
        exception.value(QStringLiteral("value")).toString(), QStringLiteral("called without an active exception"));
}

TEST_F(LMCrashReportingTest, TestCrashLeavesABacktraceAndDiesBySegmentationFault)
{
    const Finished run = runCrash("segv");

    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGSEGV);
    const QStringList backtraces = backtraceFiles();
    ASSERT_EQ(backtraces.size(), 1);
    // The file holds the release and the attachment path next to the signal and its frames, so it
    // can be understood without an event.
    const QByteArray backtrace = readBacktrace(backtraces.first());
    EXPECT_TRUE(backtrace.contains("Release: lumora@3.5.1\n"));
    EXPECT_TRUE(backtrace.contains("Attachment: " + logFilePath().toUtf8() + '\n'));
    EXPECT_TRUE(backtrace.contains("Fatal signal 11 (SIGSEGV)\nBacktrace:\n"));
    // Only the program's name is looked for among the frames, as addresses and function names vary
    // with the build.
    EXPECT_TRUE(backtrace.contains("platform_test_child")) << backtrace.toStdString();
    // The other half of the rule: this kind of crash writes no JSON event.
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(LMCrashReportingTest, TheNextStartRemovesTheEmptyBacktracesOfKilledRunsOnly)
{
    // A crash's backtrace, then a run killed outright (its file stays empty), then one still running.
    ASSERT_EQ(runCrash("segv").status, QProcess::CrashExit);
    const QStringList crashed = backtraceFiles();
    ASSERT_EQ(crashed.size(), 1);
    QByteArray line;
    std::unique_ptr<QProcess> killed = startChild({ QStringLiteral("crash"), QStringLiteral("hold") }, &line);
    // The child prints this line once reporting is on. Killing it earlier could leave no backtrace
    // file for the test to look at.
    ASSERT_EQ(line, "enabled");
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(30000));
    ASSERT_EQ(backtraceFiles().size(), 2);
    QStringList killedFiles = backtraceFiles();
    // The file of the killed run is found by elimination, as its name is not known beforehand.
    killedFiles.removeAll(crashed.first());
    // value(0) gives an empty string when nothing is left, which the next line turns into a test
    // failure.
    const QString killedFile = killedFiles.value(0);
    ASSERT_FALSE(killedFile.isEmpty());
    EXPECT_TRUE(readBacktrace(killedFile).isEmpty());
    std::unique_ptr<QProcess> running = startChild({ QStringLiteral("crash"), QStringLiteral("hold") }, &line);
    ASSERT_EQ(line, "enabled");
    QStringList before = backtraceFiles();
    // The start just above may already have removed this file. Taking an absent name off the list
    // does nothing, so the test holds either way.
    before.removeAll(killedFile);
    before.removeAll(crashed.first());
    ASSERT_EQ(before.size(), 1); // the running child's

    // The next start: it closes cleanly, so its own file goes too.
    const Finished next = runCrash("breadcrumbs");
    ASSERT_EQ(next.status, QProcess::NormalExit);

    struct Case
    {
        const char *name;
        QString file;
        bool kept;
    };
    // Both empty files look alike from outside. What separates them is whether the run that made
    // them is still alive, and a backtrace with content is kept in any case.
    const std::vector<Case> cases = {
        { "the crash's backtrace", crashed.first(), true },
        { "the killed run's empty file", killedFile, false },
        { "the running instance's empty file", before.first(), true },
    };
    const QStringList after = backtraceFiles();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(after.contains(c.file), c.kept);
    }
    // The crash's file and the running child's, so the run that just closed left none of its own.
    EXPECT_EQ(after.size(), 2);
    // The end of its input lets the holding child finish by itself, so it is not killed.
    running->closeWriteChannel();
    EXPECT_TRUE(running->waitForFinished(30000));
}

TEST_F(LMCrashReportingTest, EventsCarryTheLastBreadcrumbsTheUserIdAndTheTags)
{
    const Finished run = runCrash("breadcrumbs");

    ASSERT_EQ(run.status, QProcess::NormalExit);
    // Both lines have to be there, which shows that the child got past closing the reporting and
    // did not stop before it.
    EXPECT_EQ(run.out, "enabled\nclosed\n");
    const QList<QJsonObject> reported = events();
    ASSERT_EQ(reported.size(), 1); // nothing after the close
    const QJsonObject event = reported.first();
    EXPECT_EQ(event.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));

    const QJsonArray breadcrumbs
        = event.value(QStringLiteral("breadcrumbs")).toObject().value(QStringLiteral("values")).toArray();
    // The count and both ends together fix the window: crumbs 1 to 150 are 150 entries, so none is
    // lost in between and the newest comes last.
    ASSERT_EQ(breadcrumbs.size(), 150);
    EXPECT_EQ(breadcrumbs.first().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("crumb 1"));
    const QJsonObject last = breadcrumbs.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("message")).toString(), QStringLiteral("crumb 150"));
    EXPECT_EQ(last.value(QStringLiteral("category")).toString(), QStringLiteral("test"));
    EXPECT_EQ(last.value(QStringLiteral("level")).toString(), QStringLiteral("info"));
    EXPECT_EQ(last.value(QStringLiteral("type")).toString(), QStringLiteral("default"));

    // The whole object is compared, so a further field about the user would fail the test as
    // surely as a wrong id. The tags below are held to the same rule.
    EXPECT_EQ(event.value(QStringLiteral("user")).toObject(), (QJsonObject { { QStringLiteral("id"), "user-1" } }));
    EXPECT_EQ(
        event.value(QStringLiteral("tags")).toObject(), (QJsonObject { { QStringLiteral("platform.name"), "Linux" } }));
    // A clean close removes the backtrace file that no crash wrote to.
    EXPECT_TRUE(backtraceFiles().isEmpty());
}

TEST_F(LMCrashReportingTest, LogMessagesBecomeBreadcrumbsExceptQtDebugOutput)
{
    const Finished run = runCrash("log-breadcrumbs");
    ASSERT_EQ(run.status, QProcess::NormalExit);

    const QList<QJsonObject> reported = events();
    ASSERT_EQ(reported.size(), 1);
    QStringList crumbs;
    for (const QJsonValue &value :
        reported.first().value(QStringLiteral("breadcrumbs")).toObject().value(QStringLiteral("values")).toArray()) {
        const QJsonObject crumb = value.toObject();
        // Joins category, level and message into one string, so that a difference shows all three
        // at once.
        crumbs.append(QStringLiteral("%1/%2/%3")
                          .arg(crumb.value(QStringLiteral("category")).toString(),
                              crumb.value(QStringLiteral("level")).toString(),
                              crumb.value(QStringLiteral("message")).toString()));
    }
    // Comparing the full list fixes the order and also proves that the Qt debug line is absent. A
    // message without a category of its own appears under "default".
    EXPECT_EQ(crumbs,
        (QStringList {
            QStringLiteral("lmx/debug/from lmx"), QStringLiteral("default/warning/uncategorised warning") }));

    // Handled exceptions are reported as such.
    const QJsonObject exception = firstException(reported.first());
    // A handled exception is an error, whereas the uncaught ones above are fatal.
    EXPECT_EQ(reported.first().value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(exception.value(QStringLiteral("mechanism")).toObject(),
        (QJsonObject { { QStringLiteral("type"), "generic" }, { QStringLiteral("handled"), true } }));

    // Every message still reaches the log file.
    const QString log = logText();
    // The line that was kept out of the breadcrumbs is still logged, so the filter applies to
    // reporting alone.
    EXPECT_TRUE(log.contains(QLatin1String("[debug][qt.qpa.gl]: from qt\n")));
    EXPECT_TRUE(log.contains(QLatin1String("[debug][lmx]: from lmx\n")));
    EXPECT_TRUE(log.contains(QLatin1String("[warning][default]: uncategorised warning\n")));
}

} // namespace
