// The place of the cases: the addresses taken and refused, the gallery folder of each place, and what a
// choice keeps in the settings and announces.

#include "ShellTestSupport.h"

#include "shell/LMBackendPlace.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Kind = LMBackendPlace::Kind;

// The place is read from the settings and from the environment, so both must be in a known state
// before a test builds its first LMBackendPlace.
class LMBackendPlaceTest : public shelltest::ShellTest
{
protected:
    void SetUp() override
    {
        shelltest::ShellTest::SetUp();
        // A value inherited from the shell that runs the tests would fix the place: kind() would
        // start as ClinicServer and choose() would refuse, as the test of the environment's server
        // below shows.
        qunsetenv("LUMORA_SERVER");
    }
};

TEST_F(LMBackendPlaceTest, AddressesAreTakenInTheirPlainFormsOnly)
{
    struct Case
    {
        const char *name;
        QString typed;
        QString expected; // empty: refused
    };
    const Case cases[] = {
        { "host alone", QStringLiteral("server.clinic.lan"), QStringLiteral("https://server.clinic.lan:8443") },
        { "host and port", QStringLiteral(" server.clinic.lan:9443 "), QStringLiteral("https://server.clinic.lan:9443") },
        { "https with port", QStringLiteral("https://10.0.0.5:8443/"), QStringLiteral("https://10.0.0.5:8443") },
        { "upper case host", QStringLiteral("Server.Clinic.LAN"), QStringLiteral("https://server.clinic.lan:8443") },
        { "IPv6", QStringLiteral("[fd00::5]:8443"), QStringLiteral("https://[fd00::5]:8443") },
        { "empty", QStringLiteral("  "), QString() },
        { "plain http", QStringLiteral("http://server.clinic.lan:8443"), QString() },
        { "a path", QStringLiteral("server.clinic.lan/../../etc"), QString() },
        { "a user name", QStringLiteral("https://admin@server.clinic.lan"), QString() },
        { "a query", QStringLiteral("server.clinic.lan:8443?x=1"), QString() },
        { "a bad port", QStringLiteral("server.clinic.lan:99999"), QString() },
        { "blanks inside", QStringLiteral("server clinic"), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a text left by one row cannot make the next one pass.
        QString problem;
        EXPECT_EQ(LMBackendPlace::normalizedAddress(c.typed, &problem), c.expected);
        // An address and a problem exclude each other: a refused row must say why, and a taken row
        // must leave the text empty.
        EXPECT_EQ(problem.isEmpty(), !c.expected.isEmpty()) << problem.toStdString();
    }
}

// The folder is worked out from the kind, the address and the user alone. Two spellings of one
// server must meet in one folder, or a user would lose sight of the gallery after typing the
// address differently.
TEST_F(LMBackendPlaceTest, EachPlaceAndUserHasAGalleryFolderOfItsOwnBelowTheRoot)
{
    const QString root = QStringLiteral("/data/gallery");
    const QString local = LMBackendPlace::galleryFolder(root, Kind::ThisComputer, QString(), QStringLiteral("u1"));
    const QString serverA
        = LMBackendPlace::galleryFolder(root, Kind::ClinicServer, QStringLiteral("https://a.lan:8443"), QStringLiteral("u1"));
    const QString serverAOtherSpelling
        = LMBackendPlace::galleryFolder(root, Kind::ClinicServer, QStringLiteral("A.lan"), QStringLiteral("u1"));
    const QString serverB
        = LMBackendPlace::galleryFolder(root, Kind::ClinicServer, QStringLiteral("https://b.lan:8443"), QStringLiteral("u1"));
    const QString serverAOtherUser
        = LMBackendPlace::galleryFolder(root, Kind::ClinicServer, QStringLiteral("https://a.lan:8443"), QStringLiteral("u2"));
    // An address that normalizedAddress would refuse for its path. The folder function must still
    // give a folder below the root for it.
    const QString hostile = LMBackendPlace::galleryFolder(
        root, Kind::ClinicServer, QStringLiteral("https://x/../../../etc"), QStringLiteral("u1"));

    // This computer's folder is the one galleries had before any server.
    EXPECT_EQ(local, QStringLiteral("/data/gallery/u1"));
    EXPECT_EQ(serverA, serverAOtherSpelling);
    // The other spelling is left out because it equals serverA on purpose, which would spoil the
    // count of distinct folders.
    const QStringList distinct { local, serverA, serverB, serverAOtherUser };
    // The set drops duplicates, so it keeps the list's size of four only if no two folders are
    // equal.
    EXPECT_EQ(QSet<QString>(distinct.begin(), distinct.end()).size(), distinct.size());
    for (const QString &folder : distinct + QStringList { hostile }) {
        SCOPED_TRACE(folder.toStdString());
        // cleanPath resolves any "..", so a folder that climbs out would no longer begin with the
        // root. The added slash keeps a sibling such as "/data/gallery2" from counting as below
        // it.
        EXPECT_TRUE(QDir::cleanPath(folder).startsWith(root + u'/'));
        EXPECT_FALSE(folder.contains(QLatin1String("..")));
        // All the valid server addresses here end in "lan", so this shows that the host's name
        // does not appear readably in the path.
        EXPECT_FALSE(folder.contains(QLatin1String("lan")));
    }
    // A server's folder is never inside this computer's user folders.
    EXPECT_FALSE(serverA.startsWith(local + u'/'));
}

// The steps run in order on one object, each starting from what the step before left, so the rows
// cannot be reordered or dropped singly.
TEST_F(LMBackendPlaceTest, AChoiceIsKeptForTheNextStartAndAnnouncedOnlyWhenThePlaceChanges)
{
    struct Step
    {
        const char *name;
        Kind kind;
        QString typed;
        bool taken;
        bool announced;
        // The kind and address are what a new object must read after the step. Going back to this
        // computer keeps the last server's address: b.lan:9000 stays stored although the kind is
        // ThisComputer.
        Kind keptKind;
        QString keptAddress;
    };
    const QString a = QStringLiteral("https://a.lan:8443");
    const Step steps[] = {
        { "a server", Kind::ClinicServer, QStringLiteral("a.lan"), true, true, Kind::ClinicServer, a },
        { "the same server spelt otherwise", Kind::ClinicServer, a, true, false, Kind::ClinicServer, a },
        { "a bad address keeps the server", Kind::ClinicServer, QStringLiteral("http://b.lan"), false, false,
            Kind::ClinicServer, a },
        { "another server", Kind::ClinicServer, QStringLiteral("b.lan:9000"), true, true, Kind::ClinicServer,
            QStringLiteral("https://b.lan:9000") },
        { "this computer, whatever is typed", Kind::ThisComputer, QStringLiteral("not an address/"), true, true,
            Kind::ThisComputer, QStringLiteral("https://b.lan:9000") },
        { "this computer again", Kind::ThisComputer, QString(), true, false, Kind::ThisComputer,
            QStringLiteral("https://b.lan:9000") },
    };
    LMBackendPlace place;
    EXPECT_EQ(place.kind(), Kind::ThisComputer);
    EXPECT_EQ(place.description(), QStringLiteral("Cases kept on this computer"));
    QSignalSpy changed(&place, &LMBackendPlace::placeChanged);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Emptied before each step so that the count below belongs to this step alone.
        changed.clear();
        EXPECT_EQ(place.choose(step.kind, step.typed), step.taken);
        // A taken choice must also clear the problem of an earlier refusal; the step after the bad
        // address checks that.
        EXPECT_EQ(place.problem().isEmpty(), step.taken);
        EXPECT_EQ(changed.size(), step.announced ? 1 : 0);
        // What the next start reads.
        const LMBackendPlace next;
        EXPECT_EQ(next.kind(), step.keptKind);
        EXPECT_EQ(next.serverAddress(), step.keptAddress);
        EXPECT_EQ(place.kind(), step.keptKind);
    }
}

