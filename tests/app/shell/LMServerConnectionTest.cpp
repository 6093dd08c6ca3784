// Where the program stands with its place, from the connection's standing: the state and its words, the
// certificate prompt shown once, accepted or declined, and a confirmation that could not be kept.

#include "shell/LMServerConnection.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using lmcloud::RemoteTransport;
using lmcloud::ServerTrust;
using State = LMServerConnection::State;

const QString kServer = QStringLiteral("server.lan:8443");
const QString kPresented = QStringLiteral("AA:BB:CC");
const QString kKept = QStringLiteral("11:22:33");

// Settled false means that the first attempt is still out, which shows as Connecting; settled and
// not online shows as OutOfReach. The problem text is filled in whenever the server is not online.
RemoteTransport::Standing standing(bool settled, bool online)
{
    RemoteTransport::Standing s;
    s.server = kServer;
    s.settled = settled;
    s.online = online;
    if (!online)
        s.problem = QStringLiteral("The server server.lan:8443 cannot be reached (Connection).");
    return s;
}

// A certificate in question comes with a settled, offline standing. That standing alone would read
// as OutOfReach, so the connection has to look at the certificate first.
RemoteTransport::Standing withCertificate(ServerTrust::Verdict verdict)
{
    RemoteTransport::Standing s = standing(true, false);
    ServerTrust::Judgement judgement;
    judgement.verdict = verdict;
    judgement.server = kServer;
    judgement.fingerprint = kPresented;
    // A kept fingerprint exists only where an earlier certificate was confirmed, so a first
    // certificate leaves it empty.
    if (verdict == ServerTrust::Verdict::Changed)
        judgement.keptFingerprint = kKept;
    s.certificate = judgement;
    return s;
}

// A connection whose standing is what the test sets, and whose confirmations are recorded.
struct Fixture
{
    // No value means that the cases are on this computer and there is no server to speak of. This
    // and the next two members stand before the connection because its functions read them: they
    // are built before it and destroyed after it.
    std::optional<RemoteTransport::Standing> current;
    QStringList confirmed;
    QString confirmError; // non-empty: the confirmation fails with it
    LMServerConnection connection {
        [this] { return current; },
        [this](const QString &fingerprint, QString *error) {
            // A failed confirmation hands its reason back through the error text and records
            // nothing, so the list holds successful ones only.
            if (!confirmError.isEmpty()) {
                *error = confirmError;
                return false;
            }
            confirmed << fingerprint;
            return true;
        }
    };
    // Setting the standing changes nothing by itself; the connection sees it when refresh() calls
    // the first function.
    void given(std::optional<RemoteTransport::Standing> s)
    {
        current = std::move(s);
        connection.refresh();
    }
};

