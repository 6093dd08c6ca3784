/*
 * Starts platform_test_child in an environment that points at folders below a temporary root, and
 * collects what it prints and how it ends. SetUp builds the folders and the variables; a test may
 * then change the variables before it calls runChild, which waits for the end, or startChild,
 * which hands back a child still running. Problems with starting or waiting are added as test
 * failures, and the functions still return, so callers have to check the results.
 */
#include "ChildProcessTest.h"
#include "TestProgramPaths.h"

#include <QDir>
#include <QFile>

namespace {

// Generous bounds on how long a child may take; reaching one is a failure, never a result.
constexpr int childTimeoutMs = 60000;

} // namespace

void ChildProcessTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    for (const char *folder : { "data", "config", "cache", "tmp", "home" })
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
    ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("runtime")));
    // The XDG rules ask for a runtime folder that only its owner can enter, and mkdir alone would
    // follow the umask.
    ASSERT_TRUE(QFile::setPermissions(
        runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    m_environment = QProcessEnvironment::systemEnvironment();
    // These would leak in from the shell that runs the tests and change what the child does.
    // LC_ALL and the LC_ variables also take precedence over LANG, so the value set below would
    // not count while they remain.
    for (const char *name : { "LMX_DISABLE_CRASH_REPORTING", "LMX_CRASH_REPORTING_DEBUG", "LMX_TEST_CRASH",
             "QT_LOGGING_RULES", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC" })
        m_environment.remove(QString::fromLatin1(name));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    m_environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    m_environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    // Fourteen hours east of UTC: a local time in a name meant to be UTC shows at once.
    m_environment.insert(QStringLiteral("TZ"), QStringLiteral("LMX-14"));
    m_environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
}

QString ChildProcessTest::logFolder() const
{
    return dataHome() + QLatin1String("/Quillfield Ltd/Lumora/Lumora");
}

QString ChildProcessTest::logFilePath() const
{
    return logFolder() + QLatin1String("/LumoraLog.txt");
}

ChildProcessTest::Finished ChildProcessTest::runChild(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(testpaths::inBuildFolder(PLATFORM_TEST_CHILD), arguments);
    Finished result;
    if (!process.waitForStarted(childTimeoutMs)) {
        ADD_FAILURE() << "the child did not start: " << process.errorString().toStdString();
        return result;
    }
    // A child that reads its standard input sees the end of it and does not wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(childTimeoutMs)) {
        ADD_FAILURE() << "the child did not finish";
        process.kill();
        // The killed process has to be collected before its status and output are read below.
        process.waitForFinished();
    }
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The caller owns the process, and destroying the QProcess kills a child that still runs. A failed
// start does not return early: readLine then adds its own failure and leaves firstLine empty.
std::unique_ptr<QProcess> ChildProcessTest::startChild(const QStringList &arguments, QByteArray *firstLine)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->start(testpaths::inBuildFolder(PLATFORM_TEST_CHILD), arguments);
    if (!process->waitForStarted(childTimeoutMs))
        ADD_FAILURE() << "the child did not start: " << process->errorString().toStdString();
    *firstLine = readLine(*process);
    return process;
}

QByteArray ChildProcessTest::readLine(QProcess &process)
{
    // Output may arrive in pieces, so this waits until a whole line is there. The time limit
    // applies to each wait, not to the line as a whole.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(childTimeoutMs)) {
            ADD_FAILURE() << "no line from the child; it wrote to stderr: "
                          << process.readAllStandardError().toStdString();
            return QByteArray();
        }
    }
    return process.readLine().trimmed();
}
