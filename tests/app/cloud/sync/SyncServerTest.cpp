// What only a server form can do to a case (an open case on a lumora-server that goes away while the
// network stays, a device that goes on in a process of its own), and the private PostgreSQL cluster the
// server forms run on.

#include "EventLoopWait.h"
#include "SimulatedDevice.h"
#include "SyncSimulation.h"

#include "CloudFutureTestSupport.h"
#include "PostgresTestDatabase.h"
#include "ServerTestSupport.h"
#include "TestProgramPaths.h"

#include "case/RequiredImageType.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/TestApi.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using namespace syncsim;

// A photo whose upload failed while the server was down goes once the server answers again, with no
// word from the network (it never went) and no other change to send.
TEST(SyncServerTest, AnUploadThatFailedWhileTheServerWasDownGoesWhenItIsBack)
{
    SyncCloud cloud(BackendForm::ServerOnPostgres);
    if (!cloud.unavailableReason().isEmpty()) {
        if (lmtest::postgresRequired())
            FAIL() << cloud.unavailableReason().toStdString();
        GTEST_SKIP() << cloud.unavailableReason().toStdString();
    }
    ASSERT_TRUE(cloud.isReady());
    SyncDevice device(cloud.place(), QStringLiteral("A"), cloud.account());
    ASSERT_TRUE(device.start());
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    device.open(caseId);
    const QUuid scene = QUuid::createUuid();
    ASSERT_TRUE(cloudtest::waitFor(device.provider()->writeSceneData(scene, "first", QByteArray())));
    ASSERT_TRUE(cloudtest::waitFor(device.provider()->writeCaseMetaData({ { QStringLiteral("id"), caseId },
        { QStringLiteral("scenes_meta"),
            QJsonArray { QJsonObject { { QStringLiteral("scene_id"), scene.toString(QUuid::WithBraces) },
                { QStringLiteral("name"), QStringLiteral("Design 1") },
                { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } } } } })));
    ASSERT_EQ(device.settle(), SyncDevice::Settled::Busy);

    // The photo is claimed and its transfer under way (held after its first chunk) as the server dies.
    const QString path
        = QStringLiteral("requiredImages/") + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(0));
    const QByteArray photo = QByteArray("photo sent as the server dies") + QByteArray(300000, 'p');
    lmcloud::TestApi::holdTransfers(device.app(), true);
    device.provider()->storeFile(path, photo);
    FirebaseStorageTransferManager *transfers = device.provider()->transferManager();
    ASSERT_TRUE(lmtest::waitFor([&] { return transfers->state() == FirebaseStorageTransferManager::Draining; }, 60000));
    cloud.server()->kill();
    lmcloud::TestApi::holdTransfers(device.app(), false);
    // The transfer ends, failed, with the entry still owed.
    ASSERT_TRUE(
        lmtest::waitFor([&] { return transfers->state() != FirebaseStorageTransferManager::Draining; }, 120000));
    ASSERT_EQ(device.outboxSize(caseId), 1);

    ASSERT_TRUE(cloud.server()->restart());
    EXPECT_TRUE(lmtest::waitFor([&] { return device.outboxSize(caseId) == 0; }, 60000));
    // Read by another connection, which comes back to the restarted server in its own time.
    EXPECT_TRUE(lmtest::waitFor([&] { return cloud.object(caseId, path) == photo; }, 60000));
}

// A variation renamed here while offline and deleted on another device, whose rename goes out from a
// process the device goes on in: the loss that process told counts as told to the device.
TEST(SyncServerTest, ARenameLostInTheDevicesNextProcessIsTold)
{
    SyncCloud cloud(BackendForm::ServerOnPostgres);
    if (!cloud.unavailableReason().isEmpty()) {
        if (lmtest::postgresRequired())
            FAIL() << cloud.unavailableReason().toStdString();
        GTEST_SKIP() << cloud.unavailableReason().toStdString();
    }
    ASSERT_TRUE(cloud.isReady());
    const std::unique_ptr<SimulatedDevice> a = makeDeviceHere(cloud.place(), QStringLiteral("A"), cloud.account());
    const std::unique_ptr<SimulatedDevice> b = makeDeviceHere(cloud.place(), QStringLiteral("B"), cloud.account());
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    const auto settle = [](SimulatedDevice &device) {
        for (int pass = 0; pass < 10; ++pass) {
            const SyncDevice::Settled settled = device.settle();
            if (settled != SyncDevice::Settled::Busy)
                return settled == SyncDevice::Settled::Quiet;
        }
        return false;
    };
    const auto entry = [](const QString &id, const QString &name) {
        return QJsonObject { { QStringLiteral("scene_id"), id }, { QStringLiteral("name"), name },
            { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } };
    };
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString kept = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString renamed = QUuid::createUuid().toString(QUuid::WithBraces);
    a->open(caseId, true);
    ASSERT_TRUE(a->writeScene(kept, "kept", QByteArray()));
    ASSERT_TRUE(a->writeScene(renamed, "renamed", QByteArray()));
    ASSERT_TRUE(a->writeCaseInformation({ { QStringLiteral("id"), caseId },
        { QStringLiteral("scenes_meta"),
            QJsonArray { entry(kept, QStringLiteral("Design 1")), entry(renamed, QStringLiteral("Design 2")) } } }));
    ASSERT_TRUE(settle(*a));
    b->open(caseId, true);

    a->setOnline(false);
    QJsonObject offline = a->readCaseInformation();
    offline.insert(QStringLiteral("scenes_meta"),
        QJsonArray { entry(kept, QStringLiteral("Design 1")), entry(renamed, QStringLiteral("Renamed")) });
    ASSERT_TRUE(a->writeCaseInformation(offline));
    QJsonObject without = b->readCaseInformation();
    without.insert(QStringLiteral("scenes_meta"), QJsonArray { entry(kept, QStringLiteral("Design 1")) });
    ASSERT_TRUE(b->writeCaseInformation(without));
    b->deleteScene(renamed);
    ASSERT_TRUE(settle(*b));

    // The next process sends the rename as it opens the case, and makes changes while the answer comes.
    QString failure;
    const auto change = [](const QByteArray &line) { return !line.startsWith("ready"); };
    ASSERT_TRUE(a->changeUntilKilled(caseId, { kept }, 1, 12, change, &failure)) << failure.toStdString();
    ASSERT_TRUE(a->start());
    a->open(caseId, true);
    ASSERT_TRUE(settle(*a));
    EXPECT_TRUE(a->lostRenames().contains(renamed)) << a->lostRenames().join(QLatin1Char(' ')).toStdString();
    for (const QJsonValue &listed : cloud.sceneList(caseId))
        EXPECT_NE(listed.toObject().value(QStringLiteral("scene_id")).toString(), renamed);
}

