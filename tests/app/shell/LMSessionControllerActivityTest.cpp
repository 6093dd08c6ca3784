// The session's activity log on the wire and at the back-end, and the minimum application version.

#include "EventLoopWait.h"
#include "ServerTestSupport.h"
#include "SessionTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "platform/LMLinuxPlatform.h"
#include "shell/LMCallable.h"
#include "shell/LMSessionController.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

using firebase::firestore::FieldValue;
using shelltest::SessionTest;

// Each test begins with a running program that sends its activity to the capture server, and with
// an account it can sign in to.
class SessionActivityTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        startProgram();
        uid = QString::fromStdString(seedAccount(email, password));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // account being there.
        ASSERT_FALSE(uid.isEmpty());
    }

    // The count is the total since the capture server began, not the number of new requests. It is
    // met by more requests too, so a test that needs an exact number has to check that itself.
    bool waitForRequests(qsizetype count)
    {
        return lmtest::waitFor([&] { return m_functions.requests().size() >= count; }, 30000);
    }

    // The seeded account's id, against which the tests compare the uid in the session, the tokens
    // and the log lines.
    QString uid;
};

// Two records are expected: the login, which the session writes by itself, and the one logged
// here.
TEST_F(SessionActivityTest, ARecordTravelsAsACallableCallWithTheSessionsBearerToken)
{
    signInThroughSession(email, password);
    const QString token = session()->sessionToken();
    ASSERT_FALSE(token.isEmpty());
    // The last argument becomes the record's "success" and the map becomes its "details".
    LMSessionController::logActivity(QStringLiteral("case_created"),
        { { QStringLiteral("case_id"), QStringLiteral("{6f1c0c9e-8d55-4c5e-9c43-1d2f7f3b1a20}") },
            { QStringLiteral("count"), 3 } },
        true);
    ASSERT_TRUE(waitForRequests(2));

    // Taken from the session's own function because the values depend on the machine that runs the
    // test; only the platform is checked against a fixed text.
    const QJsonObject client = QJsonObject::fromVariantMap(LMSessionController::sessionClientInfo());
    EXPECT_EQ(client.value(QStringLiteral("platform")).toString(), QStringLiteral("Linux"));
    struct Case
    {
        const char *name;
        QJsonObject data;
    };
    // In the order of sending, since the loop below pairs row i with request i.
    const Case cases[] = {
        { "login", { { "event", "login" }, { "success", true }, { "details", QJsonObject() }, { "client", client } } },
        { "case created",
            { { "event", "case_created" }, { "success", true },
                { "details", QJsonObject { { "case_id", "{6f1c0c9e-8d55-4c5e-9c43-1d2f7f3b1a20}" }, { "count", 3 } } },
                { "client", client } } },
    };
    const QList<CallableCaptureServer::Request> requests = m_functions.requests();
    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const CallableCaptureServer::Request &request = requests.at(i);
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.path, QByteArray("/lmx-logActivity"));
        EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + token.toUtf8());
        // The compact JSON text of {"data": record}.
        EXPECT_EQ(request.body,
            QJsonDocument(QJsonObject { { QStringLiteral("data"), c.data } }).toJson(QJsonDocument::Compact));
    }
}

// Checks the other way out: the record passes through the embedded back-end, which adds the uid of
// the signed-in user to each line.
TEST_F(SessionActivityTest, TheBackEndsLoopbackListenerRecordsTheSessionsEvents)
{
    // SetUp has already started a program that sends to the capture server, so that one must end
    // before another can run with the back-end's listener.
    stopProgram();
    startProgram(Functions::BackEnd);
    signInThroughSession(email, password);
    // The login is awaited before logging out, so that the second wait can only be met by the
    // logout.
    ASSERT_TRUE(lmtest::waitFor([&] { return backEndActivityLines().size() == 1; }, 30000));
    session()->logout();
    ASSERT_TRUE(lmtest::waitFor([&] { return backEndActivityLines().size() == 2; }, 30000));
    for (const QJsonObject &line : backEndActivityLines())
        EXPECT_EQ(line.value(QStringLiteral("uid")).toString(), uid);
    QStringList events;
    for (const QJsonObject &record : backEndActivity())
        events.append(record.value(QStringLiteral("event")).toString());
    // Sorted so that the comparison does not depend on the order in which the lines were written.
    events.sort();
    EXPECT_EQ(events, QStringList({ "login", "logout" }));
    // Nothing went to the capture server.
    EXPECT_TRUE(m_functions.requests().isEmpty());
}