// One connection passes through all the rows, so every state is also reached from a different one
// before it, and nothing of the former state may linger in the words.
TEST(LMServerConnectionTest, TheStateAndItsWordsFollowTheStanding)
{
    struct Case
    {
        const char *name;
        std::optional<RemoteTransport::Standing> standing;
        int waiting; // the open case's writes still owed
        State state;
        QString summary;
        // Pieces that the detail text must contain; an empty list checks nothing.
        QStringList inDetail;
        // True for a first certificate only. A changed one is refused outright and is not offered
        // for confirmation.
        bool pending;
    };
    // Also settled and offline, so the version flag must win over OutOfReach.
    RemoteTransport::Standing otherVersion = standing(true, false);
    otherVersion.otherVersion = true;
    otherVersion.problem = QStringLiteral("The server server.lan:8443 is of another version.");
    const Case cases[] = {
        { "this computer", std::nullopt, 0, State::OnThisComputer, QStringLiteral("Cases kept on this computer"), {},
            false },
        { "first attempt out", standing(false, false), 0, State::Connecting,
            QStringLiteral("Connecting to server.lan:8443…"), {}, false },
        { "online", standing(true, true), 2, State::Connected, QStringLiteral("Connected to server.lan:8443"), {},
            false },
        { "out of reach, nothing waiting", standing(true, false), 0, State::OutOfReach,
            QStringLiteral("server.lan:8443 is out of reach: working on this computer's copies"),
            { QStringLiteral("cannot be reached") }, false },
        { "out of reach, writes waiting", standing(true, false), 3, State::OutOfReach,
            QStringLiteral("server.lan:8443 is out of reach: 3 change(s) waiting to be sent"), {}, false },
        { "another version", otherVersion, 0, State::OtherVersion,
            QStringLiteral("server.lan:8443 is a server of another version"), { QStringLiteral("another version") },
            false },
        { "a first certificate", withCertificate(ServerTrust::Verdict::Unknown), 0, State::CertificateUnconfirmed,
            QStringLiteral("server.lan:8443 waits for its certificate to be confirmed"), { kPresented }, true },
        { "a changed certificate", withCertificate(ServerTrust::Verdict::Changed), 0, State::CertificateChanged,
            QStringLiteral("server.lan:8443 refused: its certificate changed"),
            { kPresented, kKept, QStringLiteral("server_trust") }, false },
    };
    Fixture fixture;
    QSignalSpy changed(&fixture.connection, &LMServerConnection::changed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the standing so that the summary can take in both. With 3 waiting and no
        // contact it names the 3 changes, while the connected row has 2 waiting and does not
        // mention them.
        fixture.connection.setWaitingWrites(c.waiting);
        fixture.given(c.standing);
        EXPECT_EQ(fixture.connection.state(), c.state);
        EXPECT_EQ(fixture.connection.summary(), c.summary);
        for (const QString &part : c.inDetail)
            EXPECT_TRUE(fixture.connection.detail().contains(part)) << fixture.connection.detail().toStdString();
        EXPECT_EQ(fixture.connection.certificatePending(), c.pending);
    }
    // The same standing read again announces nothing; the count of writes waiting alone does.
    changed.clear();
    fixture.connection.refresh();
    // Setting the count to the value it already has must be as silent as reading the same standing
    // again.
    fixture.connection.setWaitingWrites(fixture.connection.waitingWrites());
    EXPECT_TRUE(changed.isEmpty());
    fixture.connection.setWaitingWrites(5);
    EXPECT_EQ(changed.size(), 1);
    // The new count was announced, yet the words stay the same: a refused certificate outranks the
    // number of changes waiting.
    EXPECT_EQ(fixture.connection.summary(), QStringLiteral("server.lan:8443 refused: its certificate changed"));
}

// Nothing is read on a timer: the state changes only when the connection says its standing changed.
TEST(LMServerConnectionTest, TheStandingIsReadWhenToldAndNotOtherwise)
{
    Fixture fixture;
    fixture.given(standing(true, true));
    // Changed behind the connection's back, without the refresh() that given() would add.
    fixture.current = standing(true, false);
    QSignalSpy changed(&fixture.connection, &LMServerConnection::changed);
    // Lets any timer or queued call that might read the standing have its turn before the state is
    // checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fixture.connection.state(), State::Connected);
    // Called by name and queued, so it runs only inside the wait below. refresh() must therefore
    // stay known to Qt's meta-object system under this name; renaming it would break this call at
    // run time, not at compile time.
    QMetaObject::invokeMethod(&fixture.connection, "refresh", Qt::QueuedConnection);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(fixture.connection.state(), State::OutOfReach);
}

