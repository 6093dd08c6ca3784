#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "UploaderTestSupport.h"

#include "cloudclient/TestApi.h"
#include "platform/LMShutdownState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

using uploadtest::CaseLayout;
using uploadtest::UploaderFixture;
using uploadtest::UploaderRecorder;

class LMLocalCaseUploaderTest : public UploaderFixture
{
protected:
    // Runs the event loop until no job runs and nothing is queued to start one.
    void settle()
    {
        ASSERT_TRUE(lmtest::waitFor([&] { return !uploader->isBusy(); }, 60000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // One case whose folder holds no readable case, scanned until its jobs have failed the given number
    // of times; the case's id.
    QString failCorruptCase(UploaderRecorder &recorder, int endings)
    {
        const QString caseId = addCase({});
        makeGallery();
        corruptCase(caseId);
        uploader->runScan();
        EXPECT_TRUE(recorder.waitForFinished(endings));
        return caseId;
    }

    // One case on an unreachable back-end and a clock scaled by 1000, scanned until its jobs have ended
    // the given number of times; the case's id.
    QString pauseOffline(UploaderRecorder &recorder, int endings)
    {
        uploader->setTimeScale(1000);
        const QString caseId = addCase({});
        makeGallery();
        lmcloud::TestApi::setOnline(app.get(), false);
        uploader->runScan();
        EXPECT_TRUE(recorder.waitForFinished(endings));
        return caseId;
    }
};

TEST_F(LMLocalCaseUploaderTest, ScansQueueTheLocalCasesThatNeedWorkInGalleryOrder)
{
    struct Row
    {
        const char *name;
        CaseLayout layout;
        bool notLocal = false;
        bool queued;
    };
    const Row rows[] = {
        { "marker (an empty file) and face data", { .marker = true }, false, false },
        { "no face data with a frontal photo, despite the marker",
            { .frontalPhoto = true, .faceDataInGallery = false, .marker = true }, false, true },
        { "no face data and no frontal photo, marker", { .faceDataInGallery = false, .marker = true }, false, false },
        { "no marker", {}, false, true },
        { "sample", { .sample = true }, false, false },
        { "not available locally", {}, true, false },
        { "no folder", { .bundle = false }, false, false },
        { "no marker either", { .frontalPhoto = true }, false, true },
    };
    QStringList ids;
    QStringList expected;
    for (const Row &row : rows) {
        ids.append(addCase(row.layout));
        if (row.queued)
            expected.append(QStringLiteral("started ") + ids.last());
    }
    makeGallery();
    for (int i = 0; i < int(std::size(rows)); ++i) {
        if (rows[i].notLocal)
            gallery->setCaseLocallyDownloaded(ids[i], false);
    }

    // Every job that starts is taken away at once (as a deletion would), which starts the next queued
    // case: the started cases are the queue, in its order.
    UploaderRecorder recorder(*uploader);
    QObject::connect(
        uploader.get(), &LMLocalCaseUploader::caseUploadStarted, uploader.get(),
        [this](const QString &caseId) { uploader->caseRemoved(caseId); }, Qt::QueuedConnection);
    uploader->runScan();
    ASSERT_TRUE(lmtest::waitFor([&] { return recorder.finishedCount() >= int(expected.size()); }, 60000));
    settle();
    EXPECT_EQ(recorder.events.filter(QStringLiteral("started ")), expected);
    EXPECT_EQ(recorder.finishedCount(), int(expected.size()));
}

TEST_F(LMLocalCaseUploaderTest, NothingIsScannedOrStartedUnlessTheUploaderCanRun)
{
    const QString caseId = addCase({});
    makeGallery();
    UploaderRecorder recorder(*uploader);
    struct Case
    {
        const char *name;
        std::function<void()> block;
        std::function<void()> unblock;
    };
    const Case cases[] = {
        { "no gallery bound", [&] { uploader->setGalleryModel(nullptr); },
            [&] { uploader->setGalleryModel(gallery.get()); } },
        { "network lost", [&] { setNetworkReachable(false); }, [&] { setNetworkReachable(true); } },
        { "shutting down", [&] { LMShutdownState::flag() = true; }, [&] { LMShutdownState::flag() = false; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.block();
        EXPECT_FALSE(uploader->canRun());
        uploader->runScan();
        uploader->scheduleScan();
        uploader->startNextJob();
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.events.isEmpty());
        c.unblock();
        EXPECT_TRUE(uploader->canRun());
    }

    // A destroyed gallery counts as none.
    gallery.reset();
    EXPECT_FALSE(uploader->canRun());
    uploader->runScan();
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());
}

TEST_F(LMLocalCaseUploaderTest, BindingAnotherGalleryForgetsFailures)
{
    UploaderRecorder recorder(*uploader);
    const QString caseId = failCorruptCase(recorder, 1);
    ASSERT_TRUE(uploader->nextRetryTime(caseId).isValid());

    // The same gallery again changes nothing; another one starts afresh.
    uploader->setGalleryModel(gallery.get());
    EXPECT_TRUE(uploader->nextRetryTime(caseId).isValid());
    EXPECT_GT(uploader->armedRetryInterval(), 0);
    CaseGalleryModel other;
    uploader->setGalleryModel(&other);
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());
    EXPECT_EQ(uploader->armedRetryInterval(), -1);
    uploader->setGalleryModel(nullptr);
}

TEST_F(LMLocalCaseUploaderTest, TheEditorsCaseIsHandedOverAndQueuedAgainAfterItCloses)
{
    const QString caseId = addCase({});
    makeGallery();
    UploaderRecorder recorder(*uploader);
    const QStringList handedOver { "started " + caseId, "busy", "finished " + caseId + " false", "busy" };

    uploader->setEditorCase(caseId);
    uploader->runScan();
    EXPECT_TRUE(recorder.events.isEmpty());

    // Each time the case is queued again after the editor closes it, the editor takes it back as soon as
    // its job has started: by opening it, or by holding it already.
    const std::function<void()> takeBack[] = {
        [&] { uploader->caseOpening(caseId); },
        [&] { uploader->setEditorCase(caseId); },
    };
    for (const std::function<void()> &editorTakesIt : takeBack) {
        recorder.events.clear();
        const QMetaObject::Connection taking = QObject::connect(uploader.get(), &LMLocalCaseUploader::caseUploadStarted,
            uploader.get(), editorTakesIt, Qt::QueuedConnection);
        uploader->caseClosed(caseId);
        ASSERT_TRUE(lmtest::waitFor([&] { return recorder.events.size() >= 4; }, 60000));
        QObject::disconnect(taking);
        EXPECT_EQ(recorder.events.mid(0, 4), handedOver);
        EXPECT_FALSE(uploader->isBusy());
        uploader->runScan();
        settle();
        EXPECT_EQ(recorder.events.size(), 4);
    }

    // Closing a case that was never handed over schedules nothing.
    uploader->caseClosed(QUuid::createUuid().toString(QUuid::WithBraces));
    uploader->caseClosed(QString());
    EXPECT_EQ(uploader->armedRetryInterval(), -1);
}

TEST_F(LMLocalCaseUploaderTest, AFailingCaseBacksOffAndIsGivenUpAtItsFifthFailure)
{
    UploaderRecorder recorder(*uploader);
    LogRecorder log;
    const QString caseId = failCorruptCase(recorder, 5);
    settle();
    // Back-off of 30, 60, 120 and 240 s on the clock scaled by 100; no timer after the fifth failure.
    EXPECT_EQ(recorder.retryIntervals, (QList<int> { 300, 600, 1200, 2400, -1 }));
    EXPECT_EQ(recorder.events.filter(QStringLiteral("finished ")),
        QStringList(5, QStringLiteral("finished ") + caseId + QStringLiteral(" false")));
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Cloud reconcile: giving up on")), 1);
    EXPECT_TRUE(uploader->nextRetryTime(caseId).isValid());

    uploader->runScan();
    settle();
    EXPECT_EQ(recorder.finishedCount(), 5);

    // A deletion forgets the case's failures.
    uploader->caseRemoved(caseId);
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());
}

TEST_F(LMLocalCaseUploaderTest, AScanBeforeTheRetryTimeSkipsTheCaseAndArmsTheRemainingTime)
{
    UploaderRecorder recorder(*uploader);
    const QString caseId = failCorruptCase(recorder, 1);
    EXPECT_EQ(recorder.retryIntervals, QList<int> { 300 });
    // stop() keeps the retry time but stops its timer; the next scan arms it again for what is left.
    uploader->stop();
    ASSERT_EQ(uploader->armedRetryInterval(), -1);
    uploader->runScan();
    EXPECT_FALSE(uploader->isBusy());
    EXPECT_GT(uploader->armedRetryInterval(), 0);
    EXPECT_LE(uploader->armedRetryInterval(), 300);
    // An earlier due time is kept when a later one is asked for.
    const int armed = uploader->armedRetryInterval();
    uploader->armRetryTimer(5000);
    EXPECT_EQ(uploader->armedRetryInterval(), armed);
}

TEST_F(LMLocalCaseUploaderTest, ASuccessfulJobRestartsThePausesAtThirtySeconds)
{
    UploaderRecorder recorder(*uploader);
    const QString caseId = pauseOffline(recorder, 2);
    ASSERT_GE(recorder.finishedCount(), 2);
    EXPECT_EQ(recorder.retryIntervals.mid(0, 2), (QList<int> { 30, 60 }));

    // Back online, on the real clock, the case reaches the cloud.
    uploader->setTimeScale(1);
    lmcloud::TestApi::setOnline(app.get(), true);
    const QString succeeded = "finished " + caseId + " true";
    ASSERT_TRUE(lmtest::waitFor([&] { return recorder.events.contains(succeeded); }, 120000));
    ASSERT_TRUE(LMLocalCaseUploader::hasUploadMarker(galleryRoot(), caseId));

    // The next pause is the first of a new sequence.
    settle();
    ASSERT_TRUE(QFile::remove(LMLocalCaseUploader::uploadMarkerPath(galleryRoot(), caseId)));
    lmcloud::TestApi::setOnline(app.get(), false);
    uploader->setTimeScale(1000);
    const int before = recorder.finishedCount();
    uploader->runScan();
    ASSERT_TRUE(recorder.waitForFinished(before + 1));
    EXPECT_EQ(recorder.events.filter("finished ").at(before), "finished " + caseId + " false");
    EXPECT_EQ(recorder.retryIntervals.at(before), 30);
    uploader->stop();
}

TEST_F(LMLocalCaseUploaderTest, AnUnreachableCloudPausesLongerEachTimeUntilAReconnect)
{
    UploaderRecorder recorder(*uploader);
    const QString caseId = pauseOffline(recorder, 6);
    ASSERT_GE(recorder.finishedCount(), 6);
    // 30, 60, 120, 240, 480 s, then 600 s, scaled by 1000; the case itself is never counted as failing.
    EXPECT_EQ(recorder.retryIntervals.mid(0, 6), (QList<int> { 30, 60, 120, 240, 480, 600 }));
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());