TEST_F(SessionActivityTest, AKeptSignInStartsASessionWithoutAnInteractiveLogin)
{
    signInThroughSession(email, password);
    ASSERT_TRUE(waitForRequests(1));
    stopProgram(); // the sign-in is kept

    startProgram();
    LMSessionController *s = session();
    // The kept session may be ready before this line or come up later. Between the check and the
    // spy no event loop runs, so sessionCreated cannot slip through unnoticed.
    if (!s->loggedIn() || s->userId().isEmpty()) {
        QSignalSpy created(s, &LMSessionController::sessionCreated);
        ASSERT_TRUE(created.wait(30000));
    }
    EXPECT_EQ(s->userId(), uid);
    s->logout();
    // Records leave in the order they were made: the second run's first record is its logout.
    ASSERT_TRUE(waitForRequests(2));
    // The list covers both runs. A login recorded for the restored session would stand between
    // these two, so its absence shows that no interactive login took place.
    EXPECT_EQ(m_functions.events(), QStringList({ "login", "logout" }));
}

// The required version is read from the stored document at each login. Anything that cannot be
// compared, such as no document, a number, "soon" or an application without a version, lets the
// session through.
TEST_F(SessionActivityTest, TheMinimumVersionAllowsOrRefusesTheSession)
{
    struct Case
    {
        const char *name;
        std::optional<FieldValue> stored; // nullopt: no document
        QString applicationVersion;
        // "3.2" against 3.2.0 counts as equal, while 3.4.0 is below both "3.4.1" and "3.5" and is
        // refused.
        bool refused;
    };
    // The missing document comes first: the others store it.
    const Case cases[] = {
        { "missing document", std::nullopt, "3.4.0", false },
        { "equal after normalising", FieldValue::String("3.2"), "3.2.0", false },
        { "newer application", FieldValue::String("3.3"), "3.4.0", false },
        { "older patch", FieldValue::String("3.4.1"), "3.4.0", true },
        { "older minor", FieldValue::String("3.5"), "3.4.0", true },
        { "a number, not text", FieldValue::Double(3.5), "3.4.0", false },
        { "not a version", FieldValue::String("soon"), "3.4.0", false },
        { "no application version", FieldValue::String("3.5"), "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            ASSERT_EQ(lmcloud::TestApi::seedDocument(
                          cloudApp(), "lmx_config/general", { { "min_application_version", *c.stored } }),
                0);
        }
        QCoreApplication::setApplicationVersion(c.applicationVersion);
        // The capture server keeps the requests of earlier rows, so this row's records are found
        // by counting on from here.
        const qsizetype before = m_functions.requests().size();
        LMSessionController *s = session();
        // Both spies stand before the login so that neither signal can be missed.
        QSignalSpy created(s, &LMSessionController::sessionCreated);
        QSignalSpy unsupported(s, &LMSessionController::applicationVersionUnsupported);
        s->login(QString::fromLatin1(email), QString::fromLatin1(password));

        if (!c.refused) {
            ASSERT_TRUE(created.wait(30000));
            EXPECT_EQ(unsupported.size(), 0);
            ASSERT_TRUE(waitForRequests(before + 1));
            // The first record after the count taken above is this row's login.
            const CallableCaptureServer::Request login = m_functions.requests().at(before);
            EXPECT_EQ(login.event(), QStringLiteral("login"));
            EXPECT_TRUE(login.data().value(QStringLiteral("success")).toBool());
            // Logging out and waiting for its record lets the next row start signed out, and keeps
            // a late logout from being counted as that row's first request.
            s->logout();
            ASSERT_TRUE(waitForRequests(before + 2));
            continue;
        }

        // The signal carries the required version first and the application's own version second.
        ASSERT_TRUE(unsupported.wait(30000));
        EXPECT_EQ(unsupported.at(0).at(0).toString(), QString::fromStdString(c.stored->string_value()));
        EXPECT_EQ(unsupported.at(0).at(1).toString(), c.applicationVersion);
        EXPECT_EQ(created.size(), 0);
        EXPECT_FALSE(s->loggedIn());
        // A refused session still leaves two records, a failed login and then a logout.
        ASSERT_TRUE(waitForRequests(before + 2));
        // The login and the logout share these details; the logout adds the reason.
        const QJsonObject rejection {
            { "required_version", QString::fromStdString(c.stored->string_value()) },
            { "current_version", c.applicationVersion },
            { "interactive", true },
            { "enforced_by", "client" },
        };
        const CallableCaptureServer::Request login = m_functions.requests().at(before);
        const CallableCaptureServer::Request logout = m_functions.requests().at(before + 1);
        EXPECT_EQ(login.event(), QStringLiteral("login"));
        EXPECT_FALSE(login.data().value(QStringLiteral("success")).toBool());
        EXPECT_EQ(login.data().value(QStringLiteral("details")).toObject(), rejection);
        EXPECT_EQ(logout.event(), QStringLiteral("logout"));
        QJsonObject logoutDetails = rejection;
        logoutDetails.insert(QStringLiteral("reason"), QStringLiteral("version_unsupported"));
        EXPECT_EQ(logout.data().value(QStringLiteral("details")).toObject(), logoutDetails);
        // Both records carry the token of the account that signed in. The password was accepted
        // before the version was checked, and the records must leave while that token can still be
        // used.
        EXPECT_EQ(login.bearerUid(), uid);
        EXPECT_EQ(logout.bearerUid(), uid);
    }
}

} // namespace

