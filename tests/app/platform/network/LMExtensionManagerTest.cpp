#include "EventLoopWait.h"
#include "LoopbackHttpPeer.h"
#include "TestFiles.h"

#include "platform/LMExtensionManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// A private home (so a private extension data folder) and temporary folder; a peer that serves the
// files given to serve() under "/extensions/3.1/". Answers queued for a name come first, in turn, and
// the last one stays: the network manager may send a request again after a dropped connection.
class LMExtensionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("home")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("tmp")));
        m_previousHome = qgetenv("HOME");
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("HOME", path(QStringLiteral("home")).toLocal8Bit());
        qputenv("TMPDIR", temporaryFolder().toLocal8Bit());
        ASSERT_TRUE(LMExtensionManager::extensionDataPath().startsWith(path(QStringLiteral("home"))));
    }
    void TearDown() override
    {
        qputenv("HOME", m_previousHome);
        qputenv("TMPDIR", m_previousTemp);
    }

    std::unique_ptr<LMExtensionManager> makeManager()
    {
        auto manager = std::make_unique<LMExtensionManager>(&m_network, nullptr);
        manager->setServerUrl(m_peer.url());
        manager->setPinnedHashes(m_pins);
        return manager;
    }

    void serve(const QString &name, const QByteArray &content)
    {
        m_served.insert(name, content);
        m_pins.insert(name, sha256(content));
    }

    QString path(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }
    QString temporaryFolder() const { return path(QStringLiteral("tmp")); }
    static QString landed(const QString &name) { return QDir(LMExtensionManager::extensionDataPath()).filePath(name); }
    QStringList temporaryFiles() const { return QDir(temporaryFolder()).entryList(QDir::Files); }
    // The application's private folder of downloads in progress.
    static QString downloadFolder()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
            .filePath(QStringLiteral("downloads"));
    }
    // What neither folder may hold once a download has ended.
    QStringList partialFiles() const
    {
        return temporaryFiles() + QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    QHash<QString, QByteArray> m_served;
    QHash<QString, QByteArray> m_pins;
    QHash<QString, QList<PeerAnswer>> m_answers;
    LoopbackHttpPeer m_peer { [this](const PeerRequest &request) {
        const QString prefix = QStringLiteral("/extensions/3.1/");
        const QString target = QString::fromUtf8(request.target);
        if (!target.startsWith(prefix))
            return PeerAnswer::complete("no such path", 404);
        const QString name = target.mid(prefix.size());
        QList<PeerAnswer> &queued = m_answers[name];
        if (queued.size() > 1)
            return queued.takeFirst();
        if (!queued.isEmpty())
            return queued.first();
        return m_served.contains(name) ? PeerAnswer::complete(m_served.value(name))
                                       : PeerAnswer::complete("no such file", 404);
    } };
    QNetworkAccessManager m_network;

private:
    QTemporaryDir m_root;
    QByteArray m_previousHome;
    QByteArray m_previousTemp;
};

