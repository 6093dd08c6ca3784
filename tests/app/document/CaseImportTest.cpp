// The import of a zipped case from an address, from a loopback HTTP server: the whole road into the
// gallery, refused addresses, the idle time-out and the user's cancel, and archives that must leave the
// user's files untouched.

#include "ArchiveImportTestSupport.h"
#include "FileTestSupport.h"
#include "LifecycleTestSupport.h"
#include "LoopbackHttpPeer.h"
#include "ZipTestSupport.h"

#include "CloudFutureTestSupport.h"
#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "document/LMCaseImportController.h"
#include "models/CaseGalleryModel.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>

namespace {

using testfiles::readFile;
using testfiles::writeFile;

using namespace lifecycletest;

// Compared word for word with the importer's message, including the two blanks after the first
// sentence.
const QString timedOut = QStringLiteral("The request timed out.  Please check your internet connection and try again.");

// Every signal of the import controller, in order, with its text argument.
class ImportEvents
{
public:
    explicit ImportEvents(LMCaseImportController *controller)
    {
        using C = LMCaseImportController;
        QObject::connect(
            controller, &C::aboutToImportCase, &m_receiver, [this] { events.append("aboutToImportCase"); });
        QObject::connect(controller, &C::caseImportProgress, &m_receiver, [this] { events.append("progress"); });
        QObject::connect(controller, &C::caseImportCanceled, &m_receiver, [this] { events.append("canceled"); });
        QObject::connect(controller, &C::caseImportComplete, &m_receiver,
            [this](const QString &caseId) { events.append("complete:" + caseId); });
        QObject::connect(controller, &C::caseImportFailed, &m_receiver,
            [this](const QString &message) { events.append("failed:" + message); });
    }
    // Without the progress reports, which depend on how the bytes arrive.
    QStringList outcome() const { return QStringList(events).filter(QRegularExpression("^(?!progress$)")); }
    // A cancel does not count as an end, because a download that times out reports "canceled"
    // first and "failed" after it. Stopping at the cancel would miss the second signal.
    bool ended() const
    {
        return std::any_of(events.begin(), events.end(),
            [](const QString &e) { return e.startsWith("complete:") || e.startsWith("failed:"); });
    }
    // Public so that a test can clear it between two imports and check each outcome alone.
    QStringList events;

private:
    // The context object of the connections. Members are destroyed in reverse order, so it goes
    // before the list and takes the connections with it. Without it the importer, which outlives
    // each recorder, would call into a recorder that is gone.
    QObject m_receiver;
};

// Adds the importer under test and helpers that build archives in memory. A test serves the bytes
// from a loopback peer and compares the recorded signals, the gallery and the work folders
// afterwards.
class CaseImportTest : public ArchiveImportTest
{
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // The document controller's own, which follows the signed-in user's gallery.
        importer = controller()->caseImportController();
        ASSERT_TRUE(importer);
    }

    // A zipped case folder (named by its braced id); the id.
    QString makeCaseArchive(const QString &firstName, QByteArray *archive)
    {
        // The folder is deleted on return, so the archive is handed back as bytes and not as a
        // path.
        QTemporaryDir folder;
        const QUuid uuid = QUuid::createUuid();
        const QString id = uuid.toString(QUuid::WithBraces);
        {
            // The inner block drops this reference to the case before its folder is packed. The
            // save is awaited inside it, so the archive holds a completely written case.
            auto caseFile = std::make_shared<LMCaseFile>(uuid);
            caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder.filePath(id) + '/'));
            caseFile->setFirstName(firstName);
            caseFile->setLastName(QStringLiteral("Imported"));
            EXPECT_TRUE(cloudtest::waitFor(caseFile->save(true)));
        }
        const QString zip = folder.filePath(QStringLiteral("case.zip"));
        // The id is passed as the name of the top folder, which is where the importer finds the
        // case's identity. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_TRUE(ZipTest::writeFolder(zip, folder.filePath(id), id));
        *archive = readFile(zip);
        return id;
    }

    // Packs exactly the given entries, so that names and file modes can be chosen that an ordinary
    // folder would not produce.
    static QByteArray zipOf(const QList<ZipTest::Entry> &entries)
    {
        QTemporaryDir folder;
        const QString zip = folder.filePath(QStringLiteral("a.zip"));
        EXPECT_TRUE(ZipTest::write(zip, entries));
        return readFile(zip);
    }

    void importAndWait(const QUrl &url, ImportEvents &events)
    {
        importer->importCase(url);
        // An import can stop without a "complete" or "failed" signal, as it does when signed out
        // or cancelled, so the end of importing has to satisfy this wait as well.
        QTRY_VERIFY_WITH_TIMEOUT(events.ended() || !importer->isImporting(), 30000);
        // The outcome signal may arrive while the importer is still finishing, and checks on the
        // work folders or a next import need it to be idle.
        QTRY_VERIFY_WITH_TIMEOUT(!importer->isImporting(), 30000);
    }

    // Belongs to the document controller; the fixture only borrows it.
    LMCaseImportController *importer = nullptr;
};

