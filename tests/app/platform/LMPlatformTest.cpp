/*
 * Tests LMLinuxPlatform: how reachability reports turn into a connected state and a network type,
 * where the device model comes from, and how the device identifier is kept. Reports are only
 * posted at first, so the tests call sendPostedEvents() before they expect the new state. The
 * fixture redirects HOME to a temporary folder, which keeps the identifier file away from the real
 * user data. The test of the identifier across runs starts child processes instead, because a
 * value held in memory would hide a failure to store it.
 */
#include "ChildProcessTest.h"

#include "platform/LMLinuxPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <thread>

namespace {

// A platform whose application data folder is a private temporary home.
class LMLinuxPlatformTest : public ::testing::Test
{
protected:
    // The environment belongs to the whole process, so the old HOME is saved here and put back in
    // TearDown(). A platform has to be created after this point for its data path to lie in the
    // temporary home.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("HOME", m_previousHome); }

    QString writeProductName(const QByteArray &content)
    {
        const QString path = m_home.filePath(QStringLiteral("product_name"));
        QFile file(path);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The file is closed and its content flushed as the function returns, so the caller can
        // read the path at once.
        return path;
    }

    QTemporaryDir m_home;
    QByteArray m_previousHome;
};

TEST_F(LMLinuxPlatformTest, StartsNotConnectedAndNamesLinux)
{
    LMLinuxPlatform platform;
    EXPECT_FALSE(platform.connectedToNetwork());
    EXPECT_EQ(platform.networkType(), LMPlatform::NetworkType::Undefined);
    EXPECT_FALSE(platform.property("connectedToNetwork").toBool());
    EXPECT_EQ(platform.osName(), QStringLiteral("Linux"));
    ASSERT_NE(platform.networkAccessManager(), nullptr);
    EXPECT_TRUE(platform.networkAccessManager()->isStrictTransportSecurityEnabled());
}

TEST_F(LMLinuxPlatformTest, TheInstanceIsOneLinuxPlatform)
{
    LMPlatform *platform = LMPlatform::instance();
    EXPECT_EQ(LMPlatform::instance(), platform);
    EXPECT_NE(qobject_cast<LMLinuxPlatform *>(platform), nullptr);
}

TEST_F(LMLinuxPlatformTest, ReachabilityReportsChangeSignalsOnlyOnChangeConnectivityFirst)
{
    struct Case
    {
        const char *name;
        QList<bool> reports;
        QStringList signalsSeen;
    };
    // Each real change gives two signals, connectivity before type, so true then false gives four.
    // A first report of false gives none, because a new platform already counts as not connected.
    const Case cases[] = {
        { "connected", { true }, { QStringLiteral("connected true"), QStringLiteral("type WLAN") } },
        { "same verdict twice", { true, true }, { QStringLiteral("connected true"), QStringLiteral("type WLAN") } },
        { "not connected at first", { false }, {} },
        { "connected, then lost", { true, false },
            { QStringLiteral("connected true"), QStringLiteral("type WLAN"), QStringLiteral("connected false"),
                QStringLiteral("type Undefined") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMLinuxPlatform platform;
        QStringList seen;
        QObject::connect(&platform, &LMPlatform::connectedToNetworkChanged,
            [&](bool online) { seen.append(online ? "connected true" : "connected false"); });
        QObject::connect(&platform, &LMPlatform::networkTypeChanged, [&](LMPlatform::NetworkType type) {
            seen.append(type == LMPlatform::NetworkType::WLAN ? "type WLAN" : "type Undefined");
        });
        for (bool reachable : c.reports) {
            const qsizetype before = seen.size();
            platform.setNetworkReachable(reachable);
            EXPECT_EQ(seen.size(), before); // applied on the event loop, not at once
            // Delivers what has already been posted, so each report is applied before the next one
            // is made. Without this, the size check above would not separate a posted change from
            // one applied at once.
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(seen, c.signalsSeen);
        // Calls last() on the reports, so a new row needs at least one report.
        EXPECT_EQ(platform.connectedToNetwork(), c.reports.last());
    }
}

// With a clinic server, its answer is the network for the case sync: out of reach on a working network
// counts as none, and an answer on a network the system calls local only counts as one. Without one, the
// system's verdict holds. The sync waits and resumes on the one signal.
TEST_F(LMLinuxPlatformTest, ConnectedFollowsTheClinicServerWhenThereIsOneAndTheSystemOtherwise)
{
    struct Step
    {
        bool system; // false: the server's report
        std::optional<bool> reachable; // the server's: nullopt for none
        bool connected;
    };
    // The system's report of false in the third step has no effect at that moment but is
    // remembered: when the server is dropped in the sixth step, that verdict makes the platform
    // not connected. The connected column therefore changes five times, giving the signals true,
    // false, true, false, true.
    const std::vector<Step> steps = {
        { true, true, true },
        { false, false, false }, // the server went away
        { true, false, false }, // the system's verdict changes nothing while a server is used
        { false, true, true }, // the server answers on a network the system calls unreachable
        { false, true, true }, // the same again changes nothing
        { false, std::nullopt, false }, // back on this computer: the system's verdict
        { true, true, true },
    };
    LMLinuxPlatform platform;
    QList<bool> seen;
    QObject::connect(&platform, &LMPlatform::connectedToNetworkChanged, [&](bool online) { seen.append(online); });
    QList<bool> expected;
    bool last = false;
    for (const Step &step : steps) {
        // System steps dereference the optional and so must carry a value. Server steps pass it on
        // as it is, because nullopt is itself a report, meaning that no server is used.
        if (step.system)
            platform.setNetworkReachable(*step.reachable);
        else
            platform.setBackEndReachable(step.reachable);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(platform.connectedToNetwork(), step.connected);
        // Builds the expected signals from changes alone, starting at false like a new platform. A
        // step that repeats the previous state adds nothing, so a superfluous signal would make
        // the lists differ.
        if (step.connected != last)
            expected.append(step.connected);
        last = step.connected;
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(LMLinuxPlatformTest, NetworkInformationVerdictsCountAsConnectedUnlessDisconnectedOrLocalOnly)
{
    using Reachability = QNetworkInformation::Reachability;
    struct Case
    {
        Reachability reachability;
        bool connected;
    };
    const Case cases[] = {
        { Reachability::Unknown, true },
        { Reachability::Disconnected, false },
        { Reachability::Local, false },
        { Reachability::Site, true },
        { Reachability::Online, true },
    };
    for (const Case &c : cases) {
        // Names the failing row by its enum value, as the cases carry no text.
        SCOPED_TRACE(int(c.reachability));
        EXPECT_EQ(LMLinuxPlatform::isReachable(c.reachability), c.connected);
    }
}

TEST_F(LMLinuxPlatformTest, FollowingTheSystemReportsItsReachabilityOrConnectedWithoutABackEnd)
{
    LMLinuxPlatform platform;
    platform.followSystemReachability();
    QCoreApplication::sendPostedEvents();
    // The network information of this machine, when a back-end of it loaded; else connected.
    const QNetworkInformation *information = QNetworkInformation::instance();
    // instance() is null when no back-end was loaded. Taking the expectation from the machine's
    // own state lets the test pass online, offline and without a back-end.
    const bool expected = information ? LMLinuxPlatform::isReachable(information->reachability()) : true;
    EXPECT_EQ(platform.connectedToNetwork(), expected);

    // The process-wide platform follows the system from the start.
    LMPlatform *shared = LMPlatform::instance();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shared->connectedToNetwork(), expected);
}

TEST_F(LMLinuxPlatformTest, AVerdictReportedByTheCallerOutlivesLaterChangesOfTheSystemsNetwork)
{
    LMLinuxPlatform platform;
    // Following the system comes first, so that the platform has a system verdict for the caller's
    // report to override.
    platform.followSystemReachability();
    QCoreApplication::sendPostedEvents();
    QNetworkInformation *information = QNetworkInformation::instance();
    // The later steps emit a signal of this object, so without a back-end there is nothing to emit
    // from and the test ends here.
    if (!information)
        GTEST_SKIP() << "no network information back-end on this machine";

    platform.setNetworkReachable(false);
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(platform.connectedToNetwork());
    // Another program adding a network interface makes the system report again.
    emit information->reachabilityChanged(QNetworkInformation::Reachability::Online);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(platform.connectedToNetwork());

    // The same check the other way round: the caller's true has to hold against a system that
    // reports Disconnected.
    platform.setNetworkReachable(true);
    QCoreApplication::sendPostedEvents();
    emit information->reachabilityChanged(QNetworkInformation::Reachability::Disconnected);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(platform.connectedToNetwork());
}

TEST_F(LMLinuxPlatformTest, ReachabilityFromAnotherThreadArrivesOnThePlatformsThread)
{
    LMLinuxPlatform platform;
    QThread *receivedOn = nullptr;
    QObject::connect(
        &platform, &LMPlatform::connectedToNetworkChanged, [&](bool) { receivedOn = QThread::currentThread(); });
    std::thread reporter([&] { platform.setNetworkReachable(true); });
    // After the join the report has certainly been made, so a null receivedOn shows that the
    // change was posted and not signalled from the reporting thread. The plain pointer needs no
    // lock, as the slot runs later, on the test thread.
    reporter.join();
    EXPECT_EQ(receivedOn, nullptr);

    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(receivedOn, platform.thread());
    EXPECT_TRUE(platform.connectedToNetwork());
    EXPECT_EQ(platform.networkType(), LMPlatform::NetworkType::WLAN);
}

TEST_F(LMLinuxPlatformTest, DeviceModelIsTheProductNameOrTheCpuArchitecture)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> productName; // nullopt: no such file
        QString model;
    };
    // Surrounding white space is removed before the name is judged, so a lone newline counts as
    // empty and gives the CPU architecture, just as a missing file does.
    const Case cases[] = {
        { "product name", QByteArray("  Lumora Workstation 7\n"), QStringLiteral("Lumora Workstation 7") },
        { "empty product name", QByteArray("\n"), QSysInfo::currentCpuArchitecture() },
        { "no firmware table", std::nullopt, QSysInfo::currentCpuArchitecture() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The missing case uses a subfolder that was never made, because the product_name file
        // written by the earlier rows is still in the temporary home.
        const QString path = c.productName ? writeProductName(*c.productName)
                                           : m_home.filePath(QStringLiteral("missing/product_name"));
        LMLinuxPlatform platform(path);
        EXPECT_EQ(platform.deviceModel(), c.model);
    }
}

TEST_F(LMLinuxPlatformTest, UnreadableDeviceIdentifierGivesTheFallbackAndStoresNothing)
{
    LMLinuxPlatform platform;
    const QString idPath = platform.appDataPath() + QLatin1String("/device_id");
    // Stops the test before it creates anything if the data path is not inside the temporary home.
    ASSERT_TRUE(idPath.startsWith(m_home.path()));
    ASSERT_TRUE(QDir().mkpath(idPath)); // a folder cannot be read as the identifier

    EXPECT_EQ(platform.deviceIdentifier(), QStringLiteral("LMX_DEVICE_FALLBACK_ID"));
    // Asked a second time to show that the failed read is not followed by a newly made identifier.
    EXPECT_EQ(platform.deviceIdentifier(), QStringLiteral("LMX_DEVICE_FALLBACK_ID"));
    // Still a folder, so the fallback was not written in its place.
    EXPECT_TRUE(QFileInfo(idPath).isDir());
}

TEST_F(LMLinuxPlatformTest, EmptyDeviceIdentifierFileIsReplacedByANewIdentifier)
{
    LMLinuxPlatform platform;
    const QString idPath = platform.appDataPath() + QLatin1String("/device_id");
    ASSERT_TRUE(QDir().mkpath(platform.appDataPath()));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(idPath).open(QIODevice::WriteOnly);

    const QString identifier = platform.deviceIdentifier();
    EXPECT_NE(identifier, QStringLiteral("LMX_DEVICE_FALLBACK_ID"));
    // The replacement has to be stable: a second call may not find the file empty again and make
    // another identifier.
    EXPECT_EQ(platform.deviceIdentifier(), identifier);
}

using LMPlatformProcessTest = ChildProcessTest;

TEST_F(LMPlatformProcessTest, DeviceIdentifierStaysTheSameAcrossRunsInAnOwnerOnlyFile)
{
    // Two separate processes share only what is on disk, so equal output means that the second run
    // read what the first one stored.
    const Finished first = runChild({ QStringLiteral("device-id") });
    const Finished second = runChild({ QStringLiteral("device-id") });
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);

    const QString identifier = QString::fromLatin1(first.out.trimmed());
    // The accepted form is a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12
    // hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(identifier)
                    .hasMatch())
        << identifier.toStdString();
    EXPECT_EQ(second.out, first.out);

    const QFileInfo stored(dataHome() + QLatin1String("/Quillfield Ltd/Lumora/device_id"));
    ASSERT_TRUE(stored.isFile());
    // Qt reports the current user's access in the User flags beside the Owner flags, so those two
    // are masked out. A file of mode 0600 then leaves just the owner's read and write, while any
    // group or other bit would remain and fail the comparison.
    EXPECT_EQ(stored.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace
