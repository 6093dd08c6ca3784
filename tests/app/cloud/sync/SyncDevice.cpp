/*
 * Simulates one signed-in device of a sync test, with its own app on a back-end and its own
 * gallery folder, so that a test can run several against the same cases. start() builds the app
 * and signs in, open() pulls a case and then puts a provider on its folder, and settle() runs the
 * event loop until the work has died down. A device ends either by an orderly teardown or
 * abruptly, with live objects parked on a thread that does not run until they are to be destroyed.
 * The app must exist before cloud work, and the provider is let go before the app it points to.
 */
#include "SyncDevice.h"

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "EventLoopWait.h"
#include "ServerTestSupport.h"

#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/transport/RemoteTransport.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/auth/AuthError.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/functions/Functions.h"
#include "platform/LMLinuxPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace syncsim {

namespace {

// Lets the event loop deliver what the cloud's threads have handed over.
void deliverPosted()
{
    // Handling one event can cause another to be posted, so a single pass may leave follow-up work
    // in the queue; three passes let short chains run out.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Waits at most 60 s and drops the outcome, so callers must try their request again to learn
// whether the connection came back. An app without a remote transport returns at once.
void waitUntilReachable(firebase::App *app)
{
    const std::shared_ptr<lmcloud::RemoteTransport> remote = app->core()->remoteTransport();
    if (remote)
        (void)lmtest::waitFor([&remote] { return remote->standing().online; }, 60000);
}

// A thread that never runs an event loop: objects moved there stand still. Started only to destroy them.
class SyncDevice::Graveyard : public QThread
{
public:
    std::vector<std::shared_ptr<QObject>> objects;

protected:
    // There is no exec() here, so no events are delivered on this thread. Clearing the list runs
    // the destructors on the thread the objects were moved to, provided the list holds the last
    // reference.
    void run() override { objects.clear(); }
};

QString BackendPlace::toArgument() const
{
    return QString::fromUtf8(QJsonDocument(QJsonObject { { QStringLiteral("root"), root },
                                               { QStringLiteral("address"), address },
                                               { QStringLiteral("fingerprint"), fingerprint },
                                               { QStringLiteral("trust_folder"), trustFolder } })
                                 .toJson(QJsonDocument::Compact));
}

// Reverse of toArgument(): the keys must match the ones written there, and the values are listed
// in the order of the struct's fields. Text that is not a JSON object, or a missing key, gives
// empty strings and no error.
BackendPlace BackendPlace::fromArgument(const QString &argument)
{
    const QJsonObject place = QJsonDocument::fromJson(argument.toUtf8()).object();
    return { place.value(QStringLiteral("root")).toString(), place.value(QStringLiteral("address")).toString(),
        place.value(QStringLiteral("fingerprint")).toString(), place.value(QStringLiteral("trust_folder")).toString() };
}

// A place that is not a server goes to the test support with just its root folder; a server place
// is described in a JSON configuration. Returns null if that configuration cannot be loaded, which
// start() reports as a failure.
std::unique_ptr<firebase::App> makeBackendApp(const BackendPlace &place, const std::string &name)
{
    if (!place.isServer())
        return cloudtest::makeApp(place.root, name);
    const QJsonObject backend { { QStringLiteral("kind"), QStringLiteral("server") },
        { QStringLiteral("address"), place.address }, { QStringLiteral("fingerprint"), place.fingerprint },
        { QStringLiteral("trust_folder"), place.trustFolder } };
    const std::string config = cloudtest::configJson(QString(), servertest::kProjectId.toStdString(), backend);
    std::unique_ptr<firebase::AppOptions> options(firebase::AppOptions::LoadFromJsonConfig(config.c_str()));
    if (!options)
        return nullptr;
    return std::unique_ptr<firebase::App>(firebase::App::Create(*options, name.c_str()));
}

// The gallery is a temporary folder that disappears with the device. m_galleryRoot takes its path
// from m_ownGallery, so m_ownGallery has to be declared first in the class.
SyncDevice::SyncDevice(const BackendPlace &backend, const QString &name, const Account &account)
    : m_backend(backend)
    , m_name(name)
    , m_account(account)
    , m_appName(cloudtest::CloudFixtureBase::uniqueName("sync-device"))
    , m_ownGallery(std::make_unique<QTemporaryDir>())
    , m_galleryRoot(m_ownGallery->path())
{
}

// The caller owns this gallery: it outlives the device, so a later device can be given the same
// root and find the local state left there.
SyncDevice::SyncDevice(const BackendPlace &backend, const QString &name, const Account &account, const QString &galleryRoot)
    : m_backend(backend)
    , m_name(name)
    , m_account(account)
    , m_appName(cloudtest::CloudFixtureBase::uniqueName("sync-device"))
    , m_galleryRoot(galleryRoot)
{
}

// The live objects go first, then those abandoned by abrupt kills, and last the sign-in file
// stored under this device's unique app name.
SyncDevice::~SyncDevice()
{
    kill();
    buryAbandoned();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/signin-")
        + QString::fromStdString(m_appName));
}

// The context carries a bare pointer to the app, so whatever is built from it must not use the app
// after m_app is reset.
FirebaseDeviceContext SyncDevice::context() const
{
    FirebaseDeviceContext device;
    device.app = m_app.get();
    device.galleryRoot = m_galleryRoot;
    device.deviceName = m_name;
    // The skew is in milliseconds and the clock in microseconds: 2000 ms adds 2000000. It is
    // captured by value, so a later change of m_clockSkewMs does not reach contexts already handed
    // out.
    if (m_clockSkewMs != 0)
        device.clock = [skew = m_clockSkewMs * 1000] { return lmcloud::systemMicroseconds() + skew; };
    return device;
}

QString SyncDevice::caseFolder(const QString &caseId) const
{
    return m_galleryRoot + QLatin1Char('/') + caseId;
}

// Starts afresh each time by killing what ran before. On false, m_startFailure says why; after a
// failed sign-in the app itself stays in place until the next kill or start.
bool SyncDevice::start()
{
    kill();
    m_startFailure.clear();
    m_app = makeBackendApp(m_backend, m_appName);
    if (!m_app) {
        m_startFailure = QStringLiteral("no app on the back-end");
        return false;
    }
    // Set before the sign-in, so that the app's own clock is already shifted by the same amount as
    // the one in context().
    if (m_clockSkewMs != 0)
        lmcloud::TestApi::setDeviceClock(m_app.get(), context().clock);
    m_online = true;
    firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(m_app.get());
    if (!auth) {
        m_startFailure = QStringLiteral("no auth on the app");
        return false;
    }
    // A server that was just restarted is out of reach until the app's connection is back: the sign-in
    // is tried again, as a person tries again (code 14: out of reach).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto signedIn = auth->SignInWithEmailAndPassword(m_account.email.c_str(), m_account.password.c_str());
        if (!cloudtest::await(signedIn)) {
            m_startFailure = QStringLiteral("the sign-in never finished");
            return false;
        }
        // Only a network failure against a server, within the 60 s, leads to another attempt.
        // Success, a wrong password or any failure on a back-end that is not a server ends the
        // loop at once.
        if (signedIn.error() != firebase::auth::kAuthErrorNetworkRequestFailed || !m_backend.isServer()
            || std::chrono::steady_clock::now() > deadline) {
            if (signedIn.error() != 0)
                m_startFailure = QStringLiteral("the sign-in failed with code %1: %2")
                                     .arg(signedIn.error())
                                     .arg(QString::fromUtf8(signedIn.error_message()));
            return signedIn.error() == 0;
        }
        waitUntilReachable(m_app.get());
    }
}

