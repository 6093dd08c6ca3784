/*
 * Drives jobs of LMLocalCaseUploader from the load of a local case to the caseUploadFinished
 * signal, against a cloud whose documents, replies, delays and failures are set through
 * lmcloud::TestApi. A test makes the case files first, then opens the gallery, then plans the
 * cloud's behaviour, and only then starts a job. Results are read from the signal, the log, the
 * cloud's documents and change records, the upload marker and the armed retry timer. The marker
 * links one job to the next: while it exists a job succeeds without comparing files, so tests
 * remove it to force a new comparison. The last parts cover interrupted jobs, a second device that
 * pulls the uploaded case, and a case already deleted in the cloud.
 */
#include "EventLoopWait.h"
#include "UploadJobTestSupport.h"

#include "case/FaceData.h"
#include "case/LMCaseMetadata.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/firebase/functions/Functions.h"

#include <QDirIterator>
#include <QPromise>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

using namespace uploadtest;
using firebase::firestore::FieldValue;

namespace {

// Path relative to the case folder. The capitals matter: one manifest row seeds the lower-case
// form and expects the file to count as missing.
const QString kRetracted = QStringLiteral("requiredImages/RequiredRetracted.jpg");
// Several transfer chunks: held transfers stop after the first.
const QByteArray kLargeFile(200 * 1024, 'r');

// Adds to the fixture what table tests need: a reset between rows, a job that can be disturbed
// while it runs, and seeded change records.
class UploadJobTest : public UploadJobFixture
{
protected:
    // A fresh case id, scene list and uploader for the next case of a table.
    void startCase()
    {
        // The uploader works on the gallery, so it goes first. Nothing may use either pointer
        // until openGallery() has been called for the new case.
        uploader.reset();
        gallery.reset();
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        // Rows address scenes by index from 0; ids left from the previous row would point at
        // scenes of another case.
        sceneIds.clear();
    }

    // Runs a job; during, when given, acts while the job runs.
    std::optional<bool> runJobWith(const std::function<void()> &during)
    {
        // The spy exists before the job starts, so even an end signalled from within startJob() is
        // counted.
        QSignalSpy finished(uploader.get(), &LMLocalCaseUploader::caseUploadFinished);
        uploader->startJob(caseId);
        // Runs on the test's own thread after startJob() has returned. An action that needs a
        // certain step must wait for that step itself.
        if (during)
            during();
        // An empty result means the job did not end within 60 s, which callers can tell apart from
        // a job that ended with false.
        if (!lmtest::waitFor([&] { return !finished.isEmpty(); }, 60000))
            return std::nullopt;
        // A job may report its end only once, also when it was timed out or cancelled on the way.
        EXPECT_EQ(finished.count(), 1);
        // Argument 0 of the signal is the case id, argument 1 the success flag.
        return finished.at(0).at(1).toBool();
    }

    // Gives the cloud an owner, a case document and a change log for the current case before any
    // job has run. The records are numbered in the order given, so of two records for one path the
    // later in the list is the latest. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void seedCaseWithRecords(const std::vector<std::pair<std::string, std::string>> &records) const
    {
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
        // change_seq has to agree with the highest record number written below: an upload followed
        // by a delete gives records 1 and 2 and a change_seq of 2.
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(),
                      { { "owner_uid", FieldValue::String(uid) },
                          { "change_seq", FieldValue::Integer(int64_t(records.size())) } }),
            0);
        // Raised before use, so the first record gets number 1, not 0. The same number makes the
        // document id and the seq field.
        int64_t seq = 0;
        for (const auto &[operation, path] : records) {
            ++seq;
            ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(),
                          caseDocumentPath() + "/changes/" + CaseChangeLog::documentId(seq).toStdString(),
                          { { "operation", FieldValue::String(operation) }, { "path", FieldValue::String(path) },
                              { "timestamp", FieldValue::Timestamp(firebase::Timestamp::Now()) },
                              { "seq", FieldValue::Integer(seq) } }),
                0);
        }
    }

    // Set by a row's arrange step and read by its check, so that records the row seeded itself are
    // not taken for records the job wrote.
    int m_recordsBefore = 0;

    std::string sceneDocumentPath(const QUuid &sceneId) const
    {
        return caseDocumentPath() + "/scenes/" + sceneId.toString(QUuid::WithBraces).toStdString();
    }

    // Matches a fragment of a line in the lmx category, which lets tables leave out the case id
    // that differs on each run.
    static bool logged(const LogRecorder &log, const QString &part)
    {
        return log.countContaining(QStringLiteral("lmx"), part) > 0;
    }
};

