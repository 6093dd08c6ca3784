#pragma once

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/resource.h>

namespace CaseStoreTest {

// The seed of a kill test's random run; LUMORA_KILL_TEST_SEED repeats a logged run.
inline quint32 killTestSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("LUMORA_KILL_TEST_SEED").toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

// Runs a kill test's writer program, waits for it to report `completedBeforeKill` finished changes and
// kills it, so that it dies somewhere inside the next change. A writer reports each finished change on a
// line of its own starting with "done" before it starts the next; other lines say what it is about to do.
// Every line the writer wrote, those read after the kill included, goes to *lines.
inline void killWriterAfter(
    const QString &program, const QStringList &arguments, int completedBeforeKill, QStringList *lines = nullptr)
{
    QProcess writer;
    writer.start(program, arguments);
    ASSERT_TRUE(writer.waitForStarted());
    QStringList read;
    const auto takeLines = [&] {
        int done = 0;
        while (writer.canReadLine()) {
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            read.append(line);
            done += line.startsWith(QLatin1String("done")) ? 1 : 0;
        }
        return done;
    };
    int completed = 0;
    while (completed < completedBeforeKill) {
        if (!writer.canReadLine() && !writer.waitForReadyRead(60000))
            FAIL() << "writer stopped: " << writer.readAllStandardError().toStdString();
        completed += takeLines();
    }
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
    // Whatever the writer reported before it died counts as reported; an unfinished line does not.
    takeLines();
    if (lines)
        *lines = read;
}

// The arguments a writer needs to read and write cases with this process's case key: the application
// name under which the key is kept (the writer runs as this application, in Qt's test mode).
inline QStringList sameApplicationArguments()
{
    return { QCoreApplication::applicationName() };
}

// Dates are stored in UTC or as epoch milliseconds and read back in local time. A local zone away from
// UTC (and off the whole hour) shows any mix-up of the two. Set it before Qt first reads the zone, from
// a static initialiser; the offset it gives is 5:45 east.
inline bool setLocalZoneAwayFromUtc()
{
    setenv("TZ", "<+0545>-5:45", 1);
    tzset();
    return true;
}
constexpr int localZoneOffsetSeconds = 5 * 3600 + 45 * 60;

// The message of the LMCaseDataError a future failed with; empty when it finished without one.
template<typename T> QString failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const LMCaseDataError &error) {
        return error.message();
    }
    return {};
}

// A store on a fresh case folder named like the application names them: the case id in braces, with a
// trailing "/".
class CaseFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        casePath
            = m_root.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithBraces) + QLatin1Char('/');
        store = std::make_shared<LMLocalFileCaseDataProvider>(casePath);
    }

    QString file(const QString &name) const { return QDir(casePath).filePath(name); }

    void writeFile(const QString &name, const QByteArray &data) const
    {
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        QFile out(file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(data), data.size());
    }

    QByteArray readFile(const QString &name) const
    {
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Every entry of the folder (or a sub-folder), sorted; temporary files of a write would show here.
    QStringList entries(const QString &subfolder = QString()) const
    {
        return QDir(file(subfolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QString casePath;
    std::shared_ptr<LMLocalFileCaseDataProvider> store;

private:
    QTemporaryDir m_root;
};

// Files of this process may not grow past the limit while it lives: writes beyond it fail, as on a
// full disk. Works for root, whom folder permissions do not stop.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace CaseStoreTest