// Orderly end: the provider is destroyed while its app still exists, then the app goes, and what
// the teardown posted to this thread is delivered last. Harmless when nothing is running.
void SyncDevice::kill()
{
    m_provider.reset();
    m_openCase.clear();
    m_app.reset();
    deliverPosted();
}

// Unlike kill(), the provider is not destroyed here: it is moved to a thread that has not been
// started, so events queued for it stay undelivered and its destructor waits for buryAbandoned().
// The app is destroyed now. No events are run at the end, as that would give the abandoned work a
// chance to continue.
void SyncDevice::killAbruptly()
{
    if (m_provider) {
        if (!m_graveyard)
            m_graveyard = std::make_unique<Graveyard>();
        // A stopped program's timers never fire. Stopped here, they are not handed over to the graveyard,
        // which Qt does through an event that thread never delivers (its list of timers would stay behind).
        for (QTimer *timer : m_provider->findChildren<QTimer *>())
            timer->stop();
        // Must be called from the thread the provider lives on, and before the app is reset. One
        // graveyard collects the objects of several abrupt kills.
        m_provider->moveToThread(m_graveyard.get());
        m_graveyard->objects.push_back(std::exchange(m_provider, nullptr));
    }
    m_openCase.clear();
    m_app.reset();
}

// The kill happens whether or not the condition was met; the return value tells which. With
// `after` above 0, the work gets that many more short turns of the event loop, at most about 5 ms
// each, so a test can move the moment of the cut.
bool SyncDevice::killAbruptlyWhen(const std::function<bool()> &reached, int timeLimitMs, int after)
{
    // What `reached` waits for (a transfer, a change record) is the sending of something the case owes: once
    // it owes nothing, that can no longer come, and the rest of the limit would only be waited out.
    bool held = false;
    (void)lmtest::waitFor(
        [&] {
            // Kept separately because the wait also ends when nothing is owed or the time is up,
            // and its own result could not tell these cases from a condition that was met.
            held = reached();
            return held || !m_provider || !m_provider->hasPendingOutboxEntries();
        },
        timeLimitMs);
    for (int round = 0; round < after; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    killAbruptly();
    return held;
}

// Begins a pull like pull() but stops it after a number of short event loop turns. No marker is
// written here, even if the sync got to its end, so the next pull starts from the stored one. The
// app is gone afterwards, and start() is needed before the device can be used again.
void SyncDevice::pullCutShort(const QString &caseId, int rounds)
{
    close();
    if (!m_app)
        return;
    const QString folder = caseFolder(caseId);
    QDir().mkpath(folder);
    auto synchronizer = std::make_shared<CaseAssetSynchronizer>(nullptr, context());
    synchronizer->setLocalCasePath(folder + QLatin1Char('/'));
    synchronizer->setRemoteBasePath(
        QStringLiteral("lmx_cases/%1/%2").arg(QString::fromStdString(m_account.uid), caseId));
    const qint64 marker = CaseAssetSynchronizer::readLastSyncedSequence(m_galleryRoot, caseId);
    const bool complete = QFileInfo::exists(folder + QStringLiteral("/caseInfo.dat")) || marker >= 0;
    // A marker of 7 is passed as 7. With caseInfo.dat present but a marker of -1, 0 is passed;
    // with neither, -1 is passed.
    synchronizer->beginSync(complete ? std::max<qint64>(marker, 0) : -1);
    for (int round = 0; round < rounds; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!m_graveyard)
        m_graveyard = std::make_unique<Graveyard>();
    synchronizer->moveToThread(m_graveyard.get());
    m_graveyard->objects.push_back(std::move(synchronizer));
    killAbruptly();
}

// Blocks without a time limit and without running this thread's events until the destructors are
// through. The thread must have ended before it is reset, since Qt aborts when a running QThread
// is destroyed. The next abrupt kill makes a new graveyard.
void SyncDevice::buryAbandoned()
{
    if (!m_graveyard)
        return;
    m_graveyard->start();
    m_graveyard->wait();
    m_graveyard.reset();
}

// Does nothing without an app or when the state is unchanged. With `announce` false, the app's
// connection returns but the platform object is not told.
void SyncDevice::setOnline(bool online, bool announce)
{
    if (!m_app || online == m_online)
        return;
    m_online = online;
    lmcloud::TestApi::setOnline(m_app.get(), online);
    if (!online || !announce)
        return;
    // The system tells the program that the network is back; every open case hears it.
    auto *platform = qobject_cast<LMLinuxPlatform *>(LMPlatform::instance());
    if (!platform)
        return;
    // Going offline above does not touch the platform, which may still count the network as
    // reachable. Setting false and then true makes a real change, and delivering the posted events
    // in between keeps the two steps apart.
    platform->setNetworkReachable(false);
    QCoreApplication::sendPostedEvents(platform);
    platform->setNetworkReachable(true);
    QCoreApplication::sendPostedEvents(platform);
}

// Brings the local folder up to date without a provider. Running out of the 60 s counts as Failed,
// the same as a reported failure.
SyncDevice::PullOutcome SyncDevice::pull(const QString &caseId)
{
    if (!m_app)
        return PullOutcome::NotStarted;
    const QString folder = caseFolder(caseId);
    QDir().mkpath(folder);
    CaseAssetSynchronizer synchronizer(nullptr, context());
    synchronizer.setLocalCasePath(folder + QLatin1Char('/'));
    synchronizer.setRemoteBasePath(
        QStringLiteral("lmx_cases/%1/%2").arg(QString::fromStdString(m_account.uid), caseId));
    const qint64 marker = CaseAssetSynchronizer::readLastSyncedSequence(m_galleryRoot, caseId);
    const bool complete = QFileInfo::exists(folder + QStringLiteral("/caseInfo.dat")) || marker >= 0;
    // The spies are attached before beginSync(), so a signal sent during that call is counted too.
    QSignalSpy finished(&synchronizer, &CaseAssetSynchronizer::syncFinished);
    QSignalSpy failed(&synchronizer, &CaseAssetSynchronizer::syncFailed);
    if (!synchronizer.beginSync(complete ? std::max<qint64>(marker, 0) : -1))
        return PullOutcome::NotStarted;
    if (!lmtest::waitFor([&] { return finished.count() + failed.count() > 0; }, 60000))
        return PullOutcome::Failed;
    if (failed.count() > 0)
        return PullOutcome::Failed;
    // The marker moves on only after a sync that finished; a failed one leaves the old value, and
    // the next pull covers the same changes again. The second argument of syncFinished is the
    // sequence to store.
    CaseAssetSynchronizer::writeLastSyncedSequence(
        m_galleryRoot, caseId, qvariant_cast<std::int64_t>(finished.first().at(1)));
    return PullOutcome::Finished;
}

// The outcome of the pull is ignored on purpose of opening: a device that is offline, or whose
// pull failed, still opens the case on what its folder holds.
void SyncDevice::open(const QString &caseId, bool loadInformation)
{
    close();
    pull(caseId);
    m_openCase = caseId;
    m_provider = std::make_shared<FirebaseCaseDataProvider>(caseId, context());
    // The provider is also the context object, so the connection ends with it. m_lostRenames is
    // not cleared here and gathers entries over several openings.
    QObject::connect(m_provider.get(), &LMAbstractCaseDataProvider::variationRenameLost, m_provider.get(),
        [this](const QString &sceneId) { m_lostRenames.append(sceneId); });
    if (loadInformation)
        cloudtest::waitFor(m_provider->readCaseMetaData());
}

// Lets go of the case but keeps the app, so the device stays signed in and can open another.
void SyncDevice::close()
{
    m_provider.reset();
    m_openCase.clear();
    deliverPosted();
}

// Ends after two quiet rounds in a row, since work finished in one round can set off more in the
// next. Two quiet rounds at the start give Quiet; one busy round and then two quiet ones give
// Busy, which tells the caller that other devices may now have something to receive. Stuck means
// that a wait failed or 500 rounds were not enough, and m_stuckOn names the reason.
SyncDevice::Settled SyncDevice::settle()
{
    bool worked = false;
    int quietRounds = 0;
    int retries = 0;
    for (int round = 0; round < 500; ++round) {
        deliverPosted();
        bool busy = false;
        if (m_provider) {
            const QFuture<void> sends = m_provider->outboxSendsSettled();
            if (!sends.isFinished()) {
                busy = true;
                if (!cloudtest::waitFor(sends)) {
                    m_stuckOn = QStringLiteral("outbox sends");
                    return Settled::Stuck;
                }
            }
            FirebaseStorageTransferManager *transfers = m_provider->transferManager();
            if (transfers && transfers->state() == FirebaseStorageTransferManager::Draining) {
                busy = true;
                if (!cloudtest::waitFor(m_provider->waitForTransfers(60000))) {
                    m_stuckOn = QStringLiteral("transfers");
                    return Settled::Stuck;
                }
            }
            // Online, a send that failed for a passing reason is tried again in a while (at most 30 s):
            // that is work under way. Failing again and again, it is left to the caller's next settle
            // (which may first learn that the case was deleted).
            if (m_online && m_provider->hasSendsToRetry()) {
                // Counted over the whole call and not reset by quiet rounds: four waits are
                // allowed, and the fifth time Busy is returned.
                if (++retries > 4)
                    return Settled::Busy;
                busy = true;
                if (!lmtest::waitFor([this] { return !m_provider->hasSendsToRetry(); }, 60000)) {
                    m_stuckOn = QStringLiteral("a send to try again");
                    return Settled::Stuck;
                }
            }
        }
        // Skipped offline, where neither acknowledgements nor a read from the server could arrive.
        if (m_app && m_online) {
            firebase::firestore::Firestore *firestore = firebase::firestore::Firestore::GetInstance(m_app.get());
            // Never complete at the call: a barrier, not a sign of work.
            const auto acknowledged = firestore->WaitForPendingWrites();
            {
                if (!cloudtest::await(acknowledged)) {
                    m_stuckOn = QStringLiteral("acknowledgements");
                    return Settled::Stuck;
                }
            }
            // A read behind everything the back-end has sent this app: listener snapshots come first.
            const auto barrier = firestore->Document("lmx_config/barrier").Get(firebase::firestore::Source::kServer);
            // Only the arrival of an answer matters; an error or a document that does not exist
            // serves just as well, so the result is not checked.
            cloudtest::await(barrier);
        }
        deliverPosted();
        worked = worked || busy;
        quietRounds = busy ? 0 : quietRounds + 1;
        if (quietRounds >= 2)
            return worked ? Settled::Busy : Settled::Quiet;
    }
    m_stuckOn = QStringLiteral("work that kept coming");
    return Settled::Stuck;
}

// The local copy is removed only once the back-end has confirmed the deletion. On failure the
// folder stays, though the case has been closed if it was open.
bool SyncDevice::deleteCase(const QString &caseId)
{
    if (!m_app || !m_online)
        return false;
    if (m_openCase == caseId)
        close();
    const std::map<firebase::Variant, firebase::Variant> request {
        { firebase::Variant("caseId"), firebase::Variant(caseId.toStdString()) },
    };
    // Out of reach for a moment (a server starting again): tried again, as a person tries again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto call = firebase::functions::Functions::GetInstance(m_app.get())
                              ->GetHttpsCallable("lmx-deleteCase")
                              .Call(firebase::Variant(request));
        if (!cloudtest::await(call))
            return false;
        if (call.error() == 0)
            break;
        // Only "unavailable" from a server is worth another try; any other error, such as a
        // refusal, is final.
        if (call.error() != firebase::functions::kErrorUnavailable || !m_backend.isServer()
            || std::chrono::steady_clock::now() > deadline)
            return false;
        waitUntilReachable(m_app.get());
    }
    dropLocalCopy(caseId);
    return true;
}