// Every file below the folder, relative, with its bytes.
std::map<QString, QByteArray> filesIn(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Relative keys have the same form as the paths from listLocalFiles(), so folders in
        // different places can be compared.
        files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

// Each row sets up one state of case and cloud, runs one observed job, and judges it by its
// result, by lines that must or must not appear in the log, and by an optional check.
TEST_F(UploadJobTest, StepsFromTheLoadToTheHandOverToTheDrain)
{
    struct Case
    {
        const char *name;
        bool withPhoto;
        int scenes;
        std::function<void()> arrange; // after the case and the gallery are made
        std::function<void()> during; // while the job under test runs
        bool success;
        QStringList logged;
        QStringList notLogged;
        std::function<void()> check;
    };
    // Brings the case to the cloud completely, then removes the marker. The job under test would
    // otherwise succeed at the marker and never reach the steps the row is about.
    const auto earlierJob = [this]() {
        ASSERT_EQ(runJob(), std::optional<bool>(true));
        removeMarker();
    };
    // The expected number is copied because the returned function runs long after this call.
    // m_recordsBefore is read through this at check time, when arrange has already set it.
    const auto newRecordsOfRetracted = [this](int expected) {
        return [this, expected]() { EXPECT_EQ(recordsOf(kRetracted) - m_recordsBefore, expected); };
    };
    // Builds a row with one local file and a seeded change log. Expecting 0 new records means the
    // manifest already covers the file; 1 means the job uploaded it again.
    const auto manifestCase
        = [&](const char *name, std::vector<std::pair<std::string, std::string>> records, int newRecords) {
              return Case { name, false, 0,
                  [this, records]() {
                      writeCaseFile(kRetracted, "retracted");
                      seedCaseWithRecords(records);
                      // Counted after seeding. For the row with an upload and a delete, only a
                      // record added by the job itself can make the difference 1.
                      m_recordsBefore = recordsOf(kRetracted);
                  },
                  {}, true, { "local files missing in the cloud" }, {}, newRecordsOfRetracted(newRecords) };
          };
    // The functions read caseId, sceneIds and uploader when they run, not when the table is built,
    // so they act on the case that startCase() and makeLocalCase() made for their row.
    const std::vector<Case> cases = {
        { "document and face data present: straight to the manifest, nothing written", true, 0,
            [&]() {
                // The earlier job uses up this reply and stores the face data, so the job under
                // test has no reason to detect again.
                lmcloud::TestApi::queueFunctionReply(defaultApp.get(), kLandmarkFunction, { faceReply(), 0, {} });
                earlierJob();
                EXPECT_TRUE(localCaseInfo().contains(QStringLiteral("frontalFaceData")));
            },
            {}, true, { "local files missing in the cloud" },
            { "detecting face landmarks", "creating case document", "updating case metadata" }, {} },
        { "no face found: the result is stored and the document written", true, 0,
            [this]() {
                // With the document already present, the job has to update it; the row therefore
                // forbids the line about creating one.
                ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
                ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(),
                              { { "owner_uid", FieldValue::String(uid) }, { "firstName", FieldValue::String("Ada") } }),
                    0);
            },
            {}, true, { "hasFace= false", "updating case metadata for" }, { "creating case document" },
            [this]() { EXPECT_TRUE(localCaseInfo().contains(QStringLiteral("frontalFaceData"))); } },
        { "landmarks keep the earlier modification date", true, 0,
            [this]() {
                lmcloud::TestApi::queueFunctionReply(defaultApp.get(), kLandmarkFunction, { faceReply(), 0, {} });
            },
            {}, true, { "hasFace= true", "creating case document for" }, {},
            [this]() {
                const QJsonObject info = localCaseInfo();
                EXPECT_TRUE(info.contains(QStringLiteral("frontalFaceData")));
                // Storing the landmarks rewrites the case info, but that must not look like an
                // edit by the user: the date stays the one the case was made with.
                EXPECT_EQ(info.value(QStringLiteral("lastModifiedDate")).toString(), kLastModified);
            } },
        { "a landmark result after the watchdog is ignored", true, 0, [this]() { holdLandmarks(faceReply()); },
            [this]() {
                // The late result proves something only if the job was really waiting for
                // landmarks when the step timed out.
                ASSERT_TRUE(lmtest::waitFor(
                    [&] { return uploader->currentJob() && uploader->currentJob()->landmarksPending; }, 60000));
                // Calls the watchdog's handler directly instead of waiting for its interval. The
                // job goes on without face data and still ends in success.
                uploader->onStepTimeout();
                FaceData late;
                late.setHasFace(true);
                late.setFaceRect(QRectF(10, 10, 100, 100));
                // Delivers by hand an answer that does contain a face. If it were accepted,
                // frontalFaceData would appear in the case info and the check would fail.
                uploader->onLandmarksReady(0, true, late);
            },
            true, { "landmark detection timed out for" }, { "landmarks ready for" },
            [this]() { EXPECT_FALSE(localCaseInfo().contains(QStringLiteral("frontalFaceData"))); } },
        { "marker present: success without reading the manifest", false, 0,
            [this]() {
                ASSERT_EQ(runJob(), std::optional<bool>(true));
                ASSERT_TRUE(hasMarker());
                // A trap: a job that read the manifest would run into this failure and log it. It
                // is tied to this case's path, so although it stays unused it cannot hit a later
                // row.
                lmcloud::TestApi::failNext(
                    defaultApp.get(), lmcloud::Op::RunQuery, caseDocumentPath() + "/changes", 14);
            },
            {}, true, {}, { "local files missing in the cloud", "failed to read cloud manifest" }, {} },
        manifestCase(
            "a manifest path with leading separators matches", { { "upload", "//" + kRetracted.toStdString() } }, 0),
        manifestCase(
            "a path in other letter case is queued again", { { "upload", kRetracted.toLower().toStdString() } }, 1),
        manifestCase("a path whose latest record is a delete is queued again",
            { { "upload", kRetracted.toStdString() }, { "delete", kRetracted.toStdString() } }, 1),
        { "no case folder left: the drain follows at once and the case is whole", false, 0,
            [this]() { lmcloud::TestApi::holdAcks(defaultApp.get(), true); },
            [this]() {
                // Held acknowledgements keep the job at this step, so the folder disappears at a
                // known point: after the load, before anything else reads the files.
                ASSERT_TRUE(waitForStep(LMLocalCaseUploader::WriteCaseDocument));
                ASSERT_TRUE(QDir(caseFolder()).removeRecursively());
                lmcloud::TestApi::holdAcks(defaultApp.get(), false);
            },
            true, { "Cloud reconcile: 0 of 0 local files missing" },
            { "generating frontal thumbnail", "pushing scene" }, [this]() { EXPECT_TRUE(hasMarker()); } },
        { "an existing scene document is not pushed", false, 2,
            [this]() {
                ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
                // A hash no real scene would produce. If it is still there afterwards, the job
                // left the document alone; the second scene has no document and accounts for the
                // logged push.
                ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), sceneDocumentPath(sceneIds.at(0)),
                              { { "content_hash", FieldValue::String("held by the cloud") } }),
                    0);
            },
            {}, true, { "pushing scene" }, {},
            [this]() {
                EXPECT_EQ(readDocument(sceneDocumentPath(sceneIds.at(0))).GetData().at("content_hash").string_value(),
                    "held by the cloud");
                EXPECT_TRUE(readDocument(sceneDocumentPath(sceneIds.at(1))).exists());
            } },
        { "a failing scene probe fails the preparation", false, 1,
            [this]() {
                // Fails the question whether the scene exists, not the push. Not knowing is
                // treated as a failure, so the job ends with no marker and the first back-off of
                // 30 s.
                lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::Get, sceneDocumentPath(sceneIds.at(0)), 14);
            },
            {}, false, { "scene probe failed for", "thumbnail or scene preparation failed for" }, {},
            [this]() {
                EXPECT_FALSE(hasMarker());
                EXPECT_EQ(uploader->armedRetryInterval(), LMLocalCaseUploader::backoffDelay(0));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        makeLocalCase(c.withPhoto, c.scenes);
        openGallery();
        if (c.arrange)
            c.arrange();
        // Starts after arrange, so lines of an earlier job are not recorded. In the first row that
        // job creates the document, which the job under test must not do.
        LogRecorder log;
        const std::optional<bool> success = runJobWith(c.during);
        // A job that never ended stops the whole table here, before the empty result is read.
        ASSERT_TRUE(success.has_value());
        EXPECT_EQ(*success, c.success);
        for (const QString &line : c.logged)
            EXPECT_TRUE(logged(log, line)) << line.toStdString();
        for (const QString &line : c.notLogged)
            EXPECT_FALSE(logged(log, line)) << line.toStdString();
        if (c.check)
            c.check();
        // Held landmark replies must not reach into the next row. Rows that held none pass through
        // here as well.
        releaseLandmarks();
    }
}