TEST(LMServerConnectionTest, AFirstCertificateIsAskedAboutOnce)
{
    struct Case
    {
        const char *name;
        bool accept;
        QString confirmError;
        QStringList confirmed;
        // Accepting or declining ends the prompt. If the confirmation could not be kept, the
        // prompt stays open and certificateFailed is emitted once.
        bool pendingAfter;
        int failures;
    };
    const Case cases[] = {
        { "accepted", true, {}, { kPresented }, false, 0 },
        { "declined", false, {}, {}, false, 0 },
        { "accepted but not kept", true, QStringLiteral("disk full"), {}, true, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        // Set before the standing is given, so it is in place when acceptCertificate() calls the
        // confirming function.
        fixture.confirmError = c.confirmError;
        QSignalSpy failed(&fixture.connection, &LMServerConnection::certificateFailed);
        fixture.given(withCertificate(ServerTrust::Verdict::Unknown));
        ASSERT_TRUE(fixture.connection.certificatePending());
        if (c.accept)
            fixture.connection.acceptCertificate();
        else
            fixture.connection.declineCertificate();
        // Declining must not reach the confirming function, so its list stays empty.
        EXPECT_EQ(fixture.confirmed, c.confirmed);
        EXPECT_EQ(fixture.connection.certificatePending(), c.pendingAfter);
        EXPECT_EQ(failed.size(), c.failures);
        // The same certificate is not asked about again this run; another one is.
        fixture.given(standing(true, false));
        fixture.given(withCertificate(ServerTrust::Verdict::Unknown));
        // The server was merely out of reach in between. An answered fingerprint is remembered
        // through that, and a prompt that was still open comes back.
        EXPECT_EQ(fixture.connection.certificatePending(), c.pendingAfter);
        RemoteTransport::Standing another = withCertificate(ServerTrust::Verdict::Unknown);
        // The answer is remembered by fingerprint, so the same server with a different one is
        // asked about again, even after a decline.
        another.certificate->fingerprint = QStringLiteral("DD:EE:FF");
        fixture.given(another);
        EXPECT_TRUE(fixture.connection.certificatePending());
    }
}

// acceptCertificate() is called directly here, as a prompt could. It must check the verdict
// itself, because otherwise a changed certificate would be confirmed like a first one.
TEST(LMServerConnectionTest, AChangedCertificateCannotBeAcceptedFromThePrompt)
{
    Fixture fixture;
    fixture.given(withCertificate(ServerTrust::Verdict::Changed));
    fixture.connection.acceptCertificate();
    EXPECT_TRUE(fixture.confirmed.isEmpty());
    EXPECT_EQ(fixture.connection.state(), State::CertificateChanged);
}

// The refusal is shown over any page until closed; the same certificate is not shown again this run,
// another changed one is, and neither a first certificate nor a connected server is a refusal.
TEST(LMServerConnectionTest, AChangedCertificateIsShownUntilClosed)
{
    Fixture fixture;
    fixture.given(withCertificate(ServerTrust::Verdict::Unknown));
    EXPECT_FALSE(fixture.connection.refusalPending());
    fixture.given(withCertificate(ServerTrust::Verdict::Changed));
    ASSERT_TRUE(fixture.connection.refusalPending());
    EXPECT_TRUE(fixture.connection.detail().contains(kPresented));
    EXPECT_TRUE(fixture.connection.detail().contains(kKept));
    QSignalSpy changed(&fixture.connection, &LMServerConnection::changed);
    fixture.connection.closeRefusal();
    EXPECT_FALSE(fixture.connection.refusalPending());
    // Closing hides the notice and announces it once. The state stays CertificateChanged, as the
    // next line checks, since the server is still refused.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(fixture.connection.state(), State::CertificateChanged);
    fixture.given(standing(true, false));
    fixture.given(withCertificate(ServerTrust::Verdict::Changed));
    // The closed fingerprint is remembered although the state went through OutOfReach in between.
    EXPECT_FALSE(fixture.connection.refusalPending());
    RemoteTransport::Standing another = withCertificate(ServerTrust::Verdict::Changed);
    another.certificate->fingerprint = QStringLiteral("DD:EE:FF");
    fixture.given(another);
    EXPECT_TRUE(fixture.connection.refusalPending());
    // Going online removes a refusal that is still open, without closeRefusal() being called.
    fixture.given(standing(true, true));
    EXPECT_FALSE(fixture.connection.refusalPending());
}

} // namespace