// The case is closed first so that no provider is working in the folder while it is removed. Its
// cloud cache lies outside the case folder and has to be removed separately.
void SyncDevice::dropLocalCopy(const QString &caseId)
{
    if (m_openCase == caseId)
        close();
    QDir(caseFolder(caseId)).removeRecursively();
    QDir(m_galleryRoot + QStringLiteral("/cloud_cache/") + caseId).removeRecursively();
}

QJsonObject caseFolderInformation(const QString &caseFolder)
{
    return FirebaseCaseDataProvider::readCaseFolderInformation(caseFolder);
}

// Keyed by path relative to the case folder, so the maps of two devices can be compared directly.
// An empty file appears with empty content, while one that cannot be opened is left out.
QMap<QString, QByteArray> caseFolderFiles(const QString &caseFolder)
{
    QMap<QString, QByteArray> files;
    for (const QString &path : FirebaseCaseDataProvider::listCaseFolderFiles(caseFolder)) {
        QFile file(caseFolder + QLatin1Char('/') + path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, file.readAll());
    }
    return files;
}

// Loads a separate outbox from the folder, so it counts what has been saved to disk, and works
// with no case open.
int caseFolderOutboxSize(const QString &caseFolder)
{
    SyncOutbox outbox(caseFolder);
    outbox.load();
    return int(outbox.entries().size());
}

QJsonObject SyncDevice::localCaseInformation(const QString &caseId) const
{
    return caseFolderInformation(caseFolder(caseId));
}

QMap<QString, QByteArray> SyncDevice::localFiles(const QString &caseId) const
{
    return caseFolderFiles(caseFolder(caseId));
}

int SyncDevice::outboxSize(const QString &caseId) const
{
    return caseFolderOutboxSize(caseFolder(caseId));
}

// The stored position from which the next pull sets out; a negative value makes pull() look for
// caseInfo.dat to decide whether a copy exists.
qint64 SyncDevice::marker(const QString &caseId) const
{
    return CaseAssetSynchronizer::readLastSyncedSequence(m_galleryRoot, caseId);
}

} // namespace syncsim