TEST_F(CaseImportTest, ACaseFromAnAddressLandsInTheGallery)
{
    QByteArray archive;
    const QString id = makeCaseArchive(QStringLiteral("Grace"), &archive);
    LoopbackHttpPeer peer([&](const PeerRequest &) { return PeerAnswer::complete(archive); });
    ImportEvents events(importer);

    // A path that ends in "/" names no file: the download is kept under a name of its own.
    importAndWait(peer.url(QStringLiteral("/cases/")), events);

    // The whole outcome is compared, so a second completion or a stray failure would show.
    // Progress is checked apart, since the number of reports is not fixed.
    EXPECT_EQ(events.outcome(), QStringList({ "aboutToImportCase", "complete:" + id }));
    EXPECT_TRUE(events.events.contains("progress"));
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->firstName(), QStringLiteral("Grace"));
    EXPECT_TRUE(QFileInfo(caseFolder(id)).isDir());
    EXPECT_TRUE(workFolders().isEmpty());

    // Signed out, without a gallery, the archive is still fetched and unpacked, and nothing is installed.
    QByteArray other;
    // A case with an id of its own: the first one is installed already, so its folder would say
    // nothing about the second import.
    const QString otherId = makeCaseArchive(QStringLiteral("Other"), &other);
    peer.setScript([&](const PeerRequest &) { return PeerAnswer::complete(other); });
    controller()->setSessionActive(false);
    // The recorder is reused, so the first import's "complete" must go before the next one is
    // judged.
    events.events.clear();
    importAndWait(peer.url(QStringLiteral("/other.zip")), events);
    // The import starts and then ends without a result signal, because nothing failed and nothing
    // was installed.
    EXPECT_EQ(events.outcome(), QStringList({ "aboutToImportCase" }));
    EXPECT_FALSE(QFileInfo::exists(caseFolder(otherId)));
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(CaseImportTest, OnlyHttpsOrThisMachineIsAsked)
{
    // The body is deliberately no archive. An address that is fetched therefore ends with "holds
    // no case", which tells it apart from one that was refused.
    LoopbackHttpPeer peer([](const PeerRequest &) { return PeerAnswer::complete("not a zip"); });
    const QString refused = QStringLiteral("Cases can only be imported from secure (https) addresses.");
    const QList<std::pair<QUrl, QString>> cases {
        { QUrl(QStringLiteral("http://example.com/case.zip")), refused },
        { QUrl(QStringLiteral("http://10.0.0.1:%1/case.zip").arg(peer.url().port())), refused },
        { QUrl(QStringLiteral("ftp://127.0.0.1/case.zip")), refused },
        { QUrl(QStringLiteral("file:///etc/passwd")), refused },
        { QUrl(QStringLiteral("case.zip")), refused },
        // Loopback over plain http is fetched (it holds no case here).
        { peer.url(QStringLiteral("/case.zip")), QStringLiteral("The downloaded file holds no case.") },
        { QUrl(QStringLiteral("http://localhost:%1/case.zip").arg(peer.url().port())),
            QStringLiteral("The downloaded file holds no case.") },
    };
    for (const auto &[url, message] : cases) {
        SCOPED_TRACE(url.toString().toStdString());
        ImportEvents events(importer);
        importAndWait(url, events);
        EXPECT_EQ(events.outcome().last(), "failed:" + message);
        // A refused address must fail before the import is announced, while a fetched one is
        // announced and then fails on its content.
        EXPECT_EQ(events.outcome().contains("aboutToImportCase"), message != refused);
    }
    // The peer sees one request for its own address and one for localhost, and none from the
    // refused ones.
    EXPECT_EQ(peer.requests().size(), 2);
}

