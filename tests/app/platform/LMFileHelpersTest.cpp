/*
 * Runs the file helpers on real files in a temporary folder: writing a device to a file, renaming,
 * copying a folder's contents and migrating application data from the local to the roaming folder.
 * Each test lays out files, calls a helper and reads back what should have changed as well as what
 * should not. The migration tests extend the same fixture by pointing HOME and the application's
 * names at the temporary folder, because those helpers take no path. Failures are provoked with a
 * device that breaks off or with something standing in the way, and the earlier data must survive
 * them.
 */
#include "platform/LMFileHelpers.h"
#include "FileTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using testfiles::readFile;

// Makes missing parent folders first, so tests can name nested paths directly. An ASSERT returns
// only from this function, which therefore has to be void; the calling test is marked as failed
// but carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// Gives `good` bytes, then fails.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 good)
        : m_good(good)
    {
        // Opened here so that the read error is the only thing wrong with this device; a device
        // that is not open has a case of its own.
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // QIODevice takes -1 as an error, whereas a short count is still a successful read.
        if (m_good == 0) {
            setErrorString(QStringLiteral("the medium went away"));
            return -1;
        }
        // With 100 KiB left, a request for 64 KiB is met in full and leaves 36 KiB; the next such
        // request gets those 36 KiB, and the one after that fails.
        const qint64 count = std::min(maxSize, m_good);
        std::fill(data, data + count, 'g');
        m_good -= count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_good;
};

class LMFileHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString path(const QString &relative) const { return m_folder.filePath(relative); }

    // Each test gets its own fixture and so its own folder, which is deleted with its contents
    // when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(LMFileHelpersTest, WriteDeviceToFileReplacesTheFileOnlyWhenEverythingWasWritten)
{
    const QByteArray content(200 * 1024, 'c'); // several read chunks
    struct Case
    {
        const char *name;
        // A factory rather than a ready device, since reading uses a device up and each case needs
        // one in a particular state.
        std::function<std::unique_ptr<QIODevice>()> device;
        bool written;
    };
    const Case cases[] = {
        { "whole device",
            [&] {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData(content);
                buffer->open(QIODevice::ReadOnly);
                return buffer;
            },
            true },
        { "rest of a partly read device",
            [&] {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData("skipped" + content);
                buffer->open(QIODevice::ReadOnly);
                // Moves past the 7 bytes of "skipped". The helper must continue from the current
                // position, so the file is expected to hold content alone.
                buffer->read(7);
                return buffer;
            },
            true },
        { "device not open for reading", [] { return std::make_unique<QBuffer>(); }, false },
        { "read error part way", [] { return std::make_unique<FailingDevice>(100 * 1024); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QStringLiteral("target.bin"));
        // Written anew for every case, because a successful one replaces the old content that a
        // failing one must preserve.
        writeFile(target, "old content");
        std::unique_ptr<QIODevice> device = c.device();

        EXPECT_EQ(writeDeviceToFile(target, device.get()), c.written);

        EXPECT_EQ(readFile(target), c.written ? content : QByteArray("old content"));
        // Success and failure alike must leave no second file beside the target, such as a partly
        // written one.
        EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("target.bin") });
    }
}

TEST_F(LMFileHelpersTest, WriteDeviceToFileFailsWhenTheFileCannotBeMade)
{
    QBuffer buffer;
    buffer.setData("data");
    buffer.open(QIODevice::ReadOnly);
    // With a plain file at this path, a folder of the same name cannot exist, so the target below
    // it cannot be created.
    writeFile(path(QStringLiteral("file")), "a file, not a folder");

    EXPECT_FALSE(writeDeviceToFile(path(QStringLiteral("file/target.bin")), &buffer));
    EXPECT_EQ(readFile(path(QStringLiteral("file"))), "a file, not a folder");
}

TEST_F(LMFileHelpersTest, RenamePathNeverOverwrites)
{
    writeFile(path(QStringLiteral("from/inside.txt")), "moved");
    writeFile(path(QStringLiteral("taken")), "kept");

    // The refused rename must leave both sides as they were; the same source then moves, as a
    // whole folder, to a name that is free.
    EXPECT_FALSE(renamePath(path(QStringLiteral("from")), path(QStringLiteral("taken"))));
    EXPECT_EQ(readFile(path(QStringLiteral("taken"))), "kept");
    EXPECT_EQ(readFile(path(QStringLiteral("from/inside.txt"))), "moved");

    EXPECT_TRUE(renamePath(path(QStringLiteral("from")), path(QStringLiteral("to"))));
    EXPECT_EQ(readFile(path(QStringLiteral("to/inside.txt"))), "moved");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("from"))));
}

