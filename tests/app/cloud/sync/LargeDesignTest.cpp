// A design far past the document limit, saved on one device and read, followed and edited on another, on
// the embedded back-end and on a lumora-server.

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "EventLoopWait.h"
#include "ServerTestSupport.h"

#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseDeviceContext.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using servertest::BackendForm;

namespace {

// Gives the raw 32 digest bytes, not hex. The test passes it to writeSceneData as the third
// argument, naming the version an edit started from.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A design of 5 MB that no compression would shrink much.
QByteArray fiveMegabyteDesign()
{
    // 5242880 bytes, left unset at first because the loop below writes each of them.
    QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
    // A fixed start gives the same bytes on each call. It must not be zero: the shifts and xors
    // below would then yield nothing but zeros.
    quint32 state = 2463534242u;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

// One program: its cloud app, its gallery folder and the case it has open, opened as the document
// controller opens one (the case pulled first).
struct Device
{
    // Declared before the provider, so it is destroyed after it: the provider was built from a
    // context that holds this app as a plain pointer.
    std::unique_ptr<firebase::App> app;
    QTemporaryDir gallery;
    QString name;
    std::unique_ptr<FirebaseCaseDataProvider> provider;

    // The app goes in as a plain pointer that the context does not own, so it has to outlive
    // whatever is built from the context.
    FirebaseDeviceContext context() const
    {
        FirebaseDeviceContext device;
        device.app = app.get();
        device.galleryRoot = gallery.path();
        device.deviceName = name;
        return device;
    }

    // Pulls the case into the gallery folder and only then makes the provider. When a step fails,
    // the ASSERT leaves this function early and provider stays null.
    void open(const QString &caseId, const QString &uid)
    {
        provider.reset();
        QDir().mkpath(gallery.filePath(caseId));
        CaseAssetSynchronizer pull(nullptr, context());
        pull.setLocalCasePath(gallery.filePath(caseId) + QLatin1Char('/'));
        pull.setRemoteBasePath(QStringLiteral("lmx_cases/%1/%2").arg(uid, caseId));
        // Both spies are in place before beginSync, so a signal sent during that call is counted
        // too.
        QSignalSpy finished(&pull, &CaseAssetSynchronizer::syncFinished);
        QSignalSpy failed(&pull, &CaseAssetSynchronizer::syncFailed);
        ASSERT_TRUE(pull.beginSync(CaseAssetSynchronizer::readLastSyncedSequence(gallery.path(), caseId)));
        // Either outcome ends the wait, so a failed pull is seen at once by the next check and not
        // after the full 60 seconds.
        ASSERT_TRUE(lmtest::waitFor([&] { return finished.count() + failed.count() > 0; }, 60000));
        ASSERT_EQ(failed.count(), 0);
        // The second argument of syncFinished is the sequence reached. Once written down, it is
        // where the next open of this case on this device starts its pull.
        CaseAssetSynchronizer::writeLastSyncedSequence(
            gallery.path(), caseId, qvariant_cast<std::int64_t>(finished.first().at(1)));
        provider = std::make_unique<FirebaseCaseDataProvider>(caseId, context());
    }

    // Until the case owes the cloud nothing and no send is under way.
    bool settle() const
    {
        // The outbox can fill again while the sends finish, so the pair of waits runs up to three
        // times, and the last look at the outbox decides. A wait that times out gives false at
        // once.
        for (int round = 0; round < 3; ++round) {
            if (!lmtest::waitFor([&] { return !provider->hasPendingOutboxEntries(); }, 120000)
                || !cloudtest::waitFor(provider->outboxSendsSettled()))
                return false;
        }
        return !provider->hasPendingOutboxEntries();
    }

    QByteArray read(const QUuid &scene) const
    {
        const QFuture<QByteArray> read = provider->readSceneData(scene);
        // A future can finish without a result, for instance when it was cancelled, and result()
        // needs one. The caller then gets empty bytes, the same as for an empty scene.
        if (!cloudtest::waitFor(read) || read.resultCount() == 0)
            return {};
        return read.result();
    }
};

class LargeDesignTest : public ::testing::TestWithParam<BackendForm::Kind>
{
protected:
    void SetUp() override
    {
        form = BackendForm::make(GetParam());
        if (GetParam() != BackendForm::Kind::Local) {
            ASSERT_TRUE(form->server() && form->server()->running());
        }
        a = device("A");
        b = device("B");
        // device() reports a failed sign-in to the embedded back-end by leaving app null, which is
        // caught here before a test uses it.
        ASSERT_TRUE(a->app && b->app);
    }

    std::unique_ptr<Device> device(const char *name) const
    {
        auto made = std::make_unique<Device>();
        made->name = QString::fromLatin1(name);
        const std::string appName = cloudtest::CloudFixtureBase::uniqueName(name);
        if (GetParam() == BackendForm::Kind::Local) {
            made->app = cloudtest::makeApp(form->storeRoot(), appName);
            const auto signedIn = firebase::auth::Auth::GetAuth(made->app.get())
                                      ->SignInWithEmailAndPassword(servertest::kEmail.toUtf8().constData(),
                                          servertest::kPassword.toUtf8().constData());
            if (!cloudtest::await(signedIn) || signedIn.error() != 0)
                made->app.reset();
        } else {
            // Each device gets a trust folder of its own, the form's folder name with "-A" or "-B"
            // added, so the two share nothing there.
            made->app = servertest::makeServerApp(
                *form->server(), form->trustFolder() + QLatin1Char('-') + made->name, appName, servertest::kEmail);
        }
        return made;
    }

    // What the cloud holds for a scene, read past the devices' providers: its document's blob, or the
    // file-store object it names.
    QByteArray inTheCloud(const QUuid &scene) const
    {
        // Source::kServer asks the back-end itself, so a copy cached by A's app cannot stand in
        // for what the cloud holds.
        const auto read = firebase::firestore::Firestore::GetInstance(a->app.get())
                              ->Document("lmx_cases/" + caseId.toStdString() + "/scenes/"
                                  + scene.toString(QUuid::WithBraces).toStdString())
                              .Get(firebase::firestore::Source::kServer);
        if (!cloudtest::await(read) || !read.result() || !read.result()->exists())
            return {};
        const firebase::firestore::FieldValue blob = read.result()->Get("scene_data");
        if (blob.is_blob())
            return QByteArray(reinterpret_cast<const char *>(blob.blob_value()), qsizetype(blob.blob_size()));
        const firebase::firestore::FieldValue object = read.result()->Get("scene_object");
        if (!object.is_string())
            return {};
        // The buffer has room for the 5 MB designs plus their short edits. It must live until the
        // await below is over, as GetBytes writes into it.
        QByteArray buffer(8 * 1024 * 1024, Qt::Uninitialized);
        const auto bytes = firebase::storage::Storage::GetInstance(a->app.get())
                               ->GetReference(QStringLiteral("lmx_cases/%1/%2/%3")
                                                  .arg(form->seeded().uid, caseId,
                                                      QString::fromStdString(object.string_value()))
                                                  .toStdString())
                               .GetBytes(buffer.data(), size_t(buffer.size()));
        if (!cloudtest::await(bytes) || bytes.error() != 0)
            return {};
        // The result is the number of bytes written; the rest of the 8 MB was never set and is cut
        // off.
        return buffer.left(qsizetype(*bytes.result()));
    }

    QJsonArray listed(Device &device) const
    {
        const QFuture<QJsonObject> read = device.provider->readCaseMetaData();
        return cloudtest::waitFor(read) ? read.result().value(QStringLiteral("scenes_meta")).toArray() : QJsonArray();
    }

    std::unique_ptr<BackendForm> form;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    const QUuid scene = QUuid::createUuid();
};

} // namespace

TEST_P(LargeDesignTest, AFiveMegabyteDesignReachesTheOtherDeviceWholeAndEditsOnBothKeepBoth)
{
    const QByteArray design = fiveMegabyteDesign();
    a->open(caseId, form->seeded().uid);
    const QJsonObject information { { QStringLiteral("id"), caseId }, { QStringLiteral("firstName"), QStringLiteral("Ada") },
        { QStringLiteral("scenes_meta"),
            QJsonArray { QJsonObject { { QStringLiteral("scene_id"), scene.toString(QUuid::WithBraces) },
                { QStringLiteral("name"), QStringLiteral("Design 1") },
                { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } } } } };
    ASSERT_TRUE(cloudtest::waitFor(a->provider->writeCaseMetaData(information)));
    ASSERT_TRUE(cloudtest::waitFor(a->provider->writeSceneData(scene, design)));
    ASSERT_TRUE(a->settle());
    // Compared inside ASSERT_TRUE and not with ASSERT_EQ, which would print both 5 MB arrays on a
    // mismatch.
    ASSERT_TRUE(inTheCloud(scene) == design);

    // B opens the case, reads the design whole and follows it; A's edit of it reaches B whole.
    b->open(caseId, form->seeded().uid);
    ASSERT_EQ(listed(*b).size(), 1);
    ASSERT_TRUE(b->read(scene) == design);
    std::vector<QByteArray> heard;
    b->provider->startListeningToScene(scene, [&](const QUuid &, const QByteArray &bytes) { heard.push_back(bytes); });
    // A's edit below names the hash of the design as its base, so A's own copy must still be
    // exactly that.
    ASSERT_TRUE(a->read(scene) == design);
    const QByteArray editedOnA = design + "|edited on A";
    ASSERT_TRUE(cloudtest::waitFor(a->provider->writeSceneData(scene, editedOnA, sha256(design))));
    ASSERT_TRUE(a->settle());
    ASSERT_TRUE(lmtest::waitFor([&] { return !heard.empty(); }, 60000));
    EXPECT_TRUE(heard.back() == editedOnA);

    // B's editor still shows the design as it read it, and saves its own edit of that: A's version is
    // kept as a variation of its own, listed for both devices.
    const QByteArray editedOnB = design + "|edited on B";
    // The base is the hash of the first design while the cloud already holds A's edit. This
    // mismatch is the conflict under test: saving must not drop either version.
    ASSERT_TRUE(cloudtest::waitFor(b->provider->writeSceneData(scene, editedOnB, sha256(design))));
    ASSERT_TRUE(b->settle());
    EXPECT_TRUE(inTheCloud(scene) == editedOnB);
    // Opening again pulls the case, so A's list below includes what B's save added.
    a->open(caseId, form->seeded().uid);
    const QJsonArray scenes = listed(*a);
    ASSERT_EQ(scenes.size(), 2);
    // The original scene keeps the first place in the list and the copy follows it, with a new id
    // and a name that starts with "Design 1 (".
    const QUuid copy = QUuid::fromString(scenes.at(1).toObject().value(QStringLiteral("scene_id")).toString());
    EXPECT_TRUE(scenes.at(1).toObject().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("Design 1 (")));
    // B's edit took over the original scene id, so A's edit has to be found under the id of the
    // copy.
    EXPECT_TRUE(inTheCloud(copy) == editedOnA);
    EXPECT_TRUE(a->read(scene) == editedOnB);
    EXPECT_TRUE(a->read(copy) == editedOnA);
    EXPECT_TRUE(b->read(copy) == editedOnA);
}

// Runs the test once for each kind of back-end. The lambda turns the kind into the end of the
// test's name, Embedded or Server, where a bare index would stand otherwise.
INSTANTIATE_TEST_SUITE_P(EveryBackEnd, LargeDesignTest,
    ::testing::Values(BackendForm::Kind::Local, BackendForm::Kind::Server),
    [](const ::testing::TestParamInfo<BackendForm::Kind> &info) {
        return info.param == BackendForm::Kind::Local ? std::string("Embedded") : std::string("Server");
    });
