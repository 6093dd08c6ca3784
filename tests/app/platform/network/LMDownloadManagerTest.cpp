/*
 * Tests the download manager against an HTTP peer on the loopback interface: how a URL's path
 * becomes a file below the "downloads" cache folder, which URLs are skipped, and what is left
 * after a failure. Each test queues URLs, lets the event loop run until finished arrives, then
 * compares the reported paths, the files on disk and often the requests the peer saw. SetUp must
 * redirect HOME and TMPDIR before a manager is used, since both folders are derived from the
 * environment.
 */
#include "LoopbackHttpPeer.h"
#include "TestFiles.h"

#include "platform/LMDownloadManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The home (so the application's cache folder) and the system's temporary folder are private folders of
// the test; the peer answers every path with "content of <path>".
class LMDownloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("home")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("tmp")));
        m_previousHome = qgetenv("HOME");
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("HOME", inRoot(QStringLiteral("home")).toLocal8Bit());
        qputenv("TMPDIR", temporaryFolder().toLocal8Bit());
        // These two checks come before the first folder is created under the cache path: if the
        // redirection has not taken effect, for instance because another variable decides the
        // cache location, the test stops before writing to the real one.
        ASSERT_EQ(QDir::tempPath(), temporaryFolder());
        ASSERT_TRUE(downloadFolder().startsWith(inRoot(QStringLiteral("home"))));
        ASSERT_TRUE(QDir().mkpath(downloadFolder()));
    }
    // The variables belong to the whole process, and m_root removes its folder when the fixture is
    // destroyed, so later tests would otherwise be pointed at folders that no longer exist.
    void TearDown() override
    {
        qputenv("HOME", m_previousHome);
        qputenv("TMPDIR", m_previousTemp);
    }

    QString temporaryFolder() const { return QDir(m_root.path()).filePath(QStringLiteral("tmp")); }
    static QString downloadFolder()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
            .filePath(QStringLiteral("downloads"));
    }
    static QString inDownloadFolder(const QString &relative) { return QDir(downloadFolder()).filePath(relative); }
    QString inRoot(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }

    // The default script; a test can replace it with setScript.
    LoopbackHttpPeer m_peer { [](const PeerRequest &request) {
        return PeerAnswer::complete("content of " + request.target);
    } };

private:
    QTemporaryDir m_root;
    QByteArray m_previousHome;
    QByteArray m_previousTemp;
};

TEST_F(LMDownloadManagerTest, SavesEachDownloadOfAPathUnderANewNumberedName)
{
    LMDownloadManager manager;
    QSignalSpy downloaded(&manager, &LMDownloadManager::fileDownloaded);
    QSignalSpy finished(&manager, &LMDownloadManager::finished);
    QSignalSpy progress(&manager, &LMDownloadManager::progress);
    const QString url = m_peer.url(QStringLiteral("/files/a.txt")).toString();

    manager.enqueueUrls({ url, url, url });

    ASSERT_TRUE(finished.wait());
    const QString first = inDownloadFolder(QStringLiteral("files/a.txt"));
    // A taken name gets a counter that starts at 0, so the three downloads become a.txt, a.txt.0
    // and a.txt.1, and none overwrites another.
    const QStringList expected { first, first + QStringLiteral(".0"), first + QStringLiteral(".1") };
    ASSERT_EQ(downloaded.size(), 3);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(downloaded.at(index).at(0).toString(), expected.at(index));
        EXPECT_EQ(readFile(expected.at(index)), "content of /files/a.txt");
    }
    // One signal for the whole queue, not one per file.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(m_peer.requests().size(), 3);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_FLOAT_EQ(progress.last().at(0).toFloat(), 1.0f);
}

TEST_F(LMDownloadManagerTest, UrlsWhoseFileCannotBeMadeInTheDownloadFolderAreSkipped)
{
    struct Case
    {
        const char *name;
        QString path; // encoded, as it appears in the URL
    };
    // Decoded, the first three paths all lead to escape.txt beside the download folder:
    // "/files/../../escape.txt", for example, goes down one level and up two. The loop looks for a
    // file at exactly that place.
    const Case cases[] = {
        { "encoded dot segments", QStringLiteral("/%2e%2e/escape.txt") },
        { "dot segments below a folder", QStringLiteral("/files/%2E%2E/%2e%2e/escape.txt") },
        { "encoded separators", QStringLiteral("/files%2F..%2F..%2Fescape.txt") },
        { "the folder itself", QStringLiteral("/") },
        { "a file where a folder must be", QStringLiteral("/blocker/x.txt") },
    };
    // A plain file with this name keeps the folder "blocker" from being created for the last case.
    writeFile(inDownloadFolder(QStringLiteral("blocker")), "a file");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMDownloadManager manager;
        QSignalSpy downloaded(&manager, &LMDownloadManager::fileDownloaded);
        QSignalSpy finished(&manager, &LMDownloadManager::finished);
        // The peer's list grows over all cases, so each case compares with the count at its own
        // start.
        const qsizetype requestsBefore = m_peer.requests().size();

        // The path is appended to the URL as text, which hands its escapes to the manager as
        // written. The good URL behind it shows that a skipped entry does not stop the queue.
        manager.enqueueUrls({ m_peer.url().toString() + c.path, m_peer.url(QStringLiteral("/good.txt")).toString() });

        ASSERT_TRUE(finished.wait());
        ASSERT_EQ(downloaded.size(), 1);
        EXPECT_EQ(downloaded.at(0).at(0).toString(), inDownloadFolder(QStringLiteral("good.txt")));
        // One new request, for the good file: the skipped URL must not even be asked for, rather
        // than be fetched and thrown away.
        ASSERT_EQ(m_peer.requests().size(), requestsBefore + 1);
        EXPECT_EQ(m_peer.requests().last().target, "/good.txt");
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(downloadFolder()).absolutePath() + QStringLiteral("/escape.txt")));
        // Frees the name; otherwise the next case would get "good.txt.0" and fail its path check.
        QFile::remove(inDownloadFolder(QStringLiteral("good.txt")));
    }
}

