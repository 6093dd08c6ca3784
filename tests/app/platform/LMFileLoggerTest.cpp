/*
 * Tests the file logger from outside its process: runChild starts a program that logs in the mode
 * given by its arguments, and the test then examines the log file, any file moved aside and the
 * error stream. Whatever the logger should find, such as an oversized log or an obstacle in place
 * of the folder, is set up before the child starts. The "lines" mode gives a fixed set of messages
 * that can be compared exactly, while "threads" has several threads write at once.
 */
#include "ChildProcessTest.h"
#include "FileTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace file_logger_test {

namespace {

using testfiles::readFile;
using testfiles::writeFile;

constexpr qint64 twoMebibytes = 2 * 1024 * 1024;

using LMFileLoggerTest = ChildProcessTest;

TEST_F(LMFileLoggerTest, WritesOneLinePerMessageIntoANewLogFolder)
{
    // The folder must not exist beforehand, or the run would not show that the logger creates it.
    ASSERT_FALSE(QFileInfo::exists(logFolder()));

    const Finished run = runChild({ QStringLiteral("log"), QStringLiteral("lines") });

    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    // Each line holds the level, the category and the text. Qt uses the category "default" for
    // messages logged without one, while an empty category leaves empty brackets. The %1 and %2
    // must come through as they are, not be filled in as arguments.
    EXPECT_EQ(readFile(logFilePath()),
        "[warning][lmx]: text\n"
        "[debug][default]: plain debug\n"
        "[info][lmx]: placeholders %1 and %2 stay\n"
        "[critical][lmx]: critical 42\n"
        "[warning][]: no category\n");
    // Nothing goes to the console.
    EXPECT_EQ(run.err, QByteArray());
}

TEST_F(LMFileLoggerTest, MovesAFileLargerThanTwoMebibytesAsideAtTheFirstMessage)
{
    struct Case
    {
        const char *name;
        qint64 size;
        bool movedAside;
    };
    const Case cases[] = {
        { "exactly 2 MiB stays", twoMebibytes, false },
        { "one byte more moves", twoMebibytes + 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left, since its log or moved file would otherwise be
        // counted in this one.
        QDir(logFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(logFolder()));
        const QByteArray previous(c.size, 'x');
        ASSERT_TRUE(writeFile(logFilePath(), previous));

        // The roll-over name carries the UTC time of the move, to the second.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-999);
        const Finished run = runChild({ QStringLiteral("log"), QStringLiteral("lines") });
        const QDateTime after = QDateTime::currentDateTimeUtc();
        ASSERT_EQ(run.exitCode, 0);

        const QStringList pending
            = QDir(logFolder()).entryList({ QStringLiteral("LumoraLog.txt.*.pending") }, QDir::Files);
        const QByteArray current = readFile(logFilePath());
        if (!c.movedAside) {
            EXPECT_TRUE(pending.isEmpty());
            EXPECT_TRUE(current.startsWith(previous));
            // At exactly the limit the file is continued: new lines follow the old content.
            EXPECT_TRUE(current.mid(previous.size()).startsWith("[warning][lmx]: text\n"));
            continue;
        }
        ASSERT_EQ(pending.size(), 1);
        EXPECT_EQ(readFile(QDir(logFolder()).filePath(pending.first())), previous);
        // The message that triggers the move already goes to the new file, as its first line.
        EXPECT_TRUE(current.startsWith("[warning][lmx]: text\n"));

        const QRegularExpression name(QStringLiteral(R"(^LumoraLog\.txt\.(.+)\.pending$)"));
        const QRegularExpressionMatch match = name.match(pending.first());
        ASSERT_TRUE(match.hasMatch());
        QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy_hh-mm-ss"));
        ASSERT_TRUE(stamp.isValid()) << match.captured(1).toStdString();
        // fromString gives a local time. This relabels the same clock reading as UTC without
        // converting it; otherwise the comparison would be off by the time zone's offset.
        stamp.setTimeSpec(Qt::UTC);
        // The stamp has no milliseconds: a move at 12:00:05.700 reads as 12:00:05.000, which is
        // before the run began if that was at 12:00:05.600. Taking off 999 ms puts the lower bound
        // at 12:00:04.601. The upper bound needs no slack, since cutting off milliseconds only
        // makes the stamp earlier.
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
    }
}

TEST_F(LMFileLoggerTest, KeepsLinesWholeWhenThreadsLogAtOnce)
{
    const Finished run = runChild({ QStringLiteral("log"), QStringLiteral("threads") });
    ASSERT_EQ(run.exitCode, 0);

    const QList<QByteArray> lines = readFile(logFilePath()).split('\n');
    ASSERT_EQ(lines.size(), 4 * 250 + 1); // and the empty part after the last line feed
    EXPECT_TRUE(lines.last().isEmpty());
    // Anchored at both ends, so a line with part of another thread's line mixed in does not match.
    const QRegularExpression whole(
        QStringLiteral(R"(^\[debug\]\[lmx\]: thread (\d) line (\d+) of a line long enough to be written in parts$)"));
    QSet<QString> seen;
    for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
        const QRegularExpressionMatch match = whole.match(QString::fromUtf8(lines[index]));
        ASSERT_TRUE(match.hasMatch()) << lines[index].toStdString();
        // Keys such as "2/17" name the thread and its line. Duplicates collapse in the set, so
        // 1000 entries from 1000 lines mean that none was lost or written twice.
        seen.insert(match.captured(1) + QLatin1Char('/') + match.captured(2));
    }
    EXPECT_EQ(seen.size(), 4 * 250);
}

TEST_F(LMFileLoggerTest, WritesToTheErrorStreamWhileTheFileCannotBeOpened)
{
    // A plain file where the log folder belongs: the folder cannot be made, the file never opens.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logFolder()).absolutePath()));
    ASSERT_TRUE(writeFile(logFolder(), "in the way"));

    const Finished run = runChild({ QStringLiteral("log"), QStringLiteral("lines") });

    ASSERT_EQ(run.status, QProcess::NormalExit);
    // Being unable to open the log must not make the program itself fail.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("[warning][lmx]: text\n")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("[warning][]: no category\n"));
    // The obstacle must be left untouched, neither replaced by a folder nor written to.
    EXPECT_EQ(readFile(logFolder()), "in the way");
}

} // namespace

} // namespace file_logger_test