TEST_F(CaseImportTest, AStalledDownloadTimesOutAndACancelIsReportedAsACancel)
{
    // The headers promise 100000 bytes but two arrive, so the download stalls in the middle and
    // does not fail for want of an answer.
    LoopbackHttpPeer peer([](const PeerRequest &) { return PeerAnswer::headersThenSilence(100000, "PK"); });
    importer->setIdleTimeout(200);
    ImportEvents events(importer);
    importAndWait(peer.url(QStringLiteral("/slow.zip")), events);
    // The time-out stops the download through a cancel, which is why "canceled" comes before the
    // message.
    EXPECT_EQ(events.outcome(), QStringList({ "aboutToImportCase", "canceled", "failed:" + timedOut }));

    // The user's cancel; a second import meanwhile is refused and leaves the first running.
    importer->setIdleTimeout(LMCaseImportController::idleTimeoutMs);
    peer.setScript([](const PeerRequest &) { return PeerAnswer::hold(); });
    events.events.clear();
    importer->importCase(peer.url(QStringLiteral("/held.zip")));
    // The peer counts from its creation: the stalled download was request 1 and this one is
    // request 2. Waiting for it makes sure that the cancel meets a request that is under way.
    ASSERT_TRUE(peer.waitForRequests(2));
    importer->importCase(peer.url(QStringLiteral("/second.zip")));
    EXPECT_TRUE(importer->isImporting());
    importer->cancelDownload();
    QTRY_VERIFY_WITH_TIMEOUT(!importer->isImporting(), 30000);
    // Lets signals that are still queued arrive, so that a late "failed" after the cancel would be
    // recorded.
    QCoreApplication::processEvents();
    // The refusal of the second import reports a failure without a new announcement. The user's
    // cancel then ends with "canceled" alone, unlike the time-out above.
    EXPECT_EQ(events.outcome(),
        QStringList({ "aboutToImportCase",
            "failed:A case is being imported already. Please wait until it has finished.", "canceled" }));
    // Still 2, so /second.zip was turned down before anything was sent.
    EXPECT_EQ(peer.requests().size(), 2);
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(CaseImportTest, HostileOrBrokenArchivesLeaveTheUsersFilesUntouched)
{
    const QString userCase = makeCaseHere(QStringLiteral("Patient"));
    const QString sampleCase = makeSampleCase(QStringLiteral("Old"), QStringLiteral("Sample"));
    // A file the importer knows nothing of. It survives only if the sample's folder is kept or put
    // back whole, which checking the case information alone would not show.
    ASSERT_TRUE(writeFile(caseFolder(sampleCase) + QStringLiteral("/mine.txt"), "the user's change"));
    // One level above the gallery: from a case folder inside the gallery, "/../../escaped.txt"
    // leads exactly here.
    const QString outside = QFileInfo(galleryRoot()).absolutePath() + QStringLiteral("/escaped.txt");
    // A file left by an earlier run would make the later check for its absence fail wrongly.
    QFile::remove(outside);
    QByteArray good;
    const QString goodId = makeCaseArchive(QStringLiteral("Good"), &good);
    // The bytes are kept for comparison because a folder listing need not show that a file's
    // content was changed.
    const QByteArray userInfo = readFile(caseFolder(userCase) + QStringLiteral("/caseInfo.dat"));
    const QString noCase = QStringLiteral("The downloaded file holds no case.");

    struct Case
    {
        const char *name;
        PeerAnswer answer;
        QString expected;
    };
    // The cases reach different depths. Bad entry names, links and folder names leave no case to
    // import, and the user's own id is refused because the case exists. An archive with the
    // sample's id gets as far as being read, so there the failure must also leave the sample as it
    // was.
    const QList<Case> cases {
        { "zip-slip", PeerAnswer::complete(zipOf({ { goodId + "/" }, { goodId + "/../../escaped.txt", "x" } })),
            noCase },
        { "absolute name", PeerAnswer::complete(zipOf({ { goodId + "/" }, { outside, "x" } })), noCase },
        { "symbolic link entry",
            PeerAnswer::complete(zipOf({ { goodId + "/" }, { goodId + "/link", galleryRoot().toUtf8(), 0120777 } })),
            noCase },
        { "symbolically linked top folder",
            PeerAnswer::complete(zipOf({ { goodId, caseFolder(userCase).toUtf8(), 0120777 } })), noCase },
        { "junk folder name", PeerAnswer::complete(zipOf({ { QStringLiteral("case/") } })), noCase },
        { "the id of the user's own case",
            PeerAnswer::complete(zipOf({ { userCase + "/" }, { userCase + "/caseInfo.dat", "x" } })),
            QStringLiteral("This case is in your gallery already; it was left as it is.") },
        { "unreadable case information over a sample",
            PeerAnswer::complete(zipOf({ { sampleCase + "/" }, { sampleCase + "/caseInfo.dat", "{ not json" } })),
            QStringLiteral("The downloaded case could not be read.") },
        { "case information of a newer version (the read throws)",
            PeerAnswer::complete(zipOf({ { sampleCase + "/" },
                { sampleCase + "/caseInfo.dat",
                    QByteArray::fromHex("a0b0c0d0000003e700000020") + QByteArray(32, '\0') } })),
            QStringLiteral("The downloaded case could not be read.") },
        { "a server error", PeerAnswer::complete("gone", 404),
            QStringLiteral("Error downloading case data.  Please check your internet connection and try again.") },
    };
    // Saves from the set-up must be over before the listing is taken, or their late files would
    // look like damage done by an import.
    settle();
    const QStringList before = caseFolderListing();
    const int rows = controller()->galleryModel()->rowCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer and recorder for each case keep its answer and signals apart. The gallery is
        // shared, so damage from one case would also show in those after it.
        LoopbackHttpPeer peer([&](const PeerRequest &) { return c.answer; });
        ImportEvents events(importer);
        importAndWait(peer.url(QStringLiteral("/case.zip")), events);
        EXPECT_EQ(events.outcome(), QStringList({ "aboutToImportCase", "failed:" + c.expected }));
        EXPECT_EQ(caseFolderListing(), before);
        EXPECT_EQ(readFile(caseFolder(userCase) + QStringLiteral("/caseInfo.dat")), userInfo);
        EXPECT_EQ(readFile(caseFolder(sampleCase) + QStringLiteral("/mine.txt")), QByteArray("the user's change"));
        EXPECT_EQ(controller()->galleryModel()->rowCount(), rows);
        EXPECT_FALSE(QFile::exists(outside));
        EXPECT_TRUE(workFolders().isEmpty());
    }

    // A gallery on another volume than the work folders: the move fails (EXDEV).
    struct stat shm;
    struct stat data;
    // The work folders lie below this location, so its device number stands for theirs.
    const QString work = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // On a single volume the move would succeed and the failure could not be provoked, so the rest
    // is skipped and not reported as passed.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(work).constData(), &data) != 0
        || shm.st_dev == data.st_dev)
        GTEST_SKIP() << "no second volume at /dev/shm";
    QTemporaryDir otherVolume(QStringLiteral("/dev/shm/lumora-gallery-XXXXXX"));
    ASSERT_TRUE(otherVolume.isValid());
    const QString previous = CaseGalleryModel::rootPath();
    // The root path is static and shared by the whole process, so the previous value is kept and
    // put back as soon as the import has ended, ahead of the checks.
    CaseGalleryModel::setRootPath(otherVolume.path());
    // This archive holds a properly saved case, so the move between volumes is the only step left
    // that can fail.
    LoopbackHttpPeer peer([&](const PeerRequest &) { return PeerAnswer::complete(good); });
    ImportEvents events(importer);
    importAndWait(peer.url(QStringLiteral("/case.zip")), events);
    CaseGalleryModel::setRootPath(previous);
    EXPECT_EQ(events.outcome(), QStringList({ "aboutToImportCase", "failed:Error writing case data" }));
    // A failed move must leave no half-copied case folder in the gallery, and the next check asks
    // the same of the work folders.
    EXPECT_TRUE(ZipTest::listing(otherVolume.path()).isEmpty());
    EXPECT_TRUE(workFolders().isEmpty());
}

} // namespace