namespace {

// A program on a clinic's server: its activity log goes to that server, over its HTTPS with the
// certificate the user confirmed, and lands in the server's log under the signed-in user.
class ServerActivityTest : public shelltest::SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        form = servertest::BackendForm::make(servertest::BackendForm::Kind::Server);
        // Checked here so that the tests can use form->server() without testing it for null.
        ASSERT_TRUE(form->server() && form->server()->running());
    }
    // The log holds one JSON object per line. A file that does not exist yet gives an empty list,
    // so a test can poll this before the first record is written.
    QList<QJsonObject> serverActivity() const
    {
        QFile file(form->storeRoot() + QStringLiteral("/activity.jsonl"));
        QList<QJsonObject> lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                // The text after the last line break is empty and would otherwise count as a
                // record.
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
            }
        }
        return lines;
    }

    // Owns the server process and its store, made anew for each test, so the log starts empty.
    std::unique_ptr<servertest::BackendForm> form;
};

TEST_F(ServerActivityTest, TheActivityLogReachesTheServerTheProgramIsOn)
{
    // Passing the server's own fingerprint stands for a certificate the user has confirmed. The
    // trust folder lies below the test's own root, which keeps it apart from a real user's.
    startProgram(Functions::BackEnd,
        { { "kind", "server" }, { "address", form->server()->address() }, { "fingerprint", form->server()->fingerprint() },
            { "trust_folder", m_root.filePath(QStringLiteral("trust")) } });
    signInThroughSession(servertest::kEmail, servertest::kPassword);
    LMSessionController::logActivity(QStringLiteral("case_created"),
        { { QStringLiteral("case_id"), QStringLiteral("{6f1c0c9e-8d55-4c5e-9c43-1d2f7f3b1a20}") } }, true);
    ASSERT_TRUE(lmtest::waitFor([&] { return serverActivity().size() >= 2; }, 30000));

    const QList<QJsonObject> lines = serverActivity();
    // The wait is met by two or more lines; this makes sure that no record was written twice.
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject client = QJsonObject::fromVariantMap(LMSessionController::sessionClientInfo());
    const QJsonObject expected[] = {
        { { "event", "login" }, { "success", true }, { "details", QJsonObject() }, { "client", client } },
        { { "event", "case_created" }, { "success", true },
            { "details", QJsonObject { { "case_id", "{6f1c0c9e-8d55-4c5e-9c43-1d2f7f3b1a20}" } } }, { "client", client } },
    };
    // Two calls of their own, which may overtake one another on the way.
    for (const QJsonObject &record : expected) {
        const QString event = record.value(QStringLiteral("event")).toString();
        SCOPED_TRACE(event.toStdString());
        // The record the program sent lies under "data", beside the uid the server added, so the
        // event is looked up one level down.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QJsonObject &l) {
            return l.value(QStringLiteral("data")).toObject().value(QStringLiteral("event")).toString() == event;
        });
        // Must stop the test here, as the iterator is dereferenced next.
        ASSERT_NE(line, lines.end());
        EXPECT_EQ(line->value(QStringLiteral("uid")).toString(), form->seeded().uid);
        // Compared as compact text, so that a failure prints both records in readable form.
        EXPECT_EQ(QJsonDocument(line->value(QStringLiteral("data")).toObject()).toJson(QJsonDocument::Compact).toStdString(),
            QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString());
    }
    // Nothing went to the embedded back-end's log.
    EXPECT_TRUE(backEndActivityLines().isEmpty());
}