TEST_F(LMFileHelpersTest, CopyFolderContentsCopiesEverythingAndReplacesFilesOfTheSameName)
{
    // The layout covers a name present in both folders, a hidden file, a file two levels down and
    // an empty folder. other.txt exists only in the target and must survive, since the copy merges
    // into the folder rather than replacing it.
    writeFile(path(QStringLiteral("from/a.txt")), "new a");
    writeFile(path(QStringLiteral("from/.hidden")), "hidden");
    writeFile(path(QStringLiteral("from/sub/deeper/b.txt")), "b");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("from/empty"))));
    writeFile(path(QStringLiteral("to/a.txt")), "old a");
    writeFile(path(QStringLiteral("to/other.txt")), "other");

    EXPECT_TRUE(copyFolderContents(path(QStringLiteral("from")), path(QStringLiteral("to"))));

    EXPECT_EQ(readFile(path(QStringLiteral("to/a.txt"))), "new a");
    EXPECT_EQ(readFile(path(QStringLiteral("to/.hidden"))), "hidden");
    EXPECT_EQ(readFile(path(QStringLiteral("to/sub/deeper/b.txt"))), "b");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("to/empty"))).isDir());
    EXPECT_EQ(readFile(path(QStringLiteral("to/other.txt"))), "other");
    // The source stays in place: this is a copy, not a move.
    EXPECT_EQ(readFile(path(QStringLiteral("from/a.txt"))), "new a");
}

// The application's folders under a temporary home, in the Windows layout.
class AppDataMigrationTest : public LMFileHelpersTest
{
protected:
    void SetUp() override
    {
        LMFileHelpersTest::SetUp();
        // The environment and the application's names belong to the whole process, so the old
        // values are kept for TearDown; otherwise later tests in the same program would run with
        // this temporary home.
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", m_folder.path().toLocal8Bit());
        m_previousOrganisation = QCoreApplication::organizationName();
        m_previousApplication = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Quillfield Ltd"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    }
    void TearDown() override
    {
        QCoreApplication::setOrganizationName(m_previousOrganisation);
        QCoreApplication::setApplicationName(m_previousApplication);
        qputenv("HOME", m_previousHome);
    }

    // Spelled out by hand so that the helpers are checked against an independent value. The last
    // two parts must match the names set in SetUp.
    QString local() const { return path(QStringLiteral("AppData/Local/Quillfield Ltd/Lumora")); }
    QString roaming() const { return path(QStringLiteral("AppData/Roaming/Quillfield Ltd/Lumora")); }

    QByteArray m_previousHome;
    QString m_previousOrganisation;
    QString m_previousApplication;
};

TEST_F(AppDataMigrationTest, FoldersFollowTheWindowsLayoutUnderHome)
{
    EXPECT_EQ(windowsLocalAppDataPath(), local());
    EXPECT_EQ(windowsRoamingAppDataPath(), roaming());
}

TEST_F(AppDataMigrationTest, WithoutLocalDataTheRoamingFolderIsMadeAndUsed)
{
    // Having nothing to move counts as success, and the roaming folder is created all the same.
    EXPECT_TRUE(migrateLocalAppData());
    EXPECT_TRUE(QFileInfo(roaming()).isDir());
    EXPECT_EQ(dataFolderPath(), roaming());
}

TEST_F(AppDataMigrationTest, LocalDataMovesIntoRoamingReplacingFilesOfTheSameName)
{
    writeFile(local() + QLatin1String("/caseGallery.json"), "local gallery");
    writeFile(local() + QLatin1String("/cases/one/caseInfo.dat"), "case one");
    // The same file exists on both sides with different content, to show that the local one wins.
    writeFile(roaming() + QLatin1String("/caseGallery.json"), "roaming gallery");

    EXPECT_TRUE(migrateLocalAppData());

    EXPECT_EQ(readFile(roaming() + QLatin1String("/caseGallery.json")), "local gallery");
    EXPECT_EQ(readFile(roaming() + QLatin1String("/cases/one/caseInfo.dat")), "case one");
    // After a complete copy the local folder is removed, so only one set of data remains.
    EXPECT_FALSE(QFileInfo::exists(local()));
    EXPECT_EQ(dataFolderPath(), roaming());
}

TEST_F(AppDataMigrationTest, AFailedCopyKeepsTheLocalDataAndUsesIt)
{
    writeFile(local() + QLatin1String("/caseGallery.json"), "local gallery");
    // A folder where a local file must go cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(roaming() + QLatin1String("/caseGallery.json/in-the-way")));

    EXPECT_FALSE(migrateLocalAppData());

    // The local folder may go only once everything has been copied. After a failure it is still
    // the complete set, so the application has to keep using it.
    EXPECT_EQ(readFile(local() + QLatin1String("/caseGallery.json")), "local gallery");
    EXPECT_EQ(dataFolderPath(), local());
}

} // namespace
