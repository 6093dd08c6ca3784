/*
 * Runs AsyncStorageWorker to its end and compares what it leaves on disk with the document it was
 * given. Each test prepares the target's folder and hands the paths to runWorker, which turns the
 * worker's two signals into one Outcome; then the files are read back. Together the tests fix the
 * order of work: the document goes into the temporary file first and takes the target's place only
 * when whole, so each failure staged here leaves the target as it was.
 */
#include "../case/CaseStoreTestSupport.h"
#include "LogRecorder.h"

#include "models/AsyncStorageWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString lmx = QStringLiteral("lmx");

// The ids are random, so two calls never give the same text: compare against the document that was
// handed to the worker.
QJsonDocument documentOf(int entries)
{
    QJsonArray cases;
    for (int n = 0; n < entries; ++n)
        cases.append(QJsonObject { { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithBraces) } });
    return QJsonDocument(cases);
}

// A file that can't be opened reads as empty, so a test for absence needs QFileInfo::exists.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContent(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

enum class Outcome { Done, Error, Neither, Both };

// The spies are attached before start() so that no signal is missed, and wait() ends the run
// before they are counted.
Outcome runWorker(const QJsonDocument &document, const QString &filePath, const QString &tempPath)
{
    AsyncStorageWorker worker(document, filePath, tempPath);
    QSignalSpy done(&worker, &AsyncStorageWorker::doneSaving);
    QSignalSpy failed(&worker, &AsyncStorageWorker::errorSaving);
    worker.start();
    worker.wait();
    if (done.count() == 1 && failed.isEmpty())
        return Outcome::Done;
    if (failed.count() == 1 && done.isEmpty())
        return Outcome::Error;
    // Both also stands for a repeated signal: two doneSaving and no errorSaving end here.
    return done.isEmpty() && failed.isEmpty() ? Outcome::Neither : Outcome::Both;
}

class AsyncStorageWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString target() const { return m_folder.filePath(QStringLiteral("caseGallery.json")); }
    QString temp() const { return target() + QLatin1Char('~'); }

private:
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(AsyncStorageWorkerTest, WritesTheIndentedDocumentInPlaceOfTheTarget)
{
    struct Case
    {
        const char *name;
        QByteArray oldContent; // empty: no target yet
        int entries;
    };
    const Case cases[] = {
        { "no target yet", {}, 2 },
        { "an older target", QByteArray("[ \"older\" ]\n"), 3 },
        { "an empty list", QByteArray("[ \"older\" ]\n"), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target());
        if (!c.oldContent.isEmpty())
            writeContent(target(), c.oldContent);
        const QJsonDocument document = documentOf(c.entries);

        EXPECT_EQ(runWorker(document, target(), temp()), Outcome::Done);
        EXPECT_EQ(contentOf(target()), document.toJson(QJsonDocument::Indented));
        EXPECT_FALSE(QFileInfo::exists(temp()));
    }
}

TEST_F(AsyncStorageWorkerTest, TemporaryFileInAMissingFolderLeavesTheTargetAlone)
{
    writeContent(target(), "[]");
    LogRecorder log;

    EXPECT_EQ(
        runWorker(documentOf(1), target(), target() + QStringLiteral(".d/missing/caseGallery.json~")), Outcome::Error);
    EXPECT_EQ(log.count(lmx, QStringLiteral("Couldn't open save file.")), 1);
    EXPECT_EQ(contentOf(target()), QByteArray("[]"));
}

TEST_F(AsyncStorageWorkerTest, PartlyWrittenDocumentNeverReplacesTheTarget)
{
    const QByteArray old = "[ \"older\" ]\n";
    writeContent(target(), old);
    const QJsonDocument large = documentOf(2000);
    // Each id alone takes 38 characters, so 2000 entries exceed 76000 bytes, far above the 16 KiB
    // limit below that must cut the write short.
    ASSERT_GT(large.toJson().size(), 64 * 1024);
    Outcome outcome;
    {
        const CaseStoreTest::FileSizeLimit limit(16 * 1024);
        outcome = runWorker(large, target(), temp());
    }

    EXPECT_EQ(outcome, Outcome::Error);
    EXPECT_EQ(contentOf(target()), old);
    EXPECT_FALSE(QFileInfo::exists(temp()));
}

TEST_F(AsyncStorageWorkerTest, TargetThatCannotBeReplacedLeavesTheWholeDocumentInTheTemporaryFile)
{
    // A folder in the target's place: the rename fails.
    ASSERT_TRUE(QDir().mkpath(target() + QStringLiteral("/inside")));
    const QJsonDocument document = documentOf(3);

    EXPECT_EQ(runWorker(document, target(), temp()), Outcome::Error);
    // After a failed rename the temporary file is the only copy of the new document, so it stays;
    // after a failed write it is removed.
    EXPECT_EQ(contentOf(temp()), document.toJson(QJsonDocument::Indented));
    EXPECT_TRUE(QFileInfo(target()).isDir());
}