TEST_F(LMBackendPlaceTest, TheEnvironmentsServerFixesThePlaceForTheRun)
{
    qputenv("LUMORA_SERVER", "https://fixed.lan:8443");
    LMBackendPlace place;
    // Unset again right after construction. What follows still sees the server, so the variable is
    // read when the object is built and not later.
    qunsetenv("LUMORA_SERVER");
    EXPECT_TRUE(place.fixed());
    EXPECT_EQ(place.kind(), Kind::ClinicServer);
    // The description drops the scheme but keeps the port.
    EXPECT_EQ(place.description(), QStringLiteral("Cases kept on the clinic server fixed.lan:8443"));
    QSignalSpy changed(&place, &LMBackendPlace::placeChanged);
    // With the place fixed, even going back to this computer is refused, with a problem and
    // without a signal.
    EXPECT_FALSE(place.choose(Kind::ThisComputer, QString()));
    EXPECT_FALSE(place.problem().isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    // Nothing was written, neither the refused choice nor the environment's server, so a later
    // start without the variable is not bound to it.
    EXPECT_EQ(QSettings().value(QStringLiteral("cases/place")).toString(), QString());
}

// keepServerAddress is static and works on the settings alone, so its effect is seen by building a
// new LMBackendPlace after each call.
TEST_F(LMBackendPlaceTest, TheCommandLinesServerIsKeptAsIfChosen)
{
    QString problem;
    EXPECT_FALSE(LMBackendPlace::keepServerAddress(QStringLiteral("ftp://x"), &problem));
    EXPECT_FALSE(problem.isEmpty());
    // The refused address left the settings as they were.
    EXPECT_EQ(LMBackendPlace().kind(), Kind::ThisComputer);
    EXPECT_TRUE(LMBackendPlace::keepServerAddress(QStringLiteral("10.1.2.3"), &problem));
    const LMBackendPlace place;
    EXPECT_EQ(place.kind(), Kind::ClinicServer);
    EXPECT_EQ(place.serverAddress(), QStringLiteral("https://10.1.2.3:8443"));
}

} // namespace
