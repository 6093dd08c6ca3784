// An open case on a lumora-server that goes away while the network stays.

#include "SyncSimulation.h"

#include "CloudFutureTestSupport.h"
#include "PostgresTestDatabase.h"
#include "ServerTestSupport.h"

#include "case/RequiredImageType.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/TestApi.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->state() == FirebaseStorageTransferManager::Draining; }, 60000));
    cloud.server()->kill();
    lmcloud::TestApi::holdTransfers(device.app(), false);
    // The transfer ends, failed, with the entry still owed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transfers->state() != FirebaseStorageTransferManager::Draining; }, 120000));
    ASSERT_EQ(device.outboxSize(caseId), 1);

    ASSERT_TRUE(cloud.server()->restart());
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.outboxSize(caseId) == 0; }, 60000));
    EXPECT_TRUE(cloud.object(caseId, path) == photo);
}

} // namespace
