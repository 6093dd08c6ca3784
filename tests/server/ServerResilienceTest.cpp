// lumora-server going away and coming back, as seen through RemoteTransport.

#include "ServerTestSupport.h"

#include "cloudclient/transport/RemoteTransport.h"
#include "protocol/DocumentWrite.h"

#include <QCborArray>
#include <QTemporaryDir>

#include "protocol/Wire.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <iostream>
#include <functional>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    auto log = std::make_shared<StatusLog>();
    std::shared_ptr<RemoteTransport> remote
        = makeRemote(relay.address(), form->trustFolder(), form->server()->fingerprint(), log);
    ASSERT_TRUE(remote);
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

// A watch asked for while the server cannot be reached, its session kept: the watch could not be registered
// then, and is registered once the server is back, so that it hears what it watches.
TEST_F(ServerResilience, AWatchAskedForWhileTheServerIsOutOfReachIsHeardOnceItIsBack)
{
    Relay relay(form->server()->port());
    ASSERT_TRUE(relay.listening());
    auto log = std::make_shared<StatusLog>();
    std::shared_ptr<Transport> remote
        = connectRemote(relay.address(), form->trustFolder(), form->server()->fingerprint(), false, log);
    ASSERT_TRUE(remote);
    ASSERT_TRUE(log->waitFor(true));

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<qint64> seen;
    const QString otherPath = form->seeded().casePath + QStringLiteral("/scenes/{s}");
    relay.refuse();
    ASSERT_TRUE(log->waitFor(false));
    const int refusedBefore = relay.refused();
    remote->watch(request(Op::Watch, { { "path", otherPath } }, token), [&](Reply push) {
        std::lock_guard lock(mutex);
        seen.push_back(push.ok() ? docField(push, "n") : -100 - push.code);
        changed.notify_all();
    });
    // The watch's registration comes to the relay at once and is refused (a retry of the stream may come too).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (relay.refused() == refusedBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GT(relay.refused(), refusedBefore);

    relay.mend();
    ASSERT_TRUE(log->waitFor(true));
    std::shared_ptr<Transport> other = form->connect();
    ASSERT_EQ(roundTrip(*other, request(Op::Commit, setWrite(otherPath, { { "n", 7 } }), token)).code, kOk);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !seen.empty() && seen.back() == 7; }))
            << "the watch asked for while out of reach hears nothing";
    }
    other->close();
    remote->close();
}

