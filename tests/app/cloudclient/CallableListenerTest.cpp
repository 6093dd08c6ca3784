#include "CloudTestSupport.h"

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
    std::string idToken()
    {
        const auto token = auth::Auth::GetAuth(app.get())->current_user().GetToken(false);
        return await(token) && token.error() == 0 ? *token.result() : std::string();
    }
    QByteArray activityLog() const
    {
        QFile file(root() + "/activity.jsonl");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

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
    char &changed = forged[forged.size() - 5];
    changed = changed == 'A' ? 'B' : 'A';
    const std::string record = R"({"data":{"event":"login","success":true,"details":{},"client":{"platform":"Mac"}}})";
    struct Case
    {
        const char *name;
        std::string authorization;
        std::string body;
        int status;
        const char *errorStatus;
    };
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
    const QList<QByteArray> lines = activityLog().split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and its line break
    const QJsonObject logged = QJsonDocument::fromJson(lines.first()).object();
    EXPECT_EQ(logged.value("uid").toString().toStdString(), uid);
    EXPECT_EQ(logged.value("data").toObject().value("event").toString(), "login");
    EXPECT_EQ(QFileInfo(root() + "/activity.jsonl").permissions() & QFile::Permissions(0x7077),
        QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(CallableListenerTest, ConfiguredAddressIsUsedAsItStands)
{
    std::unique_ptr<AppOptions> options(AppOptions::LoadFromJsonConfig(
        configJson(root(), "lumora-test", { { "functions_base_url", "https://functions.example.com/base" } }).c_str()));
    ASSERT_TRUE(options);
    std::unique_ptr<App> configured(App::Create(*options, uniqueName("configured").c_str()));
    ASSERT_TRUE(configured);
    EXPECT_EQ(lmcloud::functionsBaseUrl(configured.get()), "https://functions.example.com/base");
    EXPECT_TRUE(lmcloud::functionsBaseUrl(nullptr).isEmpty());
}

TEST_F(CallableListenerTest, ServesTheActivityLogOnly)
{
    const QUrl base(lmcloud::functionsBaseUrl(app.get()));
    const std::string valid = idToken();
    ASSERT_FALSE(valid.empty());
    // Every other function, ours or a test's stand-in, stays out of reach of the loopback port.
    std::atomic<int> standInCalls = 0;
    lmcloud::TestApi::setFunctionHandler(
        app.get(), "lmx-detectFaceLandmarks", [&](const Variant &, const std::string &) {
            ++standInCalls;
            return lmcloud::TestApi::FunctionReply { Variant(true), 0, "" };
        });
    ASSERT_TRUE(await(firestore::Firestore::GetInstance(app.get())
                          ->Document("lmx_cases/{0b9d2f52-4c53-4a57-8b2f-1f6b5d0e7a11}")
                          .Set({ { "owner_uid", firestore::FieldValue::String(uid) } })));
    struct Case
    {
        const char *name;
        std::string path;
        std::string body;
    };
    const std::vector<Case> cases = {
        { "delete a case", "/lmx-deleteCase", R"({"data":{"caseId":"{0b9d2f52-4c53-4a57-8b2f-1f6b5d0e7a11}"}})" },
        { "sign up", "/lmx-signup", R"({"data":{"email":"new@example.com","password":"long enough"}})" },
        { "a test's stand-in", "/lmx-detectFaceLandmarks", R"({"data":{}})" },
        { "no such function", "/lmx-nothing", R"({"data":{}})" },
        { "below the served name", "/lmx-logActivity/more", R"({"data":{}})" },
    };
    httplib::Client client(base.host().toStdString(), base.port());
    const httplib::Headers headers { { "Authorization", "Bearer " + valid } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result response = client.Post(c.path, headers, c.body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
    }
    EXPECT_EQ(standInCalls.load(), 0);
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
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(socket, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(base.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        idle.push_back(socket);
    }

    QElapsedTimer answered;
    answered.start();
    httplib::Client client(base.host().toStdString(), base.port());
    client.set_read_timeout(std::chrono::seconds(60)); // a generous bound against a hang only
    const httplib::Result response = client.Post("/lmx-logActivity", { { "Authorization", "Bearer " + valid } },
        R"({"data":{"event":"login","success":true,"details":{}}})", "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    std::printf("[ figure ] a request beside %d idle connections answered in %lld ms\n", idleCount,
        static_cast<long long>(answered.elapsed()));
    // It was answered beside them, not after them: most are still open (a listener that served them in turn
    // would have timed them out before reaching the request).
    int stillOpen = 0;
    for (const int socket : idle) {
        char byte = 0;
        stillOpen += ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN ? 1 : 0;
    }
    EXPECT_GT(stillOpen, idleCount / 2);

    // The server closes every idle connection: each reads as ended (a generous bound on the wait).
    for (const int socket : idle) {
        timeval limit { 60, 0 };
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        EXPECT_EQ(::recv(socket, &byte, 1, 0), 0);
        ::close(socket);
    }
}
