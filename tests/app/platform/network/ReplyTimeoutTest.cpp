#include "EventLoopWait.h"
#include "LoopbackHttpPeer.h"

#include "platform/ReplyTimeout.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int timeoutMsec = 30;

// A reply that runs until the test ends it, and records what is asked of it instead of doing it.
class RecordingReply : public QNetworkReply
{
public:
    RecordingReply() { open(QIODevice::ReadOnly); }

    void abort() override { calls.append(QStringLiteral("abort")); }
    void close() override { calls.append(QStringLiteral("close")); }
    void stopRunning() { setFinished(true); }
    void finish()
    {
        setFinished(true);
        emit finished();
    }

    QStringList calls;

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Runs the event loop until a precise timer of `msec` has fired: timers due earlier have fired by then.
void runEventsFor(int msec)
{
    QTimer reference;
    reference.setTimerType(Qt::PreciseTimer);
    reference.setSingleShot(true);
    QSignalSpy fired(&reference, &QTimer::timeout);
    reference.start(msec);
    ASSERT_TRUE(fired.wait(10 * msec + 5000));
}

TEST(ReplyTimeoutTest, ExpiryEndsARunningReplyOnceAsTheActionSays)
{
    struct Case
    {
        const char *name;
        int action;
        bool endsBeforeExpiry;
        QStringList expectedCalls;
    };
    const Case cases[] = {
        { "abort", ReplyTimeout::AbortReply, false, { "abort" } },
        { "close", ReplyTimeout::CloseReply, false, { "close" } },
        { "unknown action only stops the timer", 7, false, {} },
        { "reply no longer running at expiry", ReplyTimeout::AbortReply, true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReply reply;
        new ReplyTimeout(&reply, timeoutMsec, c.action);
        if (c.endsBeforeExpiry)
            reply.stopRunning();

        // The fake keeps running after abort(): a timer left running would call again within four periods.
        runEventsFor(4 * timeoutMsec);
        EXPECT_EQ(reply.calls, c.expectedCalls);
    }
}

TEST(ReplyTimeoutTest, AReplyThatIsNotRunningGetsNoTimerAndKeepsTheObject)
{
    auto *reply = new RecordingReply;
    reply->stopRunning();
    QPointer<ReplyTimeout> timeout = new ReplyTimeout(reply, timeoutMsec, ReplyTimeout::AbortReply);
    reply->finish();

    runEventsFor(4 * timeoutMsec);
    EXPECT_TRUE(reply->calls.isEmpty());
    EXPECT_FALSE(timeout.isNull());
    EXPECT_EQ(timeout->parent(), reply);

    delete reply;
    EXPECT_TRUE(timeout.isNull());
}

TEST(ReplyTimeoutTest, GoesAwayOnceTheReplyHasFinished)
{
    RecordingReply reply;
    QPointer<ReplyTimeout> timeout = new ReplyTimeout(&reply, 60 * 1000, ReplyTimeout::AbortReply);
    QSignalSpy destroyed(timeout.data(), &QObject::destroyed);

    reply.finish();

    ASSERT_TRUE(destroyed.wait());
    EXPECT_TRUE(reply.calls.isEmpty());
}

TEST(ReplyTimeoutTest, EachArrivalOfDataPushesTheExpiryBack)
{
    // Pieces arrive every tenth of the time-out, for one and a half times the time-out, then the peer
    // falls silent. The wide gap between piece interval and time-out keeps a loaded machine from
    // expiring the reply between two pieces.
    constexpr int silenceMsec = 1000;
    constexpr int pieces = 15;
    const QByteArray piece(16, 'x');
    LoopbackHttpPeer peer([](const PeerRequest &) { return PeerAnswer::headersThenSilence(1000); });
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(peer.url(QStringLiteral("/slow"))));
    QPointer<ReplyTimeout> timeout = new ReplyTimeout(reply, silenceMsec, ReplyTimeout::AbortReply);
    QByteArray received;
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] { received += reply->readAll(); });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(peer.waitForRequests(1));

    int sent = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
        peer.sendPiece(piece);
        if (++sent == pieces)
            feeder.stop();
    });
    feeder.start(silenceMsec / 10);

    ASSERT_TRUE(finished.wait(10 * silenceMsec));
    EXPECT_EQ(sent, pieces);
    EXPECT_EQ(received.size(), pieces * piece.size()); // every piece came in before the reply was ended
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(lmtest::waitFor([&] { return timeout.isNull(); }));
}

} // namespace