    // A reconnection starts the sequence again at 30 s.
    setNetworkReachable(false);
    EXPECT_EQ(uploader->armedRetryInterval(), -1);
    const int before = recorder.finishedCount();
    setNetworkReachable(true);
    ASSERT_TRUE(recorder.waitForFinished(before + 1));
    EXPECT_EQ(recorder.retryIntervals.at(before), 30);
    setNetworkReachable(false);
}

TEST_F(LMLocalCaseUploaderTest, GoingOfflineCancelsTheRunningJobWithoutCountingAFailure)
{
    const QString caseId = addCase({});
    makeGallery();
    UploaderRecorder recorder(*uploader);

    uploader->runScan();
    ASSERT_TRUE(uploader->isBusy());
    setNetworkReachable(false);
    EXPECT_EQ(recorder.events, (QStringList { "started " + caseId, "busy", "finished " + caseId + " false", "busy" }));
    EXPECT_FALSE(uploader->isBusy());
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());
    EXPECT_EQ(uploader->armedRetryInterval(), -1);

    // Offline nothing is scanned; back online the case is queued again at once.
    uploader->runScan();
    EXPECT_FALSE(uploader->isBusy());
    setNetworkReachable(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return recorder.events.size() > 4; }, 60000));
    EXPECT_EQ(recorder.events.at(4), QStringLiteral("started ") + caseId);
    uploader->stop();
}