// Checks how the future of a load turns into the job's load code: an exception becomes an ordinary
// failed load, while a cancelled load gives no code at all.
TEST_F(UploadJobTest, LoadOutcomesBecomeLoadCodes)
{
    struct Case
    {
        const char *name;
        std::function<void(QPromise<bool> &)> settle;
        std::optional<int> code; // none: the code's future is cancelled
    };
    const std::vector<Case> cases = {
        { "loaded", [](QPromise<bool> &p) { p.addResult(true); }, LMLocalCaseUploader::Loaded },
        { "not loaded", [](QPromise<bool> &p) { p.addResult(false); }, LMLocalCaseUploader::LoadFailed },
        { "an exception is a failed load",
            [](QPromise<bool> &p) { p.setException(std::make_exception_ptr(std::runtime_error("corrupt"))); },
            LMLocalCaseUploader::LoadFailed },
        { "cancelled", [](QPromise<bool> &p) { p.future().cancel(); }, std::nullopt },
    };
    // Declared outside the loop so that it outlives the futures that use it as their context.
    QObject context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPromise<bool> load;
        load.start();
        // Taken while the load is still open, so the code has to follow the later outcome instead
        // of reading one that is already there.
        const QFuture<int> code = LMLocalCaseUploader::loadCode(load.future(), &context);
        c.settle(load);
        // A future counts as finished only after finish(), also when it holds an exception or was
        // cancelled.
        load.finish();
        ASSERT_TRUE(lmtest::waitFor([&] { return code.isFinished(); }, 10000));
        if (c.code) {
            // Only this branch may read the code: a cancelled future holds no result to read.
            ASSERT_EQ(code.resultCount(), 1);
            EXPECT_EQ(code.result(), *c.code);
        } else {
            EXPECT_TRUE(code.isCanceled());
        }
    }
}

