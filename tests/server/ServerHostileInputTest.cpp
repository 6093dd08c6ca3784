// lumora-server refuses what a client must not send, stores nothing of it, and keeps serving the others.

#include "ServerTestSupport.h"

#include "backend/HttpRequestGate.h"
#include "cloudclient/transport/ServerTrust.h"
#include "protocol/Wire.h"

#include <QCborValue>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <httplib.h>
#include <openssl/ssl.h>

#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lmcloud;
using namespace servertest;

namespace {

// Sends raw bytes to lumora-server and checks that bad requests get the right status, that slow
// connections are cut and that no refused write is stored. Requests are put together by hand and
// sent over TLS, since an ordinary client would not produce them. The fixture starts a server,
// signs in and opens a session, whose id and token go into otherwise valid headers. The last two
// tests turn to the client's side, which must refuse a server with an unconfirmed certificate or
// another protocol version. Several tests end by reading the probe document through a new
// connection.
int connectTcp(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is closed here on failure, so a caller that gets -1 has nothing to release.
    if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Sends the bytes over TLS (the server's certificate is not checked: this is the test talking to its own
// server on loopback) and returns what came back until the server closed or answered in full.
std::string exchange(int port, const std::string &bytes)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    const int socket = connectTcp(port);
    std::string answer;
    SSL_set_fd(ssl, socket);
    // If connecting, the handshake or the write fails, the answer stays empty, and statusOf turns
    // that into 0, which matches no expected status.
    if (socket >= 0 && SSL_connect(ssl) == 1 && SSL_write(ssl, bytes.data(), int(bytes.size())) == int(bytes.size())) {
        char buffer[4096];
        for (;;) {
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            answer.append(buffer, std::size_t(got));
            // Stops as soon as the answer is complete, as the server may keep the connection open
            // and the next read would then block. The length counts only if it stands in the head,
            // not in the body. With the blank line at 80 and a length of 30, the answer is
            // complete at 80 + 4 + 30 = 114 bytes.
            const std::size_t headEnd = answer.find("\r\n\r\n");
            const std::size_t lengthAt = answer.find("Content-Length: ");
            if (headEnd != std::string::npos && lengthAt != std::string::npos && lengthAt < headEnd) {
                const std::size_t length = std::stoul(answer.substr(lengthAt + 16));
                if (answer.size() >= headEnd + 4 + length)
                    break;
            }
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    // SSL_set_fd does not hand over the socket, so SSL_free leaves it open and it has to be closed
    // here.
    if (socket >= 0)
        ::close(socket);
    return answer;
}

// Each header line passed in must end with its own line break, as Content-Length follows directly.
// The length is taken from the body given, so a damaged body still makes a well-formed HTTP
// request.
std::string post(const std::string &path, const std::string &headers, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Content-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

int statusOf(const std::string &answer)
{
    // In "HTTP/1.1 413 ..." the status is the three characters from position 9. Anything shorter
    // or with another beginning gives 0.
    return answer.size() > 12 && answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

class ServerHostileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // serverArguments() is virtual and is called here rather than in a constructor, where a
        // derived fixture's version would not be used yet.
        form = BackendForm::make(BackendForm::Kind::Server, serverArguments());
        token = form->signIn(kEmail);
        ASSERT_FALSE(token.isEmpty());
        // The session is opened by hand, so that the test knows its id and can put it into raw
        // headers. The encoded reply begins four characters after the start of the blank line.
        const std::string made = exchange(port(), post(wire::kSessionPath, "Lumora-Protocol: 1\r\n", std::string("\xa0", 1)));
        ASSERT_EQ(statusOf(made), 200);
        const std::optional<Reply> reply = wire::decodeReply(QByteArray::fromStdString(made.substr(made.find("\r\n\r\n") + 4)));
        ASSERT_TRUE(reply);
        session = reply->body.value(QStringLiteral("session")).toString().toStdString();
    }
    // The server's own limits: those it ships with, unless a fixture below says otherwise.
    virtual QStringList serverArguments() const { return {}; }
    int port() const { return form->server()->port(); }
    // Valid headers for a signed-in device, so that a row which changes one thing is refused for
    // that thing. They use the token and session from SetUp and cannot be built before it has run.
    std::string goodHeaders(const char *version = "1") const
    {
        return std::string("Lumora-Protocol: ") + version + "\r\nLumora-Session: " + session + "\r\nAuthorization: Bearer "
            + token.toStdString() + "\r\n";
    }
    // A plain client is still served, and the probe document was never stored.
    void expectStillServingAndNothingStored()
    {
        // A new connection shows that the server still accepts clients. Reading a document that
        // does not exist is no error: the reply is kOk with "exists" false.
        std::shared_ptr<Transport> device = form->connect();
        const Reply read = roundTrip(*device, request(Op::Get, { { "path", probePath() } }, token), std::chrono::seconds(10));
        EXPECT_EQ(read.code, kOk) << read.message.toStdString();
        EXPECT_FALSE(read.body.value(QStringLiteral("doc")).toMap().value(QStringLiteral("exists")).toBool());
        device->close();
    }
    // The path lies in the signed-in user's own case, so a write that got through would not be
    // stopped for lack of permission.
    QString probePath() const { return form->seeded().casePath + QStringLiteral("/scenes/{hostile}"); }

    std::unique_ptr<BackendForm> form;
    QString token;
    std::string session;
};

TEST_F(ServerHostileInput, MalformedOversizedAndForeignRequestsAreRefused)
{
    // A commit that is valid as it stands. The rows below cut it, add to it or send it under wrong
    // headers, and any that were accepted would leave the probe document behind.
    const QByteArray commit = QCborValue(setWrite(probePath(), { { "n", 1 } })).toCbor();
    const std::string commitBody = commit.toStdString();
    struct Row
    {
        const char *name;
        std::string bytes;
        int status;
    };
    // Rows made with post() have a correct Content-Length even when the CBOR is cut or extended,
    // so their 400 comes from the decoding and not from the HTTP framing. The chunked row has no
    // Content-Length at all and gets 411. The last three send a head and no body, so a server that
    // waited for the body would not answer them with 413.
    const std::vector<Row> rows = {
        { "not CBOR", post("/v1/commit", goodHeaders(), "\xff\xfe garbage"), 400 },
        { "a CBOR array, not a map", post("/v1/commit", goodHeaders(), std::string("\x81\x01", 2)), 400 },
        { "bytes after the map", post("/v1/commit", goodHeaders(), commitBody + "x"), 400 },
        { "a map cut short", post("/v1/commit", goodHeaders(), commitBody.substr(0, commitBody.size() - 3)), 400 },
        { "another protocol version", post("/v1/commit", goodHeaders("2"), commitBody), wire::kHttpVersionMismatch },
        { "no protocol version",
            post("/v1/commit", "Lumora-Session: " + session + "\r\nAuthorization: Bearer " + token.toStdString() + "\r\n", commitBody),
            wire::kHttpVersionMismatch },
        { "an unknown session", post("/v1/commit", "Lumora-Protocol: 1\r\nLumora-Session: 00ff\r\n", commitBody), wire::kHttpUnknownSession },
        { "a body without a length",
            "POST /v1/commit HTTP/1.1\r\nHost: x\r\n" + goodHeaders() + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 411 },
        // Only the head is sent: the refusal comes before any of the body is read.
        { "a read declaring 20 MB", "POST /v1/get HTTP/1.1\r\nHost: x\r\n" + goodHeaders() + "Content-Length: 20000000\r\n\r\n", 413 },
        { "a chunk declaring 2 MB", "POST /v1/objectPutChunk HTTP/1.1\r\nHost: x\r\n" + goodHeaders() + "Content-Length: 2000000\r\n\r\n",
            413 },
        { "a commit declaring 1 GB", "POST /v1/commit HTTP/1.1\r\nHost: x\r\n" + goodHeaders() + "Content-Length: 1000000000\r\n\r\n", 413 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = exchange(port(), row.bytes);
        EXPECT_EQ(statusOf(answer), row.status) << answer.substr(0, 200);
    }
    // Checked once after all rows, as they aim at the same document: a single accepted commit
    // would show here.
    expectStillServingAndNothingStored();
}

// A server whose head time and keep-alives are short: for what its limits do, where the shipped values
// would only make the test wait for them.
class ServerWithShortLimits : public ServerHostileInput
{
protected:
    // The same two constants set the server's limits and the length of the test's wait, so a
    // change to them keeps both in step.
    static constexpr std::chrono::milliseconds kHeadTime { 2000 };
    static constexpr std::chrono::milliseconds kKeepAlive { 250 };
    QStringList serverArguments() const override
    {
        // Each option is followed by its value in milliseconds: 2000 for the head time and 250 for
        // the keep-alive.
        return { QStringLiteral("--head-time-ms"), QString::number(kHeadTime.count()), QStringLiteral("--keep-alive-ms"),
            QString::number(kKeepAlive.count()) };
    }
};

// With the shipped head time: the one test that waits it out.
TEST_F(ServerHostileInput, SlowClientsNeitherStallOthersNorKeepTheirConnections)
{
    // Forty connections that never finish a handshake, as a slowloris client holds them.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        const int socket = connectTcp(port());
        ASSERT_GE(socket, 0);
        // Two bytes are less than the five of a TLS record header, so the server has to wait for
        // more. MSG_NOSIGNAL makes a send on a closed connection return an error instead of ending
        // the test process with a signal.
        ASSERT_EQ(::send(socket, "\x16\x03", 2, MSG_NOSIGNAL), 2);
        slow.push_back(socket);
    }
    // Connects while all forty slow connections are still held. The five seconds are the limit for
    // an ordinary read, so a server stalled by the others fails here.
    std::shared_ptr<Transport> device = form->connect();
    const Reply read = roundTrip(*device, request(Op::Get, { { "path", form->seeded().casePath } }, token), std::chrono::seconds(5));
    EXPECT_EQ(read.code, kOk) << read.message.toStdString();
    // Each is cut once its head time has passed.
    for (int socket : slow) {
        // A closed or reset connection makes poll return 1, and a timeout returns 0 and fails.
        // recv then gives 0 for a close or -1 for a reset, while a positive count would mean that
        // the server had sent data instead. The connections were opened together, so their waits
        // overlap and do not add up to forty times the head time.
        pollfd wait { socket, POLLIN, 0 };
        ASSERT_EQ(::poll(&wait, 1, 30000), 1);
        char byte;
        EXPECT_LE(::recv(socket, &byte, 1, 0), 0);
        ::close(socket);
    }
    device->close();
}

TEST_F(ServerWithShortLimits, AnEventStreamOutlivesTheHeadTime)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    const int socket = connectTcp(port());
    SSL_set_fd(ssl, socket);
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string get = "GET /v1/events HTTP/1.1\r\nHost: x\r\n" + goodHeaders() + "Lumora-Last-Frame: 0\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, get.data(), int(get.size())), int(get.size()));
    // The head of the answer, then keep-alives, still coming well past the head time: a stream is no
    // request that must be over by then.
    std::string received;
    const auto start = std::chrono::steady_clock::now();
    // 2000 ms and four times 250 ms make 3000 ms, a full second past the head time.
    const auto until = start + kHeadTime + 4 * kKeepAlive;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        // This read blocks until something arrives, so it is the keep-alives that keep the loop
        // turning and let it see the deadline. Zero or less means that the stream ended or failed.
        const int got = SSL_read(ssl, buffer, sizeof(buffer));
        ASSERT_GT(got, 0) << "the stream ended after "
                          << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() << " s";
        received.append(buffer, std::size_t(got));
    }
    EXPECT_EQ(statusOf(received), 200);
    ASSERT_NE(received.find("\r\n\r\n"), std::string::npos);
    // Keep-alives at the server's interval: about twelve in the wait, at least three under any load (one at
    // the shipped interval).
    const std::string keepAlive("\0\0\0\0", 4);
    int keepAlives = 0;
    // The search begins after the head and moves on by four bytes after each match, so matches
    // never overlap: eight zero bytes in a row count as two keep-alives.
    for (std::size_t at = received.find(keepAlive, received.find("\r\n\r\n")); at != std::string::npos;
         at = received.find(keepAlive, at + keepAlive.size()))
        ++keepAlives;
    EXPECT_GE(keepAlives, 3);
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(socket);
}

TEST_F(ServerHostileInput, ACertificateNotConfirmedOrChangedIsRefusedAndNothingIsSent)
{
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port());
    // A made-up fingerprint that stands for the certificate confirmed earlier, so that the real
    // one counts as changed.
    const QString other = QStringLiteral("AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99");
    struct Row
    {
        const char *name;
        QString kept; // confirmed before (empty: never)
        QStringList messageHas;
    };
    // The message has to show the fingerprint the server presents, and after a change the kept one
    // as well, so that the user can compare them.
    const std::vector<Row> rows = {
        { "never confirmed", QString(), { form->server()->fingerprint() } },
        { "changed since it was confirmed", other, { form->server()->fingerprint(), other, "changed" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own trust folder, so nothing kept for one row can decide the other.
        QTemporaryDir trustDir;
        if (!row.kept.isEmpty()) {
            ASSERT_TRUE(ServerTrust(trustDir.path()).confirm(server, row.kept));
        }
        auto status = std::make_shared<StatusLog>();
        // No fingerprint is passed, unlike in the version test below, so only what the trust
        // folder holds can speak for the server.
        std::shared_ptr<Transport> device = connectRemote(form->server()->address(), trustDir.path(), QString(), false, status);
        QString message;
        ASSERT_TRUE(status->waitFor(false, &message));
        for (const QString &part : row.messageHas)
            EXPECT_TRUE(message.contains(part)) << message.toStdString();
        // The write waits; it never reaches a server whose certificate was refused.
        device->send(request(Op::Commit, setWrite(probePath(), { { "n", 1 } }), token), [](Reply) {});
        // The write was sent first and its reply is ignored. This read gives the client a second
        // request to answer, and kUnavailable shows that it reports the refusal instead of waiting
        // for a connection.
        EXPECT_EQ(roundTrip(*device, request(Op::Get, { { "path", probePath() } }, token), std::chrono::seconds(10)).code, kUnavailable);
        device->close();
        // A refusal leaves the trust folder as it was: the new fingerprint is not taken over and
        // the old one is not dropped. For the row never confirmed, both sides are empty.
        EXPECT_EQ(ServerTrust(trustDir.path()).keptFingerprint(server), row.kept);
    }
    // Looks at the real server through a trusted connection, to show that neither row's write
    // reached it later.
    expectStillServingAndNothingStored();
}

TEST_F(ServerHostileInput, AServerOfAnotherVersionIsRefusedWithAClearMessage)
{
    // A server that speaks protocol version 2, on the real server's certificate (already confirmed below).
    const QString folder = QFileInfo(form->trustFolder()).path();
    const QByteArray cert = (folder + "/server.crt").toLocal8Bit();
    const QByteArray key = (folder + "/server.key").toLocal8Bit();
    httplib::SSLServer newer(cert.constData(), key.constData());
    // The pattern matches any POST below /v1/, so whichever request the client sends first gets
    // the version refusal.
    newer.Post(R"(/v1/.*)", [](const httplib::Request &, httplib::Response &res) {
        res.status = wire::kHttpVersionMismatch;
        res.set_header(wire::kVersionHeader, "2");
        const QByteArray body = wire::encodeReply(Reply::failure(kFailedPrecondition, "This server speaks protocol version 2."));
        res.set_content(body.constData(), std::size_t(body.size()), wire::kContentType);
    });
    // The port is bound before the thread starts, so its number is known when the client's address
    // is put together.
    const int newerPort = newer.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { newer.listen_after_bind(); });

    auto status = std::make_shared<StatusLog>();
    std::shared_ptr<Transport> device = connectRemote(
        QStringLiteral("https://127.0.0.1:%1").arg(newerPort), form->trustFolder(), form->server()->fingerprint(), false, status);
    QString message;
    // From here to the join the checks are EXPECT only. A failing ASSERT would return with the
    // thread still joinable, and destroying such a std::thread ends the whole process.
    EXPECT_TRUE(status->waitFor(false, &message));
    EXPECT_TRUE(message.contains("another version")) << message.toStdString();
    EXPECT_TRUE(message.contains("protocol 2")) << message.toStdString();
    const Reply read = roundTrip(*device, request(Op::Get, { { "path", probePath() } }, token), std::chrono::seconds(10));
    EXPECT_EQ(read.code, kUnavailable);
    // The failed request carries the same text as the status, so a caller that sees only replies
    // learns the reason too.
    EXPECT_EQ(read.message, message);
    device->close();
    // stop() makes the listening call in the thread return. Without it the join would wait for
    // ever.
    newer.stop();
    serving.join();
}

} // namespace