TEST_F(LMLocalCaseUploaderTest, ALateLoadResultAfterStopIsIgnored)
{
    const QString caseId = addCase({});
    makeGallery();
    lmcloud::TestApi::setOnline(app.get(), false);
    UploaderRecorder recorder(*uploader);

    uploader->runScan();
    uploader->stop();
    EXPECT_FALSE(uploader->isBusy());
    // The next job on the same case ends once, on its own load, whatever the first load does later.
    uploader->runScan();
    ASSERT_TRUE(recorder.waitForFinished(2));
    uploader->stop();
    settle();
    EXPECT_EQ(recorder.events,
        (QStringList { "started " + caseId, "busy", "finished " + caseId + " false", "busy", "started " + caseId,
            "busy", "finished " + caseId + " false", "busy" }));
}

TEST_F(LMLocalCaseUploaderTest, ALateLandmarkResultAfterStopIsIgnored)
{
    const QString caseId = addCase({ .frontalPhoto = true, .faceDataInGallery = false });
    makeGallery();
    UploaderRecorder recorder(*uploader);
    LogRecorder log;

    uploader->runScan();
    ASSERT_TRUE(
        lmtest::waitFor([&] { return uploader->currentJob() && uploader->currentJob()->landmarksPending; }, 60000));
    uploader->stop();
    // The detector still answers; by then no job waits for it.
    ASSERT_TRUE(lmtest::waitFor([&] { return log.countContaining("default", "Detection result: ") > 0; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(uploader->isBusy());
    EXPECT_EQ(recorder.events, (QStringList { "started " + caseId, "busy", "finished " + caseId + " false", "busy" }));
    EXPECT_EQ(log.countContaining("lmx", "Cloud reconcile: landmarks ready for"), 0);
}

TEST_F(LMLocalCaseUploaderTest, EndingAJobWhileIdleDoesNothing)
{
    const QString caseId = addCase({});
    makeGallery();
    UploaderRecorder recorder(*uploader);
    for (LMLocalCaseUploader::JobOutcome outcome : { LMLocalCaseUploader::Success, LMLocalCaseUploader::Failure,
             LMLocalCaseUploader::CloudUnreachable, LMLocalCaseUploader::Cancelled })
        uploader->finishJob(outcome);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_EQ(uploader->armedRetryInterval(), -1);
    EXPECT_FALSE(uploader->nextRetryTime(caseId).isValid());
}

TEST_F(LMLocalCaseUploaderTest, TheRetryTimerKeepsTheEarliestDueTime)
{
    struct Case
    {
        const char *name;
        QList<int> arms;
        int armed;
    };
    const Case cases[] = {
        { "one", { 50000 }, 50000 },
        { "a later one is ignored", { 50000, 90000 }, 50000 },
        { "an earlier one wins", { 90000, 50000 }, 50000 },
        { "equal", { 50000, 50000 }, 50000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMLocalCaseUploader fresh;
        for (int ms : c.arms)
            fresh.armRetryTimer(ms);
        EXPECT_EQ(fresh.armedRetryInterval(), c.armed);
    }
}

TEST_F(LMLocalCaseUploaderTest, BackoffDoublesFromThirtySecondsUpToTenMinutes)
{
    const QList<int> expected { 30000, 30000, 60000, 120000, 240000, 480000, 600000, 600000, 600000 };
    const QList<int> counts { -3, 0, 1, 2, 3, 4, 5, 10, 64 };
    for (int i = 0; i < counts.size(); ++i)
        EXPECT_EQ(LMLocalCaseUploader::backoffDelay(counts[i]), expected[i]) << counts[i];
}

TEST_F(LMLocalCaseUploaderTest, TheUploadMarkerHoldsItsUtcWriteTime)
{
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    EXPECT_FALSE(LMLocalCaseUploader::hasUploadMarker(galleryRoot(), caseId));
    EXPECT_EQ(LMLocalCaseUploader::uploadMarkerPath(galleryRoot() + "/", caseId),
        galleryRoot() + "/cloud_cache/" + caseId + "/sync/upload_complete");
    LMLocalCaseUploader::writeUploadMarker(galleryRoot(), caseId);
    ASSERT_TRUE(LMLocalCaseUploader::hasUploadMarker(galleryRoot(), caseId));
    QFile marker(LMLocalCaseUploader::uploadMarkerPath(galleryRoot(), caseId));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(marker.readAll());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(text).hasMatch())
        << text.toStdString();

    // A marker whose folder cannot be made is only logged.
    const QString blocked = QUuid::createUuid().toString(QUuid::WithBraces);
    QDir().mkpath(galleryRoot() + "/cloud_cache/" + blocked);
    QFile inTheWay(galleryRoot() + "/cloud_cache/" + blocked + "/sync");
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    LogRecorder log;
    LMLocalCaseUploader::writeUploadMarker(galleryRoot(), blocked);
    EXPECT_FALSE(LMLocalCaseUploader::hasUploadMarker(galleryRoot(), blocked));
    EXPECT_EQ(log.countContaining(
                  QStringLiteral("lmx"), QStringLiteral("Cloud reconcile: failed to write upload marker for")),
        1);
}

} // namespace
