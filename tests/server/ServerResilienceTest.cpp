// lumora-server going away and coming back, as seen through RemoteTransport.

#include "ServerTestSupport.h"

#include "cloudclient/transport/RemoteTransport.h"
#include "protocol/DocumentWrite.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace lmcloud;
using namespace servertest;

namespace {

class ServerResilience : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = BackendForm::make(BackendForm::Kind::Server);
        token = form->signIn(kEmail);
        ASSERT_FALSE(token.isEmpty());
        status = std::make_shared<StatusLog>();
        device = connectRemote(form->server()->address(), form->trustFolder(), form->server()->fingerprint(), true, status);
        path = form->seeded().casePath + QStringLiteral("/scenes/{r}");
    }

    std::unique_ptr<BackendForm> form;
    QString token;
    std::shared_ptr<StatusLog> status;
    std::shared_ptr<Transport> device;
    QString path;
};

TEST_F(ServerResilience, OfflineReadsFailAtOnceAndWritesWaitForTheServer)
{
    form->server()->kill();
    QString message;
    ASSERT_TRUE(status->waitFor(false, &message));
    EXPECT_FALSE(message.isEmpty());
    struct Row
    {
        const char *name;
        Op op;
        QCborMap body;
        int code;
    };
    const std::vector<Row> rows = {
        { "document read", Op::Get, { { "path", path } }, kUnavailable },
        { "query", Op::RunQuery, { { "query", QCborMap { { "collection", "lmx_cases" } } } }, kUnavailable },
        { "transaction", Op::BeginTransaction, {}, kUnavailable },
        { "object read", Op::ObjectGet, { { "path", form->seeded().objectPath }, { "offset", 0 }, { "length", 10 } }, kObjectUnreachable },
        { "call", Op::Call, { { "name", "lmx-deleteCase" }, { "data", QByteArray("{\"data\":{}}") } }, kUnavailable },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(roundTrip(*device, request(row.op, row.body, token), std::chrono::seconds(10)).code, row.code);
    }
    // Two writes while the server is down: held, then applied in order once it is back.
    std::vector<std::future<Reply>> acks;
    for (int n = 1; n <= 2; ++n) {
        auto done = std::make_shared<std::promise<Reply>>();
        acks.push_back(done->get_future());
        device->send(request(Op::Commit, setWrite(path, { { "n", n } }), token), [done](Reply r) { done->set_value(r); });
    }
    ASSERT_TRUE(form->server()->restart());
    ASSERT_TRUE(status->waitFor(true));
    for (std::future<Reply> &ack : acks) {
        ASSERT_EQ(ack.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(ack.get().code, kOk);
    }
    EXPECT_EQ(docField(roundTrip(*device, request(Op::Get, { { "path", path } }, token)), "n"), 2);
}

TEST_F(ServerResilience, AWatchResumesAfterACrashWithoutLosingOrRepeatingAChange)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<qint64> seen;
    device->watch(request(Op::Watch, { { "path", path } }, token), [&](Reply push) {
        std::lock_guard lock(mutex);
        seen.push_back(push.ok() ? docField(push, "n") : -100 - push.code);
        changed.notify_all();
    });
    auto waitForValue = [&](qint64 value) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return !seen.empty() && seen.back() == value; });
    };
    ASSERT_TRUE(waitForValue(-1));
    ASSERT_EQ(roundTrip(*device, request(Op::Commit, setWrite(path, { { "n", 1 } }), token)).code, kOk);
    ASSERT_TRUE(waitForValue(1));

    form->server()->kill();
    ASSERT_TRUE(status->waitFor(false));
    ASSERT_TRUE(form->server()->restart());
    ASSERT_TRUE(status->waitFor(true));
    // Another device writes after the restart; the watch, registered again, hears it once.
    std::shared_ptr<Transport> other = form->connect();
    ASSERT_EQ(roundTrip(*other, request(Op::Commit, setWrite(path, { { "n", 2 } }), token)).code, kOk);
    ASSERT_TRUE(waitForValue(2));
    ASSERT_EQ(roundTrip(*other, request(Op::Commit, setWrite(path, { { "n", 3 } }), token)).code, kOk);
    ASSERT_TRUE(waitForValue(3));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<qint64> { -1, 1, 2, 3 }));
    other->close();
}

// The network between program and server goes away with nothing being sent: the program is out of reach at
// once, and says so (its standing changes), rather than when its next request or stream attempt fails.
TEST_F(ServerResilience, ALostConnectionIsOutOfReachAtOnceWithNothingSentAndBackWhenMended)
{
    Relay relay(form->server()->port());
    ASSERT_TRUE(relay.listening());
    RemoteTransport::Options options;
    options.address = relay.address();
    options.trustFolder = form->trustFolder();
    options.confirmedFingerprint = form->server()->fingerprint();
    std::shared_ptr<RemoteTransport> remote = RemoteTransport::create(options, nullptr);
    ASSERT_TRUE(remote);
    auto log = std::make_shared<StatusLog>();
    remote->setStatusHandler([log](bool online, const QString &message) { log->add(online, message); });
    std::atomic<int> toldOffline { 0 };
    std::atomic<int> toldOnline { 0 };
    RemoteTransport *raw = remote.get();
    remote->setStandingHandler([raw, &toldOffline, &toldOnline] { ++(raw->standing().online ? toldOnline : toldOffline); });
    remote->start();
    ASSERT_TRUE(log->waitFor(true));
    // The standing is told after the reachability, which the link follows first.
    const auto told = [](const std::atomic<int> &count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return count.load() > 0;
    };
    ASSERT_TRUE(told(toldOnline));

    relay.cut();
    QString message;
    ASSERT_TRUE(log->waitFor(false, &message));
    // Said before the first attempt to open the stream again gave up on the silent network.
    EXPECT_EQ(relay.abandoned(), 0);
    EXPECT_TRUE(told(toldOffline));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(remote->standing().online);

    relay.mend();
    toldOnline = 0;
    ASSERT_TRUE(log->waitFor(true));
    EXPECT_TRUE(told(toldOnline));
    EXPECT_EQ(roundTrip(*remote, request(Op::Get, { { "path", path } }, token)).code, kOk);
    remote->setStandingHandler({});
    remote->close();
}

} // namespace
