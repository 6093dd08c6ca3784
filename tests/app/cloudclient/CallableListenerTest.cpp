/*
 * Tests the loopback HTTP listener that takes activity-log calls: what it answers, what it refuses
 * and how it treats slow clients. One test builds a listener of its own with small limits and stub
 * callbacks; the others reach one through the base address of the fixture's app, most with the
 * signed-in user's token. Raw sockets send what an HTTP client would not, such as unfinished
 * heads, while httplib posts the ordinary requests. What was recorded is checked in activity.jsonl
 * under the fixture's root. The two tests with many connections open them first, post one request
 * beside them, then wait for the server to close them.
 */
#include "CloudTestSupport.h"

#include "backend/CallableHttpListener.h"
#include "cloudclient/FunctionsBaseUrl.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace firebase;
using namespace cloudtest;

namespace {

class CallableListenerTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    // Empty when no token could be had, so callers assert that it is not before they build a
    // header with it.
    std::string idToken()
    {
        const auto token = auth::Auth::GetAuth(app.get())->current_user().GetToken(false);
        return await(token) && token.error() == 0 ? *token.result() : std::string();
    }
    // Empty too when the file cannot be opened, so a log that was never created counts as nothing
    // recorded.
    QByteArray activityLog() const
    {
        QFile file(root() + "/activity.jsonl");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A connected socket to 127.0.0.1 at the port; -1 when it cannot connect.
int connectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Everything the server sends until it closes (a generous bound against a hang only).
std::string readToEnd(int socket)
{
    // After 60 s without a byte recv fails, which ends the loop below instead of blocking the test
    // for good.
    timeval limit { 60, 0 };
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        // Zero means the server closed, a negative value an error or the time limit. Either way
        // the bytes received so far are returned, perhaps none.
        if (got <= 0)
            return answer;
        answer.append(buffer, std::size_t(got));
    }
}

// The status of an HTTP answer; 0 when there is none.
int statusOf(const std::string &answer)
{
    // Searching backwards from position 0 matches at the very start only. The prefix is 9
    // characters long, so "HTTP/1.1 431 ..." is read from its "431".
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// A sign-in posted to the activity log as the program posts it, with a generous read limit against a
// hang only; elapsedMs: how long the answer took.
httplib::Result postSignInActivity(const QUrl &base, const std::string &idToken, qint64 &elapsedMs)
{
    // Started before the client exists, so the time includes connecting.
    QElapsedTimer answered;
    answered.start();
    httplib::Client client(base.host().toStdString(), base.port());
    client.set_read_timeout(std::chrono::seconds(60));
    httplib::Result response = client.Post("/lmx-logActivity", { { "Authorization", "Bearer " + idToken } },
        R"({"data":{"event":"login","success":true,"details":{}}})", "application/json");
    // Set whether or not an answer came; callers check the result before they judge the time.
    elapsedMs = answered.elapsed();
    return response;
}

} // namespace

// Each case sends its bytes on a connection of its own and leaves it open. An unfinished request
// can therefore only end by the listener's own time limits, and reading to the end also shows that
// it closes after answering.
TEST(CallableListenerLimitsTest, RequestsPastTheirLimitsAreAnsweredWithTheirErrorBeforeTheyAreRead)
{
    lmcloud::HttpRequestLimits limits;
    // Short, so that the cases which wait for a 408 take well under a second each.
    limits.headTime = std::chrono::milliseconds(300);
    limits.requestTime = std::chrono::milliseconds(600);
    limits.maxHeadBytes = 1024;
    limits.maxBodyBytes = 1000;
    // Atomic because the listener may call back on another thread than the test's.
    std::atomic<int> dispatched = 0;
    // Stub callbacks: one token is known, any other gives an empty uid, and each dispatched call
    // is counted and answered at once.
    lmcloud::CallableHttpListener listener([](const QString &token) { return token == "valid" ? QString("uid-1") : QString(); },
        [&dispatched](const QString &, const QJsonValue &, const QString &, std::function<void(lmcloud::LocalBackend::CallReply)> done) {
            ++dispatched;
            done({ lmcloud::kOk, QString(), QJsonObject { { "ok", true } } });
        },
        limits);
    ASSERT_TRUE(listener.start());
    const int port = QUrl(listener.baseUrl()).port();
    // Left without the blank line that ends a head, so a case can add headers, or send it as it is
    // for a head that never ends.
    const std::string head = "POST /lmx-logActivity HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer valid\r\n";
    const std::string body = R"({"data":{"event":"login"}})";
    const std::string whole = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    struct Case
    {
        const char *name;
        std::string sent; // all the client ever sends; it then only waits
        int status;
    };
    // The sizes sit against the limits above: 2000 bytes of padding exceed a head of 1024, and
    // 1001 is one byte more than the largest body of 1000.
    const std::vector<Case> cases = {
        { "a whole request", whole, 200 },
        { "a head larger than the limit", head + "X-Pad: " + std::string(2000, 'x') + "\r\n\r\n", 431 },
        // The body is never sent: the answer comes from the announced length.
        { "a body announced past the limit", head + "Content-Length: 1001\r\n\r\n", 413 },
        { "a body without a length", head + "\r\n" + body, 411 },
        { "a chunked body", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501 },
        { "a request line that is none", "hello there\r\n\r\n", 400 },
        { "a head that never ends", head, 408 },
        { "a body shorter than announced", head + "Content-Length: 500\r\n\r\n" + body, 408 },
        { "another path", "POST /lmx-signup HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 404 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int socket = connectTo(port);
        ASSERT_GE(socket, 0);
        // MSG_NOSIGNAL turns a connection the server has already closed into a failed send;
        // without it SIGPIPE would end the whole test program. Comparing the count makes sure the
        // case went out complete.
        ASSERT_EQ(::send(socket, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), ssize_t(c.sent.size()));
        const std::string answer = readToEnd(socket);
        ::close(socket);
        EXPECT_EQ(statusOf(answer), c.status) << answer;
    }
    // Only the whole request reached the callback; the other eight were answered without it.
    EXPECT_EQ(dispatched.load(), 1);
}

TEST_F(CallableListenerTest, ActivityLogNeedsAValidBearerToken)
{
    const QUrl base(lmcloud::functionsBaseUrl(app.get()));
    ASSERT_EQ(base.scheme(), "http");
    ASSERT_EQ(base.host(), "127.0.0.1");
    ASSERT_GT(base.port(), 0);
    EXPECT_EQ(lmcloud::functionsBaseUrl(app.get()), base.toString()); // one listener per back-end

    const std::string valid = idToken();
    ASSERT_FALSE(valid.empty());
    // A character inside the signature (the last one also carries unused bits, which decode alike).
    std::string forged = valid;
    // A reference into the copy, so valid stays usable for the later cases. An 'A' becomes 'B' and
    // anything else becomes 'A', so the character is sure to differ.
    char &changed = forged[forged.size() - 5];
    changed = changed == 'A' ? 'B' : 'A';
    const std::string record = R"({"data":{"event":"login","success":true,"details":{},"client":{"platform":"Mac"}}})";
    struct Case
    {
        const char *name;
        std::string authorization;
        std::string body;
        int status;
        // Null where success is expected; the checks below branch on it.
        const char *errorStatus;
    };
    // The accepted case must stay last: each refused one checks that the log is still empty, which
    // would fail once a record is in it.
    const std::vector<Case> cases = {
        { "no token", "", record, 401, "UNAUTHENTICATED" },
        { "forged token", "Bearer " + forged, record, 401, "UNAUTHENTICATED" },
        { "another scheme", "Basic " + valid, record, 401, "UNAUTHENTICATED" },
        { "no data", "Bearer " + valid, R"({"event":"login"})", 400, "INVALID_ARGUMENT" },
        { "valid token", "Bearer " + valid, record, 200, nullptr },
    };
    httplib::Client client(base.host().toStdString(), base.port());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers;
        // Without a token the header is left out altogether, not sent empty.
        if (!c.authorization.empty())
            headers.emplace("Authorization", c.authorization);
        const httplib::Result response = client.Post("/lmx-logActivity", headers, c.body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(response->body)).object();
        if (c.errorStatus) {
            EXPECT_EQ(answer.value("error").toObject().value("status").toString(), c.errorStatus);
            EXPECT_TRUE(activityLog().isEmpty());
        } else {
            EXPECT_EQ(answer.value("result").toObject().value("ok"), QJsonValue(true));
        }
    }
    // One record "x\n" splits into "x" and an empty rest, so a second record would make the size
    // 3.
    const QList<QByteArray> lines = activityLog().split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and its line break
    const QJsonObject logged = QJsonDocument::fromJson(lines.first()).object();
    // The posted record names no user, so this uid can only come from the token.
    EXPECT_EQ(logged.value("uid").toString().toStdString(), uid);
    EXPECT_EQ(logged.value("data").toObject().value("event").toString(), "login");
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user, which would otherwise spoil the comparison. What is left must be read and write for
    // the owner alone.
    EXPECT_EQ(QFileInfo(root() + "/activity.jsonl").permissions() & QFile::Permissions(0x7077),
        QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(CallableListenerTest, ConfiguredAddressIsUsedAsItStands)
{
    std::unique_ptr<AppOptions> options(AppOptions::LoadFromJsonConfig(
        configJson(root(), "lumora-test", { { "functions_base_url", "https://functions.example.com/base" } }).c_str()));
    ASSERT_TRUE(options);
    // A second App beside the fixture's, so it needs a name of its own.
    std::unique_ptr<App> configured(App::Create(*options, uniqueName("configured").c_str()));
    ASSERT_TRUE(configured);
    EXPECT_EQ(lmcloud::functionsBaseUrl(configured.get()), "https://functions.example.com/base");
    // Without an app the address is empty.
    EXPECT_TRUE(lmcloud::functionsBaseUrl(nullptr).isEmpty());
}

TEST_F(CallableListenerTest, ServesTheActivityLogOnly)
{
    const QUrl base(lmcloud::functionsBaseUrl(app.get()));
    const std::string valid = idToken();
    ASSERT_FALSE(valid.empty());
    // Every other function, ours or a test's stand-in, stays out of reach of the loopback port.
    std::atomic<int> standInCalls = 0;
    // With a handler registered, a 404 for this name shows that the listener does not pass it on,
    // not merely that nobody would answer.
    lmcloud::TestApi::setFunctionHandler(
        app.get(), "lmx-detectFaceLandmarks", [&](const Variant &, const std::string &) {
            ++standInCalls;
            return lmcloud::TestApi::FunctionReply { Variant(true), 0, "" };
        });
    // The case exists and belongs to the signed-in user, so a refused deletion cannot be put down
    // to a missing document or a foreign owner.
    ASSERT_TRUE(await(firestore::Firestore::GetInstance(app.get())
                          ->Document("lmx_cases/{0b9d2f52-4c53-4a57-8b2f-1f6b5d0e7a11}")
                          .Set({ { "owner_uid", firestore::FieldValue::String(uid) } })));
    struct Case
    {
        const char *name;
        std::string path;
        std::string body;
    };
    // The last path only begins with the served name, so matching by prefix would let it through.
    const std::vector<Case> cases = {
        { "delete a case", "/lmx-deleteCase", R"({"data":{"caseId":"{0b9d2f52-4c53-4a57-8b2f-1f6b5d0e7a11}"}})" },
        { "sign up", "/lmx-signup", R"({"data":{"email":"new@example.com","password":"long enough"}})" },
        { "a test's stand-in", "/lmx-detectFaceLandmarks", R"({"data":{}})" },
        { "no such function", "/lmx-nothing", R"({"data":{}})" },
        { "below the served name", "/lmx-logActivity/more", R"({"data":{}})" },
    };
    httplib::Client client(base.host().toStdString(), base.port());
    // Every request carries a valid token, so a 404 comes from the path and not from a failed
    // sign-in check.
    const httplib::Headers headers { { "Authorization", "Bearer " + valid } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result response = client.Post(c.path, headers, c.body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
    }
    EXPECT_EQ(standInCalls.load(), 0);
    // The status alone would not show that nothing happened, so the document is read back and the
    // log checked as well.
    const auto kept = firestore::Firestore::GetInstance(app.get())
                          ->Document("lmx_cases/{0b9d2f52-4c53-4a57-8b2f-1f6b5d0e7a11}")
                          .Get();
    ASSERT_TRUE(await(kept));
    EXPECT_TRUE(kept.result()->exists());
    EXPECT_TRUE(activityLog().isEmpty());
}

TEST_F(CallableListenerTest, IdleConnectionsAreDroppedAndNeverKeepARequestWaiting)
{
    const QUrl base(lmcloud::functionsBaseUrl(app.get()));
    ASSERT_GT(base.port(), 0);
    const std::string valid = idToken();
    ASSERT_FALSE(valid.empty());
    // Connections another program opens and never writes to.
    constexpr int idleCount = 100;
    // Kept open during the request, and closed one by one in the last loop.
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        const int socket = connectTo(base.port());
        ASSERT_GE(socket, 0);
        idle.push_back(socket);
    }

    qint64 elapsed = 0;
    const httplib::Result response = postSignInActivity(base, valid, elapsed);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    std::printf("[ figure ] a request beside %d idle connections answered in %lld ms\n", idleCount,
        static_cast<long long>(elapsed));
    // It was answered beside them, not after them: most are still open (a listener that served them in turn
    // would have timed them out before reaching the request).
    int stillOpen = 0;
    for (const int socket : idle) {
        char byte = 0;
        // Looks without waiting and without taking a byte: EAGAIN means open with nothing sent,
        // while 0 would mean closed by the server.
        stillOpen += ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN ? 1 : 0;
    }
    EXPECT_GT(stillOpen, idleCount / 2);

    // The server closes every idle connection: each reads as ended (a generous bound on the wait).
    for (const int socket : idle) {
        timeval limit { 60, 0 };
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        // Zero is an orderly close. A time-out would give -1 and a byte of an answer 1, so the
        // server must drop a silent connection without a word.
        EXPECT_EQ(::recv(socket, &byte, 1, 0), 0);
        ::close(socket);
    }
}

TEST_F(CallableListenerTest, TricklingConnectionsAreDroppedAndNeverKeepARequestWaiting)
{
    const QUrl base(lmcloud::functionsBaseUrl(app.get()));
    ASSERT_GT(base.port(), 0);
    const std::string valid = idToken();
    ASSERT_FALSE(valid.empty());
    // Connections of another program that send their head a byte at a time, over and over, until the test
    // is done: read one at a time, they would keep every thread of a listener busy for ever.
    constexpr int tricklingCount = 3000;
    // All are open at once, so the process must be allowed more file descriptors than this count.
    std::vector<int> trickling;
    for (int i = 0; i < tricklingCount; ++i) {
        const int socket = connectTo(base.port());
        ASSERT_GE(socket, 0);
        trickling.push_back(socket);
    }
    std::atomic<bool> done = false;
    // Reads the list of sockets without a lock, which works because the list is complete before
    // the thread starts and is not changed while it runs.
    std::thread trickler([&] {
        const std::string head = "POST /lmx-logActivity HTTP/1.1\r\nX-Slow: ";
        // One round sends the same single byte on every socket, so all the heads grow at the same
        // pace.
        for (std::size_t round = 0; !done.load(); ++round) {
            for (const int socket : trickling) {
                // The head text is 40 characters long: rounds 0 to 39 send it, and from round 40
                // on an 'x' lengthens the X-Slow value, so the line never ends.
                const char byte = round < head.size() ? head[round] : 'x';
                ::send(socket, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT); // a dropped one fails, as it may
            }
        }
    });

    qint64 elapsed = 0;
    // Posted while the trickler is still sending, so the listener has to serve it among the
    // unfinished heads.
    const httplib::Result response = postSignInActivity(base, valid, elapsed);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    // Served beside them, not after a head's time limit (3 s) had dropped some.
    EXPECT_LT(elapsed, 3000);
    std::printf("[ figure ] a request beside %d trickling connections answered in %lld ms\n", tricklingCount,
        static_cast<long long>(elapsed));

    // Every trickling connection is closed by the server, however long it goes on (a generous bound).
    int closed = 0;
    for (const int socket : trickling) {
        timeval limit { 60, 0 };
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[512];
        ssize_t got = 0;
        // Any answer sent before the close is read and thrown away; only how the connection ends
        // counts here.
        while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0) {
        }
        // A reset counts as closed too: TCP sends one when the server closes while bytes from the
        // trickler are unread or still arriving. Running into the 60 s limit gives another errno
        // and is not counted.
        closed += got == 0 || errno == ECONNRESET ? 1 : 0;
    }
    // Set only after the loop above, so the connections had to be closed while bytes were still
    // being sent to them.
    done = true;
    // Joined before the sockets are closed; otherwise the thread could send to a descriptor number
    // that has since been given to something else.
    trickler.join();
    for (const int socket : trickling)
        ::close(socket);
    EXPECT_EQ(closed, tricklingCount);
}