// An unreadable case is the case's own fault, so the failure is counted against it and it gets a
// retry time. Problems with the cloud pause the uploader as a whole and leave that time unset.
TEST_F(UploadJobTest, ACaseThatCannotBeReadBacksOffInsteadOfPausing)
{
    makeLocalCase(false, 0);
    // Replaces the valid file made one line above, and has to be in place before the gallery
    // opens.
    writeCaseFile(QStringLiteral("caseInfo.dat"), "not a case");
    openGallery();
    LogRecorder log;
    EXPECT_EQ(runJob(), std::optional<bool>(false));
    EXPECT_TRUE(logged(log, QStringLiteral("Cloud reconcile: failed to load case")));
    EXPECT_EQ(uploader->armedRetryInterval(), LMLocalCaseUploader::backoffDelay(0));
    EXPECT_TRUE(uploader->nextRetryTime(caseId).isValid());
}

// The armed interval is the same 30 s as for a failing case, so it cannot tell a pause from a
// failure; the missing retry time of the case does.
TEST_F(UploadJobTest, AFileThatFailsEveryTryLeavesNoMarkerAndPauses)
{
    makeLocalCase(false, 0);
    writeCaseFile(kRetracted, "retracted");
    openGallery();
    // The first try and its three repeats.
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::ObjectPutBegin, storagePath(kRetracted), 7, 4);
    LogRecorder log;
    EXPECT_EQ(runJob(), std::optional<bool>(false));
    EXPECT_TRUE(logged(log, QStringLiteral("stalled: true")));
    EXPECT_FALSE(hasMarker());
    EXPECT_EQ(uploader->armedRetryInterval(), LMLocalCaseUploader::backoffDelay(0));
    // A pause is the whole uploader's: the case keeps no failure of its own.
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());
}