TEST_F(LMExtensionManagerTest, FetchesARequiredFileOnceIntoTheFolder)
{
    serve(QStringLiteral("model.dat"), "model bytes");
    auto manager = makeManager();
    QSignalSpy finished(manager.get(), &LMExtensionManager::allDownloadsFinished);
    QSignalSpy progress(manager.get(), &LMExtensionManager::progress);

    manager->addRequiredFile(QStringLiteral("model.dat"));
    manager->addRequiredFile(QStringLiteral("model.dat"));
    EXPECT_TRUE(manager->isDownloadingRequirements());
    EXPECT_EQ(manager->queuedTotalCount(), 1);

    ASSERT_TRUE(finished.wait());
    ASSERT_EQ(m_peer.requests().size(), 1);
    EXPECT_EQ(m_peer.requests().at(0).requestLine, "GET /extensions/3.1/model.dat HTTP/1.1");
    EXPECT_EQ(readFile(landed(QStringLiteral("model.dat"))), "model bytes");
    EXPECT_EQ(manager->downloadedCount(), 1);
    EXPECT_FALSE(manager->isDownloadingRequirements());
    EXPECT_FALSE(manager->hasPendingDownloads());
    EXPECT_TRUE(partialFiles().isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toLongLong(), 11);

    // In the folder now: asking again, or retrying, fetches nothing.
    manager->addRequiredFile(QStringLiteral("model.dat"));
    manager->retryDownloads();
    EXPECT_FALSE(manager->isDownloadingRequirements());
    EXPECT_EQ(manager->queuedTotalCount(), 1);
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(LMExtensionManagerTest, AFailureDropsTheWaitingFilesUntilARetry)
{
    const QStringList names { QStringLiteral("a.dat"), QStringLiteral("b.dat"), QStringLiteral("c.dat") };
    for (const QString &name : names)
        serve(name, name.toUtf8() + " content");
    m_answers[names.first()]
        = { PeerAnswer::complete("server trouble", 500), PeerAnswer::complete(names.first().toUtf8() + " content") };
    auto manager = makeManager();
    QSignalSpy finished(manager.get(), &LMExtensionManager::allDownloadsFinished);

    for (const QString &name : names)
        manager->addRequiredFile(name);
    EXPECT_EQ(manager->queuedTotalCount(), 3);

    ASSERT_TRUE(lmtest::waitFor([&] { return !manager->isDownloadingRequirements(); }));
    EXPECT_TRUE(manager->hasPendingDownloads());
    EXPECT_EQ(manager->queuedTotalCount(), 2);
    EXPECT_EQ(manager->downloadedCount(), 0);
    EXPECT_EQ(m_peer.requests().size(), 1);
    EXPECT_TRUE(partialFiles().isEmpty());
    for (const QString &name : names)
        EXPECT_FALSE(QFileInfo::exists(landed(name))) << name.toStdString();

    manager->retryDownloads();
    EXPECT_FALSE(manager->hasPendingDownloads());
    EXPECT_TRUE(manager->isDownloadingRequirements());

    ASSERT_TRUE(finished.wait());
    for (const QString &name : names)
        EXPECT_EQ(readFile(landed(name)), name.toUtf8() + " content") << name.toStdString();
    EXPECT_EQ(manager->downloadedCount(), 3);
    EXPECT_FALSE(manager->hasPendingDownloads());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(m_peer.requests().size(), 4);
}

TEST_F(LMExtensionManagerTest, AFileThatIsNotWholeAndCheckedNeverLands)
{
    const QString name = QStringLiteral("model.dat");
    struct Case
    {
        const char *name;
        std::function<void(LMExtensionManager &)> arrange;
    };
    const Case cases[] = {
        { "server error",
            [&](LMExtensionManager &) { m_answers[name].append(PeerAnswer::complete("server trouble", 500)); } },
        { "not HTTP", [&](LMExtensionManager &) { m_answers[name].append(PeerAnswer::raw("garbage\r\n\r\n")); } },
        { "cut short",
            [&](LMExtensionManager &) {
                m_answers[name].append(PeerAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nmodel"));
            } },
        { "closed port", [](LMExtensionManager &manager) { manager.setServerUrl(LoopbackHttpPeer::closedPortUrl()); } },
        { "wrong digest",
            [&](LMExtensionManager &) { m_answers[name].append(PeerAnswer::complete("tampered model")); } },
        { "no pinned digest", [](LMExtensionManager &manager) { manager.setPinnedHashes({}); } },
        { "temporary file cannot be made",
            [&](LMExtensionManager &) {
                // A plain file as the download folder: nothing can be made inside, whoever runs the test.
                QDir(downloadFolder()).removeRecursively();
                QDir().mkpath(QFileInfo(downloadFolder()).absolutePath());
                writeFile(downloadFolder(), "a file");
            } },
        { "a folder in the way of the file", [&](LMExtensionManager &) { ASSERT_TRUE(QDir().mkpath(landed(name))); } },
    };
    serve(name, "model bytes");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = makeManager();
        c.arrange(*manager);
        QSignalSpy finished(manager.get(), &LMExtensionManager::allDownloadsFinished);

        manager->enqueueDownload(name);

        ASSERT_TRUE(lmtest::waitFor([&] { return !manager->isDownloadingRequirements(); }));
        EXPECT_TRUE(manager->hasPendingDownloads());
        EXPECT_EQ(manager->downloadedCount(), 0);
        EXPECT_EQ(manager->queuedTotalCount(), 0);
        EXPECT_EQ(finished.size(), 0);
        EXPECT_FALSE(QFileInfo(landed(name)).isFile());
        if (QFileInfo(downloadFolder()).isFile())
            QFile::remove(downloadFolder());
        EXPECT_TRUE(partialFiles().isEmpty());
        m_answers.clear();
        QDir(LMExtensionManager::extensionDataPath()).removeRecursively();
    }
}

TEST_F(LMExtensionManagerTest, TheWatchdogAbortsAStalledDownload)
{
    const QString name = QStringLiteral("model.dat");
    serve(name, "model bytes");
    m_answers[name].append(PeerAnswer::headersThenSilence(11, "model"));
    auto manager = makeManager();
    manager->setWatchdogInterval(50);
    QSignalSpy downloadedChanges(manager.get(), &LMExtensionManager::downloadedCountChanged);

    manager->addRequiredFile(name);

    ASSERT_TRUE(lmtest::waitFor([&] { return !manager->isDownloadingRequirements(); }));
    EXPECT_TRUE(manager->hasPendingDownloads());
    EXPECT_EQ(manager->downloadedCount(), 0);
    EXPECT_EQ(manager->queuedTotalCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(landed(name)));
    EXPECT_TRUE(partialFiles().isEmpty());

    // Idle, the watchdog keeps resetting the counters.
    const qsizetype changesSoFar = downloadedChanges.size();
    ASSERT_TRUE(downloadedChanges.wait());
    EXPECT_GT(downloadedChanges.size(), changesSoFar);
    EXPECT_EQ(manager->queuedTotalCount(), 0);
}

TEST_F(LMExtensionManagerTest, ARunningDownloadIsKeptInAFolderOfTheUsersOwn)
{
    const QString name = QStringLiteral("model.dat");
    serve(name, "model bytes");
    m_answers[name].append(PeerAnswer::headersThenSilence(11, "model"));
    auto manager = makeManager();

    manager->addRequiredFile(name);

    // Its bytes go to a file of the private folder, not of the shared temporary folder.
    ASSERT_TRUE(lmtest::waitFor([&] { return m_peer.requests().size() == 1; }));
    EXPECT_EQ(QDir(downloadFolder()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QFile::permissions(downloadFolder()) & QFile::Permissions(0x7077),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(temporaryFiles().isEmpty());
    manager->abort();
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(LMExtensionManagerTest, ASecondDownloadOfARunningNameReplacesTheFileAndCounts)
{
    const QString name = QStringLiteral("model.dat");
    serve(name, "fresh model");
    auto manager = makeManager();
    writeFile(landed(name), "stale model");
    QSignalSpy finished(manager.get(), &LMExtensionManager::allDownloadsFinished);

    manager->enqueueDownload(name);
    manager->enqueueDownload(name);
    EXPECT_EQ(manager->queuedTotalCount(), 2);

    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(manager->downloadedCount(), 2);
    EXPECT_EQ(m_peer.requests().size(), 2);
    EXPECT_EQ(readFile(landed(name)), "fresh model");
    EXPECT_FALSE(manager->hasPendingDownloads());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(LMExtensionManagerTest, RefusesNamesThatAreNotPlainFileNames)
{
    const QString names[] = {
        QStringLiteral("../x"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral("a/b"),
        QStringLiteral("a\\b"),
        QStringLiteral("/etc/passwd"),
        QString(),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
    };
    auto manager = makeManager();
    QSignalSpy queuedChanges(manager.get(), &LMExtensionManager::queuedTotalCountChanged);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        manager->addRequiredFile(name);
        manager->enqueueDownload(name);
        manager->retryDownloads();
        EXPECT_FALSE(manager->isDownloadingRequirements());
        EXPECT_FALSE(manager->hasPendingDownloads());
        EXPECT_EQ(manager->queuedTotalCount(), 0);
    }
    EXPECT_EQ(queuedChanges.size(), 0);
    EXPECT_TRUE(m_peer.requests().isEmpty());
}

} // namespace