// The platform follows the server's reachability only while a program on it runs: after it, the
// system's verdict counts again (a later program on this computer is not held offline by a dead server).
TEST_F(ServerActivityTest, AProgramGoneLeavesTheNetworkVerdictToTheSystem)
{
    startProgram(Functions::BackEnd,
        { { "kind", "server" }, { "address", form->server()->address() }, { "fingerprint", form->server()->fingerprint() },
            { "trust_folder", m_root.filePath(QStringLiteral("trust")) } });
    signInThroughSession(servertest::kEmail, servertest::kPassword);
    auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
    // The network must first be seen as connected; otherwise the wait after the kill could be met
    // without the server's loss having any effect.
    ASSERT_TRUE(lmtest::waitFor([&] { return platform->connectedToNetwork(); }, 30000));
    form->server()->kill();
    ASSERT_TRUE(lmtest::waitFor([&] { return !platform->connectedToNetwork(); }, 30000));

    stopProgram();
    // Plays the system's report that the network is up. The server is still dead, so the platform
    // can only turn connected if it no longer listens to the server.
    platform->setNetworkReachable(true);
    EXPECT_TRUE(lmtest::waitFor([&] { return platform->connectedToNetwork(); }, 10000));
}

TEST_F(ServerActivityTest, AnotherCertificateOnTheServersAddressGetsNothing)
{
    startProgram(Functions::BackEnd,
        { { "kind", "server" }, { "address", form->server()->address() }, { "fingerprint", form->server()->fingerprint() },
            { "trust_folder", m_root.filePath(QStringLiteral("trust")) } });
    signInThroughSession(servertest::kEmail, servertest::kPassword);
    // Taken while the real server is still up, so the call below has a genuine token that could be
    // given away.
    const QString token = session()->sessionToken();
    ASSERT_FALSE(token.isEmpty());
    // Another server, with a certificate of its own, takes the address.
    const int port = form->server()->port();
    // The first server has to be gone before another can listen on its port.
    form->server()->kill();
    // Declared before the process, so it is destroyed after it, and the folder is not removed from
    // under the other server.
    QTemporaryDir otherFolder;
    servertest::ServerProcess other;
    ASSERT_TRUE(other.start(otherFolder.path(), { QStringLiteral("--port"), QString::number(port) }));
    // With equal fingerprints the program would rightly accept the other server, and the test
    // would show nothing.
    ASSERT_NE(other.fingerprint(), form->server()->fingerprint());

    QNetworkReply *sent = nullptr;
    LMCallable::post(QStringLiteral("lmx-logActivity"), QJsonObject { { "event", "probe" } }, token, session(),
        [&](QNetworkReply *reply) { sent = reply; });
    // Checked without running the event loop, so post must have handed over the reply before it
    // returned. It is not null: the address may carry the token, and the refusal comes later, in
    // the handshake.
    ASSERT_TRUE(sent);
    ASSERT_TRUE(lmtest::waitFor([&] { return sent->isFinished(); }, 30000));
    // The handshake comes before any HTTP data, so failing there means that neither the token nor
    // the record left the program.
    EXPECT_EQ(sent->error(), QNetworkReply::SslHandshakeFailedError) << sent->errorString().toStdString();
    sent->deleteLater();
    // The other side of the same check: the second server has no log file, so it recorded nothing.
    EXPECT_FALSE(QFile::exists(otherFolder.path() + QStringLiteral("/store/activity.jsonl")));
}

} // namespace
