// The callable-function client: what it sends, when it sends nothing, and how it reads replies.

#include "EventLoopWait.h"
#include "SessionTestSupport.h"

#include "platform/LMPlatform.h"
#include "shell/LMCallable.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using shelltest::SessionTest;

// Calls post and records what the handler got.
struct PostOutcome
{
    // Counted, not just flagged, so that a handler called twice is noticed as well as one never
    // called.
    int calls = 0;
    // Null when nothing was sent. Otherwise the test owns the reply and deletes it.
    QNetworkReply *reply = nullptr;
};

// The handler writes into a local through a reference, so this relies on post calling it before it
// returns. The tests check that by expecting one call without running the event loop first.
PostOutcome postCall(const QString &name, const QJsonObject &data, const QString &token, int timeoutMs = 0)
{
    PostOutcome outcome;
    LMCallable::post(
        name, data, token, nullptr,
        [&outcome](QNetworkReply *reply) {
            ++outcome.calls;
            outcome.reply = reply;
        },
        timeoutMs);
    return outcome;
}

// The scheme and the host are compared without regard to case, and the whole 127.x.x.x range
// counts as loopback. The host must match as a whole, so "localhost.example.com" is refused, and
// loopback does not help a scheme such as ftp.
TEST(LMCallable, OnlyHttpsOrThisMachinesLoopbackMayCarryTheToken)
{
    struct Case
    {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://functions.example.com", true },
        { "HTTPS://functions.example.com/base", true },
        { "http://127.0.0.1:4000", true },
        { "http://[::1]:4000", true },
        { "http://127.1.2.3:4000", true },
        { "http://LocalHost:4000", true },
        { "http://functions.example.com", false },
        { "http://192.168.1.10:4000", false },
        { "http://localhost.example.com", false },
        { "ftp://127.0.0.1", false },
        { "file:///tmp/functions", false },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(LMCallable::mayCarryIdToken(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

// A plain TEST without the session fixture, so no program has been started here. The handler must
// still be called once, with null, or a caller waiting for it would never go on.
TEST(LMCallable, WithoutACloudAppNothingIsSent)
{
    const PostOutcome outcome = postCall(QStringLiteral("lmx-logActivity"), {}, QStringLiteral("a.b.c"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.reply, nullptr);
}

// Adds nothing to SessionTest; it gives these tests a suite name of their own.
class CallableTest : public SessionTest
{
};

TEST_F(CallableTest, SendsThePostOfTheCallableProtocol)
{
    startProgram();
    const QJsonObject data { { QStringLiteral("x"), 1 }, { QStringLiteral("name"), QStringLiteral("Zoë") } };
    const PostOutcome outcome = postCall(QStringLiteral("lmx-example"), data, QStringLiteral("abc.def.ghi"), 5000);
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_NE(outcome.reply, nullptr);
    // The reply finishes only while the event loop runs, which waitFor does for up to 30 seconds.
    ASSERT_TRUE(lmtest::waitFor([&] { return outcome.reply->isFinished(); }, 30000));
    // The time limit handed to post must arrive on the request itself, in milliseconds.
    EXPECT_EQ(outcome.reply->request().transferTimeout(), 5000);
    delete outcome.reply;

    ASSERT_EQ(m_functions.requests().size(), 1);
    const CallableCaptureServer::Request request = m_functions.requests().at(0);
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/lmx-example"));
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer abc.def.ghi"));
    // Comparing bytes works because QJsonObject keeps its keys sorted: both sides give
    // {"data":{"name":"Zoë","x":1}}, with the name in UTF-8, whatever order the keys were written
    // in.
    EXPECT_EQ(
        request.body, QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson(QJsonDocument::Compact));
}

// Both refusals look the same to the caller: one call of the handler with a null reply.
TEST_F(CallableTest, NothingIsSentWithoutATokenOrToAnAddressTheTokenMayNotGoTo)
{
    startProgram();
    // A null token stands for a session that has none.
    PostOutcome outcome = postCall(QStringLiteral("lmx-logActivity"), {}, QString());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.reply, nullptr);

    // A plain-http functions base on another machine would carry the token in the clear.
    stopProgram();
    startProgram(Functions::Captured,
        { { QStringLiteral("functions_base_url"), QStringLiteral("http://functions.example.com") } });
    outcome = postCall(QStringLiteral("lmx-logActivity"), {}, QStringLiteral("a.b.c"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.reply, nullptr);
    // Checked once at the end for both calls, as the capture server keeps its list across the
    // restart of the program.
    EXPECT_TRUE(m_functions.requests().isEmpty());
}

// The replies come from real requests to the capture server, so parseReply sees the status and
// error that Qt sets on a finished reply.
TEST_F(CallableTest, ParseReplyReadsResultsErrorsAndMalformedReplies)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        // The values stand in the order valid status, status, result, error status, error message,
        // error details, transport error. An error without a status of its own becomes "UNKNOWN",
        // and a 200 with neither result nor error is reported as a malformed response.
        LMCallableReply expected;
    };
    const Case cases[] = {
        { "result", 200, R"({"result":{"ok":true,"n":2}})",
            { true, 200, QJsonObject { { "ok", true }, { "n", 2 } }, {}, {}, {}, {} } },
        { "error with status", 403,
            R"({"error":{"status":"PERMISSION_DENIED","message":"Only the owner","details":{"field":"caseId"}}})",
            { true, 403, {}, "PERMISSION_DENIED", "Only the owner", QJsonObject { { "field", "caseId" } }, {} } },
        { "error without status", 500, R"({"error":{"message":"It broke"}})",
            { true, 500, {}, "UNKNOWN", "It broke", {}, {} } },
        { "200 with an empty object", 200, "{}",
            { true, 200, {}, {}, {}, {}, "Malformed callable response (HTTP 200)" } },
    };
    QNetworkAccessManager *network = LMPlatform::instance()->networkAccessManager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_functions.setReply(c.status, c.body);
        // For 403 and 500 Qt also marks the reply as failed. The expected transport error is still
        // empty there, because a readable error object in the body takes precedence over Qt's own
        // error text.
        QNetworkReply *reply = network->post(QNetworkRequest(QUrl(m_functions.baseUrl() + "/f")), QByteArray("{}"));
        ASSERT_TRUE(lmtest::waitFor([&] { return reply->isFinished(); }, 30000));
        const LMCallableReply parsed = LMCallable::parseReply(reply);
        EXPECT_EQ(parsed.httpStatusValid, c.expected.httpStatusValid);
        EXPECT_EQ(parsed.httpStatus, c.expected.httpStatus);
        EXPECT_EQ(parsed.result, c.expected.result);
        EXPECT_EQ(parsed.errorStatus, c.expected.errorStatus);
        EXPECT_EQ(parsed.errorMessage, c.expected.errorMessage);
        EXPECT_EQ(parsed.errorDetails, c.expected.errorDetails);
        EXPECT_EQ(parsed.transportError, c.expected.transportError);
        // parseReply only reads the reply and does not take it over, so the test deletes it.
        delete reply;
    }

    // A reply that failed before any response: no status, the network error's text.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QNetworkReply *refused
        = network->post(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port))), QByteArray("{}"));
    ASSERT_TRUE(lmtest::waitFor([&] { return refused->isFinished(); }, 30000));
    const LMCallableReply parsed = LMCallable::parseReply(refused);
    EXPECT_FALSE(parsed.httpStatusValid);
    EXPECT_EQ(parsed.httpStatus, 0);
    EXPECT_FALSE(parsed.transportError.isEmpty());
    // Reads the reply after it was parsed, which needs it to be still alive.
    EXPECT_EQ(parsed.transportError, refused->errorString());
    EXPECT_TRUE(parsed.errorStatus.isEmpty());
    delete refused;

    // A null reply is what the handler gets when nothing was sent, so parsing it must give an
    // empty result and not crash.
    const LMCallableReply none = LMCallable::parseReply(nullptr);
    EXPECT_FALSE(none.httpStatusValid);
    EXPECT_TRUE(none.transportError.isEmpty() && none.errorStatus.isEmpty() && none.result.isEmpty());
}

} // namespace