// Here the probe succeeds and the commit of the scene fails, so the shortfall shows only when the
// job checks at its end whether all is synced.
TEST_F(UploadJobTest, ASceneStillOwedAfterTheAcknowledgementLeavesNoMarker)
{
    makeLocalCase(false, 1);
    openGallery();
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxCommit, sceneDocumentPath(sceneIds.at(0)), 14);
    LogRecorder log;
    EXPECT_EQ(runJob(), std::optional<bool>(false));
    EXPECT_TRUE(logged(log, QStringLiteral("not fully synced")));
    EXPECT_FALSE(hasMarker());
    EXPECT_EQ(uploader->armedRetryInterval(), LMLocalCaseUploader::backoffDelay(0));

    // The next job finds the scene missing and pushes it; only then is the case whole.
    removeMarker();
    EXPECT_EQ(runJob(), std::optional<bool>(true));
    EXPECT_TRUE(readDocument(sceneDocumentPath(sceneIds.at(0))).exists());
    EXPECT_TRUE(hasMarker());
}

// Each row stops a job that cannot advance because its transfers are held. None of the endings
// counts as a failure of the case, and only the missing progress arms a retry.
TEST_F(UploadJobTest, EndingsWhileWaitingForUploads)
{
    struct Case
    {
        const char *name;
        std::function<void()> act; // once the job waits for its held uploads
        std::optional<int> retryInterval; // none: no retry armed
        QString logged;
    };
    const std::vector<Case> cases = {
        { "no transfer event within the upload watchdog",
            [this]() {
                // Shortens the watchdog and the retry alike: the first pause of 30000 ms becomes
                // 30 ms, which is why the expected value is divided by 1000. A timer already
                // running keeps its old interval.
                uploader->setTimeScale(1000);
                // A transfer event re-arms the watchdog, now on the scaled interval.
                uploader->onTransferActivity();
            },
            LMLocalCaseUploader::backoffDelay(0) / 1000, "no upload progress for" },
        { "the case is deleted", [this]() { uploader->caseRemoved(caseId); }, std::nullopt, "deleted while syncing" },
        { "the network is lost",
            []() { static_cast<LMLinuxPlatform *>(LMPlatform::instance())->setNetworkReachable(false); }, std::nullopt,
            "network lost, pausing" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        makeLocalCase(false, 0);
        writeCaseFile(kRetracted, kLargeFile);
        openGallery();
        // Held before the job starts; otherwise the file could be through before the row acts.
        lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
        LogRecorder log;
        const std::optional<bool> success = runJobWith([&] {
            ASSERT_TRUE(waitForStep(LMLocalCaseUploader::WaitForUploads));
            c.act();
        });
        ASSERT_TRUE(success.has_value());
        EXPECT_FALSE(*success);
        EXPECT_TRUE(logged(log, c.logged)) << c.logged.toStdString();
        // The uploader reports -1 when no retry timer is armed.
        EXPECT_EQ(uploader->armedRetryInterval(), c.retryInterval.value_or(-1));
        EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());

        // Whatever the ended job still had under way changes nothing.
        QSignalSpy finished(uploader.get(), &LMLocalCaseUploader::caseUploadFinished);
        // Lets the transfer of the ended job run on. A late completion must neither write the
        // marker nor report a second end.
        lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(hasMarker());
        EXPECT_TRUE(finished.isEmpty());
        // Must come before the network returns: a reconnection makes a running uploader scan
        // again, and the unfinished case would start a new job between rows.
        uploader->stop();
        static_cast<LMLinuxPlatform *>(LMPlatform::instance())->setNetworkReachable(true);
        // The next row needs a platform that reports the network as present, and that report may
        // come with a delay.
        ASSERT_TRUE(lmtest::waitFor([] { return LMPlatform::instance()->connectedToNetwork(); }, 10000));
    }
}