TEST_F(LMDownloadManagerTest, DownloadsStayInAFolderOfTheUsersOwn)
{
    // A folder left readable by others is closed again; the shared temporary folder is never used.
    ASSERT_TRUE(QDir().mkpath(downloadFolder()));
    // The hexadecimal digits of QFile::Permissions stand for owner, user, group and other, so
    // 0x7755 lets group and others read and enter the folder.
    ASSERT_TRUE(QFile::setPermissions(downloadFolder(), QFile::Permissions(0x7755)));
    LMDownloadManager manager;
    QSignalSpy downloaded(&manager, &LMDownloadManager::fileDownloaded);
    QSignalSpy finished(&manager, &LMDownloadManager::finished);

    manager.enqueueUrl(m_peer.url(QStringLiteral("/files/a.txt")));

    ASSERT_TRUE(finished.wait());
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(downloaded.at(0).at(0).toString(), inDownloadFolder(QStringLiteral("files/a.txt")));
    // The mask 0x7077 leaves out the user digit and keeps owner, group and other. Only the owner's
    // 0x7000 may remain, so the group and other bits must have been cleared by the download.
    EXPECT_EQ(QFile::permissions(downloadFolder()) & QFile::Permissions(0x7077),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(temporaryFolder()).isEmpty());

    // A link in the folder's place leads nowhere: nothing is downloaded.
    ASSERT_TRUE(QDir(downloadFolder()).removeRecursively());
    // The folder has to be removed first, as a link cannot be created over an existing name.
    ASSERT_TRUE(QFile::link(temporaryFolder(), downloadFolder()));
    EXPECT_TRUE(LMDownloadManager::targetFilePath(m_peer.url(QStringLiteral("/files/b.txt"))).isEmpty());
    manager.enqueueUrl(m_peer.url(QStringLiteral("/files/b.txt")));
    // The queue still reports its end when its only URL is refused; the count of 1 below is the
    // earlier download.
    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(downloaded.size(), 1);
    EXPECT_TRUE(QDir(temporaryFolder()).isEmpty());
}

TEST_F(LMDownloadManagerTest, AFailedDownloadLeavesNoFileAndIsNotReported)
{
    struct Case
    {
        const char *name;
        PeerAnswer answer;
        bool closedPort = false;
    };
    // The "cut short" answer promises 100 bytes but sends the 7 of "partial", so a file has
    // already begun to arrive when the transfer fails and must be removed again.
    const Case cases[] = {
        { "server error", PeerAnswer::complete("server trouble", 500) },
        { "not HTTP", PeerAnswer::raw("garbage\r\n\r\n") },
        { "cut short", PeerAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial") },
        { "closed port", PeerAnswer(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only /bad.txt gets the answer of the case. The good URL queued after it shows that the
        // manager carries on after a failure.
        m_peer.setScript([&c](const PeerRequest &request) {
            return request.target == "/bad.txt" ? c.answer : PeerAnswer::complete("good");
        });
        LMDownloadManager manager;
        QSignalSpy downloaded(&manager, &LMDownloadManager::fileDownloaded);
        QSignalSpy finished(&manager, &LMDownloadManager::finished);
        const QUrl bad = c.closedPort ? LoopbackHttpPeer::closedPortUrl(QStringLiteral("/bad.txt"))
                                      : m_peer.url(QStringLiteral("/bad.txt"));

        manager.enqueueUrl(bad);
        manager.enqueueUrl(m_peer.url(QStringLiteral("/good.txt")));

        ASSERT_TRUE(finished.wait());
        EXPECT_FALSE(QFileInfo::exists(inDownloadFolder(QStringLiteral("bad.txt"))));
        ASSERT_EQ(downloaded.size(), 1);
        const QString good = inDownloadFolder(QStringLiteral("good.txt"));
        EXPECT_EQ(downloaded.at(0).at(0).toString(), good);
        EXPECT_EQ(readFile(good), "good");
        QFile::remove(good);
    }
}

TEST_F(LMDownloadManagerTest, AnEmptyListFinishesOnTheNextTurnOfTheEventLoop)
{
    LMDownloadManager manager;
    QSignalSpy finished(&manager, &LMDownloadManager::finished);

    manager.enqueueUrls({});

    // Nothing may be emitted from inside enqueueUrls, so a caller that connects to finished right
    // after the call still receives it.
    EXPECT_EQ(finished.size(), 0);
    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(m_peer.requests().isEmpty());
}

} // namespace