// A pulled cable, or a firewall dropping the server's packets: no refusal and no reset, only silence. With
// nothing else to tell it, the program says the server is out of reach within a few keep-alives (not after
// a long read timeout); a commit that was on its way waits, and goes once the route returns. The silence
// comes from a relay that passes nothing on, and from a firewall rule on a host of its own for the server
// (a network namespace), where the machine lets the test make one.
TEST_F(ServerResilience, APulledCableIsOutOfReachWithinSecondsAndBackWhenTheRouteReturns)
{
    // The route to a server, and how the test pulls and mends it.
    struct Route
    {
        QString address;
        QString trustFolder;
        QString fingerprint;
        QString token;
        QString path;
        std::function<void()> pull;
        std::function<void()> mend;
    };
    Relay relay(form->server()->port());
    ASSERT_TRUE(relay.listening());
    NamespaceHost host;
    QTemporaryDir hostData;
    Seeded hostSeeded;
    ServerProcess hostServer;
    std::vector<std::pair<const char *, Route>> routes;
    routes.push_back({ "a relay passing nothing on",
        { relay.address(), form->trustFolder(), form->server()->fingerprint(), token, path, [&] { relay.silence(); },
            [&] { relay.mend(); } } });
    if (host.unavailableReason().isEmpty()) {
        ASSERT_TRUE(seedStore(hostData.filePath(QStringLiteral("store")), &hostSeeded));
        hostServer.setHost(host.address(), host.launcher());
        ASSERT_TRUE(hostServer.start(hostData.path()));
        std::shared_ptr<Transport> signIn
            = connectRemote(hostServer.address(), hostData.filePath(QStringLiteral("trust")), hostServer.fingerprint());
        const QString hostToken = roundTrip(*signIn, request(Op::SignIn, { { "email", kEmail }, { "password", kPassword } }))
                                      .body.value(QStringLiteral("idToken"))
                                      .toString();
        signIn->close();
        ASSERT_FALSE(hostToken.isEmpty());
        routes.push_back({ "a firewall dropping every packet of the server's host",
            { hostServer.address(), hostData.filePath(QStringLiteral("trust")), hostServer.fingerprint(), hostToken,
                hostSeeded.casePath + QStringLiteral("/scenes/{r}"), [&] { ASSERT_TRUE(host.dropPackets(true)); },
                [&] { ASSERT_TRUE(host.dropPackets(false)); } } });
    } else if (qgetenv("CI") == "true") {
        ADD_FAILURE() << "no host of its own for the server: " << host.unavailableReason().toStdString();
    } else {
        std::cout << "[ NOTE     ] no firewall row: " << host.unavailableReason().toStdString() << std::endl;
    }

    for (const auto &[name, route] : routes) {
        SCOPED_TRACE(name);
        auto log = std::make_shared<StatusLog>();
        std::shared_ptr<Transport> remote = connectRemote(route.address, route.trustFolder, route.fingerprint, true, log);
        ASSERT_TRUE(remote);
        ASSERT_TRUE(log->waitFor(true));
        ASSERT_EQ(roundTrip(*remote, request(Op::Commit, setWrite(route.path, { { "n", 6 } }), route.token)).code, kOk);

        // The commit goes on the connection the last one took, into the silence.
        route.pull();
        auto done = std::make_shared<std::promise<Reply>>();
        std::future<Reply> commit = done->get_future();
        remote->send(request(Op::Commit, setWrite(route.path, { { "n", 7 } }), route.token),
            [done](Reply r) { done->set_value(r); });
        QString message;
        ASSERT_TRUE(log->waitFor(false, &message, std::chrono::seconds(15)));
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(roundTrip(*remote, request(Op::Get, { { "path", route.path } }, route.token), std::chrono::seconds(10)).code,
            kUnavailable);
        EXPECT_EQ(commit.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

        route.mend();
        ASSERT_TRUE(log->waitFor(true, nullptr, std::chrono::seconds(15)));
        ASSERT_EQ(commit.wait_for(std::chrono::seconds(15)), std::future_status::ready);
        EXPECT_EQ(commit.get().code, kOk);
        EXPECT_EQ(docField(roundTrip(*remote, request(Op::Get, { { "path", route.path } }, route.token)), "n"), 7);
        remote->close();
    }
}

// SIGTERM, as a service manager stops the server: it ends within about a second although a device keeps
// idle connections open and a client reads an event stream; the stream gets its proper end, and the
// session's open transaction gives its write lease back (kept in the database by the PostgreSQL store, where
// an unreleased lease would hold every commit after a restart until it lapsed).
class ServerStop : public ::testing::TestWithParam<BackendForm::Kind>
{
};

TEST_P(ServerStop, SigtermEndsStreamsAndSessionsAndTheServerAtOnce)
{
    std::unique_ptr<BackendForm> form = BackendForm::make(GetParam());
    if (!form->unavailableReason().isEmpty())
        GTEST_SKIP() << form->unavailableReason().toStdString();
    const QString token = form->signIn(kEmail);
    ASSERT_FALSE(token.isEmpty());
    std::shared_ptr<Transport> device = form->connect();
    const QString path = form->seeded().casePath + QStringLiteral("/scenes/{stop}");
    ASSERT_EQ(roundTrip(*device, request(Op::Get, { { "path", path } }, token)).code, kOk);
    const Reply began = roundTrip(*device, request(Op::BeginTransaction, {}, token));
    ASSERT_EQ(began.code, kOk);
    ASSERT_EQ(roundTrip(*device, request(Op::TxGet, { { "tx", began.body.value("tx") }, { "path", path } }, token)).code, kOk);

    // A raw event stream of a session of its own, read until the server ends it.
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(form->server()->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    SSL_set_fd(ssl, socket);
    ASSERT_EQ(SSL_connect(ssl), 1);
    auto exchange = [&](const std::string &bytes, const std::function<bool(const std::string &)> &until) {
        std::string answer;
        if (SSL_write(ssl, bytes.data(), int(bytes.size())) != int(bytes.size()))
            return answer;
        char buffer[4096];
        while (!until(answer)) {
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            answer.append(buffer, std::size_t(got));
        }
        return answer;
    };
    const std::string made = exchange(
        std::string("POST /v1/session HTTP/1.1\r\nHost: x\r\nLumora-Protocol: 1\r\nContent-Length: 1\r\n\r\n") + std::string("\xa0", 1),
        [](const std::string &a) {
            const std::size_t headEnd = a.find("\r\n\r\n");
            const std::size_t lengthAt = a.find("Content-Length: ");
            return headEnd != std::string::npos && lengthAt < headEnd && a.size() >= headEnd + 4 + std::stoul(a.substr(lengthAt + 16));
        });
    const std::optional<Reply> session = wire::decodeReply(QByteArray::fromStdString(made.substr(made.find("\r\n\r\n") + 4)));
    ASSERT_TRUE(session) << made;
    const std::string events = "GET /v1/events HTTP/1.1\r\nHost: x\r\nLumora-Protocol: 1\r\nLumora-Session: "
        + session->body.value("session").toString().toStdString() + "\r\nLumora-Last-Frame: 0\r\n\r\n";
    std::string streamed = exchange(events, [](const std::string &a) { return a.find("\r\n\r\n") != std::string::npos; });
    ASSERT_NE(streamed.find(" 200 "), std::string::npos) << streamed;

    const auto stopping = std::chrono::steady_clock::now();
    int exitCode = -1;
    ASSERT_TRUE(form->server()->terminate(std::chrono::seconds(3), &exitCode)) << "still running after 3 s";
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(2500));
    char buffer[4096];
    for (int got = 0; (got = SSL_read(ssl, buffer, sizeof(buffer))) > 0;)
        streamed.append(buffer, std::size_t(got));
    EXPECT_TRUE(streamed.size() >= 5 && streamed.compare(streamed.size() - 5, 5, "0\r\n\r\n") == 0)
        << "the stream was cut without its end";
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(socket);
    device->close();

    ASSERT_TRUE(form->server()->restart());
    std::shared_ptr<Transport> other = form->connect();
    // The lease lasts 10 s: a commit answered well before then found it given back.
    const Reply committed = roundTrip(*other, request(Op::Commit, setWrite(path, { { "n", 1 } }), token), std::chrono::seconds(5));
    EXPECT_EQ(committed.code, kOk) << committed.message.toStdString();
    other->close();
}

INSTANTIATE_TEST_SUITE_P(BothStores, ServerStop, ::testing::Values(BackendForm::Kind::Server, BackendForm::Kind::ServerOnPostgres),
    [](const ::testing::TestParamInfo<BackendForm::Kind> &info) {
        return info.param == BackendForm::Kind::Server ? std::string("Sqlite") : std::string("Postgres");
    });

} // namespace