// No call here starts the second job: the reconnection alone has to queue the unfinished case
// again.
TEST_F(UploadJobTest, ACaseCancelledByTheNetworkIsScannedAgainOnReconnection)
{
    makeLocalCase(false, 0);
    writeCaseFile(kRetracted, kLargeFile);
    openGallery();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
    QSignalSpy finished(uploader.get(), &LMLocalCaseUploader::caseUploadFinished);
    uploader->startJob(caseId);
    ASSERT_TRUE(waitForStep(LMLocalCaseUploader::WaitForUploads));
    platform->setNetworkReachable(false);
    ASSERT_TRUE(lmtest::waitFor([&] { return !finished.isEmpty(); }, 60000));
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    // Released before the reconnection, or the second job would wait on held transfers just like
    // the first.
    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);

    // Set only after the first job has ended, so that job ran on the normal clock; timers armed
    // from here on run ten times as fast.
    uploader->setTimeScale(10);
    platform->setNetworkReachable(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return finished.count() == 2; }, 60000));
    EXPECT_EQ(finished.at(1).at(0).toString(), caseId);
    EXPECT_TRUE(finished.at(1).at(1).toBool());
    EXPECT_TRUE(hasMarker());
    // The first transfer stopped partway, so the whole content is compared to show that no partial
    // object was left behind.
    EXPECT_EQ(readObject(kRetracted), kLargeFile);
}