// The private PostgreSQL cluster of a test run: stopped, or left by an owner killed with SIGKILL, it stops
// and leaves nothing running (neither the cluster nor its watchdog).
TEST(PostgresTestClusterTest, AClusterStopsWithItsOwnerEvenWhenTheOwnerIsKilled)
{
    const QString script = testpaths::inBuildFolder(POSTGRES_TEST_CLUSTER);
    const auto running = [](qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; };
    const auto firstLineOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
    };
    struct Row
    {
        const char *name;
        bool ownerKilled; // else the caller stops the cluster
    };
    for (const Row &row : { Row { "owner killed", true }, Row { "stopped", false } }) {
        SCOPED_TRACE(row.name);
        // The owner: a process that lives until it is killed.
        QProcess owner;
        owner.start(QStringLiteral("cat"), {});
        ASSERT_TRUE(owner.waitForStarted(30000));
        QTemporaryDir reserved(QStringLiteral("/tmp/lumora-cluster-test-XXXXXX"));
        const QString folder = reserved.path();
        reserved.remove();
        QProcess start;
        start.start(script, { QStringLiteral("start"), folder, QString::number(owner.processId()) });
        ASSERT_TRUE(start.waitForFinished(120000));
        const QString error = QString::fromUtf8(start.readAllStandardError());
        if (start.exitCode() != 0 && error.contains(QLatin1String("not installed"))) {
            if (lmtest::postgresRequired())
                FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        ASSERT_EQ(start.exitCode(), 0) << error.toStdString();
        const qint64 cluster = firstLineOf(folder + QStringLiteral("/data/postmaster.pid"));
        const qint64 watchdog = firstLineOf(folder + QStringLiteral("/watchdog.pid"));
        ASSERT_TRUE(running(cluster));
        ASSERT_TRUE(running(watchdog));

        if (row.ownerKilled) {
            ::kill(pid_t(owner.processId()), SIGKILL);
            owner.waitForFinished(30000);
        } else {
            EXPECT_EQ(QProcess::execute(script, { QStringLiteral("stop"), folder }), 0);
        }
        EXPECT_TRUE(lmtest::waitFor(
            [&] { return !running(cluster) && !running(watchdog) && !QFileInfo::exists(folder); }, 60000))
            << "cluster " << running(cluster) << ", watchdog " << running(watchdog) << ", folder "
            << QFileInfo::exists(folder);
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(30000);
        }
        if (QFileInfo::exists(folder))
            QProcess::execute(script, { QStringLiteral("stop"), folder });
    }
}

// A cluster is refused an owner that is not running: nothing would ever stop it.
TEST(PostgresTestClusterTest, AClusterNeedsARunningOwner)
{
    QProcess gone;
    qint64 gonePid = 0;
    QObject::connect(&gone, &QProcess::started, [&] { gonePid = gone.processId(); });
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished(30000));
    ASSERT_GT(gonePid, 0);
    QTemporaryDir reserved(QStringLiteral("/tmp/lumora-cluster-test-XXXXXX"));
    const QString folder = reserved.path();
    reserved.remove();
    // 0 would name the caller's process group to kill -0.
    for (const QString &owner : { QString::number(gonePid), QStringLiteral("0"), QStringLiteral("12x") }) {
        SCOPED_TRACE(owner.toStdString());
        QProcess start;
        start.start(testpaths::inBuildFolder(POSTGRES_TEST_CLUSTER), { QStringLiteral("start"), folder, owner });
        ASSERT_TRUE(start.waitForFinished(120000));
        EXPECT_NE(start.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

} // namespace