// Follows one case all the way: a scan finds it, a job uploads it, a second job finds nothing to
// do, and an empty device ends up with the same files.
TEST_F(UploadJobTest, ALocalCaseReachesTheCloudWholeAndASecondDevicePullsIt)
{
    makeLocalCase(true, 2);
    openGallery();
    uploader->setTimeScale(10);
    QSignalSpy finished(uploader.get(), &LMLocalCaseUploader::caseUploadFinished);
    uploader->scheduleScan();
    ASSERT_TRUE(lmtest::waitFor([&] { return !finished.isEmpty(); }, 60000));
    ASSERT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_TRUE(hasMarker());

    const auto document = readDocument(caseDocumentPath());
    ASSERT_TRUE(document.exists());
    EXPECT_EQ(document.GetData().at("owner_uid").string_value(), uid);
    // Splits milliseconds into whole seconds and nanoseconds: 1500 ms gives 1 s and 500,000,000
    // ns.
    const auto timestampOf = [](const QDateTime &time) {
        const qint64 ms = time.toMSecsSinceEpoch();
        return firebase::Timestamp(ms / 1000, int32_t((ms % 1000) * 1000000));
    };
    EXPECT_EQ(document.GetData().at("createdAt").timestamp_value(), timestampOf(kCreated));
    EXPECT_EQ(document.GetData().at("lastOpened").timestamp_value(), timestampOf(kLastOpened));

    // The list serves as the reference for everything below: objects, change records, the second
    // comparison and the second device.
    const QStringList listed = FirebaseCaseDataProvider(caseId).listLocalFiles();
    EXPECT_TRUE(listed.contains(kPhotoPath));
    EXPECT_TRUE(listed.contains(QStringLiteral("thumbnails/RequiredFrontal.jpg")));
    for (const QString &path : listed) {
        SCOPED_TRACE(path.toStdString());
        QFile local(casePath(path));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        EXPECT_EQ(readObject(path), local.readAll());
        // Exactly one record per file: none was forgotten and none was uploaded twice.
        EXPECT_EQ(recordsOf(path), 1);
    }
    for (const QUuid &sceneId : sceneIds)
        EXPECT_TRUE(readDocument(sceneDocumentPath(sceneId)).exists());
    const QPointer<LMCaseMetadata> entry = gallery->caseMetadata(QUuid::fromString(caseId));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->storageType(), LMCaseMetadata::Cloud);

    // A new comparison finds nothing missing.
    const std::size_t records = changeRecords().size();
    // With the marker in place the next job would succeed without comparing, and the count below
    // would prove nothing.
    removeMarker();
    {
        LogRecorder log;
        EXPECT_EQ(runJob(), std::optional<bool>(true));
        EXPECT_TRUE(logged(log, QStringLiteral("Cloud reconcile: 0 of %1 local files missing").arg(listed.size())));
    }
    // An unchanged number of records shows that the second job uploaded nothing again.
    EXPECT_EQ(changeRecords().size(), records);
    EXPECT_TRUE(hasMarker());

    // A second device pulls the case into a gallery of its own.
    uploader.reset();
    // The uploader and gallery of the first device go before the app is stopped and started
    // afresh, so the pull cannot lean on their state.
    gallery.reset();
    stopDefaultApp();
    startDefaultApp();
    QTemporaryDir deviceB;
    const QString folderB = deviceB.filePath(caseId);
    QDir().mkpath(folderB);
    CaseAssetSynchronizer synchronizer;
    synchronizer.setLocalCasePath(folderB);
    synchronizer.setRemoteBasePath(QStringLiteral("lmx_cases/%1/%2").arg(QString::fromStdString(uid), caseId));
    QSignalSpy pulled(&synchronizer, &CaseAssetSynchronizer::syncFinished);
    // Watching failures as well ends the wait at once when the pull fails, instead of after 60 s.
    QSignalSpy failed(&synchronizer, &CaseAssetSynchronizer::syncFailed);
    ASSERT_TRUE(synchronizer.beginSync(0));
    ASSERT_TRUE(lmtest::waitFor([&] { return pulled.count() + failed.count() > 0; }, 60000));
    ASSERT_EQ(pulled.count(), 1);
    const std::map<QString, QByteArray> filesB = filesIn(folderB);
    for (const QString &path : listed) {
        SCOPED_TRACE(path.toStdString());
        // Each listed file must have arrived under the same relative path. Further files in the
        // folder are not looked at.
        ASSERT_EQ(filesB.count(path), 1u);
        QFile local(casePath(path));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        EXPECT_EQ(filesB.at(path), local.readAll());
    }
}

} // namespace

// The local copy is complete and has no marker, so it looks like a case that still needs
// uploading. The deletion in the cloud must win over it.
TEST_F(UploadJobTest, ACaseDeletedInTheCloudIsNotBroughtBack)
{
    makeLocalCase(true, 1);
    openGallery();
    // Another device deleted the case before this one ever uploaded it.
    const auto deleted = firebase::functions::Functions::GetInstance(defaultApp.get())
                             ->GetHttpsCallable("lmx-deleteCase")
                             .Call(firebase::Variant(std::map<firebase::Variant, firebase::Variant> {
                                 { firebase::Variant("caseId"), firebase::Variant(caseId.toStdString()) } }));
    // The deletion has to be complete before the job starts, or the job could still create the
    // case document.
    ASSERT_TRUE(cloudtest::await(deleted));
    ASSERT_EQ(deleted.error(), 0);
    LogRecorder log;
    EXPECT_EQ(runJob(), std::optional<bool>(false));
    EXPECT_TRUE(logged(log, QStringLiteral("was deleted in the cloud")));
    EXPECT_FALSE(hasMarker());
    EXPECT_FALSE(readDocument(caseDocumentPath()).exists());
    // No new document and no change record: the job stopped before it wrote any trace of the case.
    EXPECT_TRUE(changeRecords().empty());
    // Given up: the next scans do not queue it again.
    uploader->runScan();
    // A scan that queues a case starts its job before it returns, so this can be checked without
    // waiting.
    EXPECT_FALSE(uploader->isBusy());
}
