#include "SyncSimulation.h"

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"

#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/client/TestApi.h"
#include "cloud/client/firebase/auth/Auth.h"
#include "cloud/client/firebase/firestore/Firestore.h"
#include "cloud/client/firebase/firestore/QuerySnapshot.h"
#include "cloud/client/firebase/storage/Storage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

namespace syncsim {

namespace {

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;

QByteArray blobOf(const FieldValue &value)
{
    return value.is_blob()
        ? QByteArray(reinterpret_cast<const char *>(value.blob_value()), qsizetype(value.blob_size()))
        : QByteArray();
}

// The store's objects under a prefix, read from its file past the back-end (which has no listing).
QStringList objectPathsUnder(const QString &root, const QString &prefix)
{
    QStringList paths;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(
            QFile::encodeName(root + QStringLiteral("/store.sqlite")).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return paths;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = prefix.toUtf8();
    if (sqlite3_prepare_v2(db, "SELECT path FROM objects WHERE substr(path, 1, ?1) = ?2", -1, &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_int(statement, 1, int(text.size()));
        sqlite3_bind_text(statement, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            paths.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return paths;
}

QString sceneName(int index)
{
    return QStringLiteral("Design %1").arg(index + 1);
}

} // namespace

SyncCloud::SyncCloud()
{
    const std::unique_ptr<firebase::App> seeder
        = cloudtest::makeApp(root(), cloudtest::CloudFixtureBase::uniqueName("seeder"));
    if (!seeder)
        return;
    m_account.uid = lmcloud::TestApi::seedAccount(seeder.get(), m_account.email, m_account.password);
    std::unique_ptr<firebase::App> observer
        = cloudtest::makeApp(root(), cloudtest::CloudFixtureBase::uniqueName("observer"));
    if (!observer || m_account.uid.empty())
        return;
    const auto signedIn = firebase::auth::Auth::GetAuth(observer.get())
                              ->SignInWithEmailAndPassword(m_account.email.c_str(), m_account.password.c_str());
    if (cloudtest::await(signedIn) && signedIn.error() == 0)
        m_observer = std::move(observer);
}

SyncCloud::~SyncCloud()
{
    if (m_observer) {
        const QString keptSignIn = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/signin-") + QString::fromLatin1(m_observer->name());
        m_observer.reset();
        QFile::remove(keptSignIn);
    }
}

CloudCase SyncCloud::read(const QString &caseId) const
{
    CloudCase cloud;
    firebase::firestore::Firestore *firestore = firebase::firestore::Firestore::GetInstance(m_observer.get());
    const std::string casePath = "lmx_cases/" + caseId.toStdString();
    const auto document = firestore->Document(casePath).Get(firebase::firestore::Source::kServer);
    cloudtest::await(document);
    if (document.result() && document.result()->exists()) {
        cloud.exists = true;
        cloud.scenes = FirebaseCaseDataProvider::firestoreSceneListToJson(document.result()->Get("scenes_meta"));
    }
    const auto scenes = firestore->Collection(casePath + "/scenes").Get(firebase::firestore::Source::kServer);
    cloudtest::await(scenes);
    if (scenes.result()) {
        for (const DocumentSnapshot &scene : scenes.result()->documents())
            cloud.sceneDocuments.insert(QString::fromStdString(scene.id()), blobOf(scene.Get("scene_data")));
    }
    const auto changes
        = firestore->Collection(casePath + "/changes").OrderBy("seq").Get(firebase::firestore::Source::kServer);
    cloudtest::await(changes);
    if (changes.result()) {
        for (const DocumentSnapshot &change : changes.result()->documents()) {
            ++cloud.changeRecords;
            const QString path = QString::fromStdString(change.Get("path").string_value());
            if (change.Get("operation").string_value() == "delete")
                cloud.manifest.remove(path);
            else
                cloud.manifest.insert(path);
        }
    }
    const QString prefix = QStringLiteral("lmx_cases/%1/%2/").arg(QString::fromStdString(m_account.uid), caseId);
    firebase::storage::Storage *storage = firebase::storage::Storage::GetInstance(m_observer.get());
    for (const QString &path : objectPathsUnder(root(), prefix)) {
        // Only the bytes the download writes are read. Left unfilled, the rest of the 4 MB is never
        // touched; filling it (a fresh mapping for every object of every snapshot in the sanitized tree)
        // took about half of this suite's CPU time there.
        QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized);
        const auto bytes = storage->GetReference(path.toStdString()).GetBytes(buffer.data(), size_t(buffer.size()));
        cloudtest::await(bytes);
        cloud.objects.insert(path.mid(prefix.size()),
            bytes.error() == 0 && bytes.result() ? buffer.left(qsizetype(*bytes.result()))
                                                 : QByteArray("<unreadable>"));
    }
    return cloud;
}

QMap<QString, QByteArray> SyncCloud::objectsUnder(const QString &caseId, const QString &folder) const
{
    QMap<QString, QByteArray> objects;
    const QString prefix = QStringLiteral("lmx_cases/%1/%2/").arg(QString::fromStdString(m_account.uid), caseId);
    for (const QString &path : objectPathsUnder(root(), prefix + folder))
        objects.insert(path.mid(prefix.size()), object(caseId, path.mid(prefix.size())));
    return objects;
}

QByteArray SyncCloud::object(const QString &caseId, const QString &relativePath) const
{
    const QString path
        = QStringLiteral("lmx_cases/%1/%2/%3").arg(QString::fromStdString(m_account.uid), caseId, relativePath);
    QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized); // only the bytes the download writes are read
    const auto bytes = firebase::storage::Storage::GetInstance(m_observer.get())
                           ->GetReference(path.toStdString())
                           .GetBytes(buffer.data(), size_t(buffer.size()));
    cloudtest::await(bytes);
    return bytes.error() == 0 && bytes.result() ? buffer.left(qsizetype(*bytes.result())) : QByteArray();
}

namespace {

class Simulation
{
public:
    Simulation(quint64 seed, const SimulationOptions &options)
        : m_random(seed)
        , m_options(options)
    {
    }

    SimulationResult run();

private:
    enum class Step { EditScene, SetPhoto, DeletePhoto, GoOffline, ComeOnline, KillAndRestart, Pull, DeleteCase };

    struct Edit
    {
        QString caseId;
        QString sceneId;
        QByteArray token;
    };
    // A photo a device saved; it must reach the cloud unless the device replaced it before sending it.
    struct PhotoEdit
    {
        QString caseId;
        int slot = 0;
        QString device;
        QByteArray bytes;
        bool seen = false; // the file store held it after some step
        bool superseded = false;
    };
    void supersedePhotos(const QString &device, int slot);
    void lookForPhotos();

    int draw(int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(m_random)); }
    Step drawStep();
    void note(const QString &line)
    {
        m_trace.append(QStringLiteral("%1 [%3 ms]: %2").arg(m_step).arg(line).arg(m_clock.elapsed()));
    }
    QElapsedTimer m_clock;
    bool fail(const QString &what)
    {
        if (m_failure.isEmpty())
            m_failure = what;
        return false;
    }

    bool createCase(SyncDevice &device);
    // The device holds the simulation's case open (a pull first, as an open does).
    void ensureOpen(SyncDevice &device);
    bool settleAll();
    // A device whose open case turned out deleted in the cloud drops its local copy, as the gallery does.
    void learnDeletions();

    bool editScene(SyncDevice &device);
    void setPhoto(SyncDevice &device);
    void deletePhoto(SyncDevice &device);
    bool deleteCase(SyncDevice &device);

    bool finish();
    bool checkLiveCase(const QString &caseId);
    bool checkDeletedCase(const QString &caseId);

    std::mt19937_64 m_random;
    SimulationOptions m_options;
    SyncCloud m_cloud;
    std::vector<std::unique_ptr<SyncDevice>> m_devices;
    QString m_case; // the case the devices work on
    QList<QUuid> m_scenes; // its two designs
    QStringList m_deletedCases;
    QList<Edit> m_edits;
    QList<PhotoEdit> m_photos;
    int m_step = 0;
    int m_tokens = 0;
    QStringList m_trace;
    QString m_failure;
    QTemporaryDir m_sources; // photo files the devices import from
};

Simulation::Step Simulation::drawStep()
{
    // Weights out of 100.
    const int roll = draw(100);
    if (roll < 30)
        return Step::EditScene;
    if (roll < 48)
        return Step::SetPhoto;
    if (roll < 56)
        return Step::DeletePhoto;
    if (roll < 66)
        return Step::GoOffline;
    if (roll < 78)
        return Step::ComeOnline;
    if (roll < 86)
        return Step::KillAndRestart;
    if (roll < 98)
        return Step::Pull;
    return Step::DeleteCase;
}

bool Simulation::settleAll()
{
    for (int pass = 0; pass < 20; ++pass) {
        bool busy = false;
        for (const auto &device : m_devices) {
            const SyncDevice::Settled settled = device->settle();
            if (settled == SyncDevice::Settled::Stuck)
                return fail(QStringLiteral("device %1 did not settle: %2").arg(device->name(), device->stuckOn()));
            busy = busy || settled == SyncDevice::Settled::Busy;
        }
        learnDeletions();
        if (!busy) {
            lookForPhotos();
            return true;
        }
    }
    return fail(QStringLiteral("the devices kept each other busy"));
}

void Simulation::supersedePhotos(const QString &device, int slot)
{
    for (PhotoEdit &photo : m_photos) {
        if (photo.caseId == m_case && photo.slot == slot && photo.device == device && !photo.seen)
            photo.superseded = true;
    }
}

void Simulation::lookForPhotos()
{
    if (m_case.isEmpty())
        return;
    // In its slot, or kept as an extra photo when it gave way to another device's.
    const QMap<QString, QByteArray> photos = m_cloud.objectsUnder(m_case, QStringLiteral("requiredImages/"));
    for (auto object = photos.cbegin(); object != photos.cend(); ++object) {
        for (PhotoEdit &photo : m_photos) {
            if (photo.caseId == m_case && photo.bytes == object.value())
                photo.seen = true;
        }
    }
}

void Simulation::learnDeletions()
{
    for (const auto &device : m_devices) {
        if (device->provider() && device->provider()->isDeletedInCloud()) {
            note(QStringLiteral("%1 learns that %2 was deleted").arg(device->name(), device->openCaseId()));
            device->dropLocalCopy(device->openCaseId());
        }
    }
}

bool Simulation::createCase(SyncDevice &device)
{
    m_case = QUuid::createUuid().toString(QUuid::WithBraces);
    m_scenes = { QUuid::createUuid(), QUuid::createUuid() };
    device.open(m_case);
    FirebaseCaseDataProvider *provider = device.provider();
    QJsonArray scenes;
    for (int i = 0; i < m_scenes.size(); ++i)
        scenes.append(QJsonObject { { QStringLiteral("scene_id"), m_scenes[i].toString(QUuid::WithBraces) },
            { QStringLiteral("name"), sceneName(i) },
            { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } });
    const QJsonObject caseJson { { QStringLiteral("id"), m_case },
        { QStringLiteral("firstName"), QStringLiteral("Ada") },
        { QStringLiteral("lastName"), QStringLiteral("Lovelace") }, { QStringLiteral("scenes_meta"), scenes },
        { QStringLiteral("active_scene_id"), m_scenes[0].toString(QUuid::WithBraces) } };
    if (!cloudtest::waitFor(provider->writeCaseMetaData(caseJson)))
        return fail(QStringLiteral("the case information of a new case was not written"));
    for (const QUuid &scene : std::as_const(m_scenes)) {
        const QByteArray token = QByteArray("new-") + scene.toString(QUuid::WithoutBraces).left(8).toLatin1();
        cloudtest::waitFor(provider->writeSceneData(scene, token));
        m_edits.append({ m_case, scene.toString(QUuid::WithBraces), token });
    }
    note(QStringLiteral("%1 creates case %2").arg(device.name(), m_case));
    return settleAll();
}

void Simulation::ensureOpen(SyncDevice &device)
{
    if (device.openCaseId() != m_case)
        device.open(m_case);
}

bool Simulation::editScene(SyncDevice &device)
{
    ensureOpen(device);
    const QUuid scene = m_scenes[draw(int(m_scenes.size()))];
    FirebaseCaseDataProvider *provider = device.provider();
    // Offline, a scene the device does not hold cannot be read: the read ends at once.
    provider->setSceneReadTimeLimit(device.isOnline() ? 30000 : 0);
    const QFuture<QByteArray> read = provider->readSceneData(scene);
    if (!cloudtest::waitFor(read) || read.resultCount() == 0 || read.result().isEmpty()) {
        note(QStringLiteral("%1 cannot read its scene %2").arg(device.name(), scene.toString()));
        return true;
    }
    const QByteArray token = QByteArray("e") + QByteArray::number(++m_tokens) + device.name().toLatin1();
    QFuture<void> saved = provider->writeSceneData(scene, read.result() + '|' + token);
    cloudtest::waitFor(saved);
    try {
        saved.waitForFinished();
    } catch (...) {
        note(QStringLiteral("%1 could not save its edit of %2").arg(device.name(), scene.toString()));
        return true;
    }
    m_edits.append({ m_case, scene.toString(QUuid::WithBraces), token });
    note(QStringLiteral("%1 edits %2: %3").arg(device.name(), scene.toString(), QString::fromLatin1(token)));
    return true;
}

void Simulation::setPhoto(SyncDevice &device)
{
    ensureOpen(device);
    const int slot = draw(3);
    const QString source = m_sources.filePath(QStringLiteral("photo-%1.jpg").arg(++m_tokens));
    QFile file(source);
    if (file.open(QIODevice::WriteOnly)) {
        // Some photos span several transfer chunks.
        QByteArray bytes = QByteArray("photo ") + QByteArray::number(m_tokens) + device.name().toLatin1();
        bytes += QByteArray(draw(3) * 40000, char('a' + draw(26)));
        file.write(bytes);
        file.close();
    }
    supersedePhotos(device.name(), slot);
    QFile written(source);
    if (written.open(QIODevice::ReadOnly))
        m_photos.append({ m_case, slot, device.name(), written.readAll() });
    device.provider()->setCasePhoto(source, RequiredImageType(slot));
    note(QStringLiteral("%1 sets photo %2 (%3)").arg(device.name()).arg(slot).arg(m_tokens));
}

void Simulation::deletePhoto(SyncDevice &device)
{
    ensureOpen(device);
    const int slot = draw(3);
    supersedePhotos(device.name(), slot);
    device.provider()->removeCasePhoto(RequiredImageType(slot));
    note(QStringLiteral("%1 deletes photo %2").arg(device.name()).arg(slot));
}

bool Simulation::deleteCase(SyncDevice &device)
{
    if (!device.isOnline())
        return true;
    const QString deleted = m_case;
    if (!device.deleteCase(deleted))
        return fail(QStringLiteral("%1 could not delete case %2").arg(device.name(), deleted));
    m_deletedCases.append(deleted);
    note(QStringLiteral("%1 deletes case %2").arg(device.name(), deleted));
    return createCase(device);
}

SimulationResult Simulation::run()
{
    SimulationResult result;
    m_clock.start();
    const int deviceCount = m_options.devices > 0 ? m_options.devices : 2 + draw(2);
    if (!m_cloud.isReady()) {
        result.ok = false;
        result.failure = QStringLiteral("the back-end did not start");
        return result;
    }
    for (int i = 0; i < deviceCount; ++i) {
        m_devices.push_back(std::make_unique<SyncDevice>(
            m_cloud.root(), QString(QChar(QLatin1Char('A').unicode() + i)), m_cloud.account()));
        if (!m_devices.back()->start()) {
            result.ok = false;
            result.failure = QStringLiteral("device %1 did not start").arg(i);
            return result;
        }
    }
    bool ok = createCase(*m_devices.front());
    for (m_step = 1; ok && m_step <= m_options.steps; ++m_step) {
        SyncDevice &device = *m_devices[size_t(draw(deviceCount))];
        switch (drawStep()) {
        case Step::EditScene:
            ok = editScene(device);
            break;
        case Step::SetPhoto:
            setPhoto(device);
            break;
        case Step::DeletePhoto:
            deletePhoto(device);
            break;
        case Step::GoOffline:
            if (device.isOnline())
                note(QStringLiteral("%1 goes offline").arg(device.name()));
            device.setOnline(false);
            break;
        case Step::ComeOnline:
            if (!device.isOnline())
                note(QStringLiteral("%1 comes online").arg(device.name()));
            device.setOnline(true);
            break;
        case Step::KillAndRestart: {
            note(QStringLiteral("%1 is killed and restarts").arg(device.name()));
            device.kill();
            if (!device.start())
                ok = fail(QStringLiteral("%1 did not restart").arg(device.name()));
            else
                ensureOpen(device);
            break;
        }
        case Step::Pull:
            note(QStringLiteral("%1 pulls").arg(device.name()));
            device.open(m_case);
            break;
        case Step::DeleteCase:
            ok = deleteCase(device);
            break;
        }
        ok = ok && settleAll();
    }
    ok = ok && finish();
    result.ok = ok;
    result.failure = m_failure;
    result.trace = m_trace;
    return result;
}

bool Simulation::finish()
{
    m_step = m_options.steps + 1;
    note(QStringLiteral("every device comes online and syncs"));
    // One at a time, as the steps bring them back: the file store then holds each device's photos in turn.
    for (const auto &device : m_devices) {
        device->setOnline(true);
        if (!settleAll())
            return false;
    }
    // Each device opens what it holds: the cases it still has a folder of (a deleted one is dropped once
    // its provider learns of it) and the simulation's case, until nothing changes any more.
    for (int round = 0; round < 4; ++round) {
        for (const auto &device : m_devices) {
            const QStringList held = QDir(device->galleryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &caseId : held) {
                if (caseId == m_case || QUuid::fromString(caseId).isNull())
                    continue;
                device->open(caseId);
                if (!settleAll())
                    return false;
            }
            device->open(m_case);
            if (!settleAll())
                return false;
        }
    }
    for (const QString &caseId : std::as_const(m_deletedCases)) {
        if (!checkDeletedCase(caseId))
            return false;
    }
    for (const PhotoEdit &photo : std::as_const(m_photos)) {
        if (photo.caseId == m_case && !photo.seen && !photo.superseded)
            return fail(QStringLiteral("the photo %1 that %2 saved in slot %3 never reached the cloud (it holds %4)")
                            .arg(QString::fromLatin1(photo.bytes.left(12)), photo.device)
                            .arg(photo.slot)
                            .arg(QString::fromLatin1(
                                m_cloud
                                    .object(m_case,
                                        QStringLiteral("requiredImages/")
                                            + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(photo.slot)))
                                    .left(12))));
    }
    return checkLiveCase(m_case);
}

bool Simulation::checkLiveCase(const QString &caseId)
{
    const CloudCase cloud = m_cloud.read(caseId);
    if (!cloud.exists)
        return fail(QStringLiteral("the case document of %1 is gone").arg(caseId));
    QSet<QString> listed;
    for (const QJsonValue &entry : cloud.scenes) {
        const QString id = entry.toObject().value(QStringLiteral("scene_id")).toString();
        if (listed.contains(id))
            return fail(QStringLiteral("scene %1 is listed twice").arg(id));
        listed.insert(id);
        if (!cloud.sceneDocuments.contains(id))
            return fail(QStringLiteral("the listed scene %1 has no document").arg(id));
    }
    for (auto scene = cloud.sceneDocuments.begin(); scene != cloud.sceneDocuments.end(); ++scene) {
        if (!listed.contains(scene.key()))
            return fail(QStringLiteral("the scene document %1 is listed nowhere").arg(scene.key()));
    }
    for (const Edit &edit : std::as_const(m_edits)) {
        if (edit.caseId != caseId)
            continue;
        const bool kept = std::any_of(cloud.sceneDocuments.begin(), cloud.sceneDocuments.end(),
            [&](const QByteArray &content) { return content.split('|').contains(edit.token); });
        if (!kept)
            return fail(QStringLiteral("the edit %1 of scene %2 is in no scene of the cloud")
                            .arg(QString::fromLatin1(edit.token), edit.sceneId));
    }
    const QStringList objectPaths = cloud.objects.keys();
    const QSet<QString> objects(objectPaths.begin(), objectPaths.end());
    if (objects != cloud.manifest) {
        const QSet<QString> orphans = QSet<QString>(objects).subtract(cloud.manifest);
        const QSet<QString> missing = QSet<QString>(cloud.manifest).subtract(objects);
        return fail(QStringLiteral("the file store and the change log differ: objects only %1, records only %2")
                        .arg(QStringList(orphans.values()).join(QLatin1Char(',')),
                            QStringList(missing.values()).join(QLatin1Char(','))));
    }
    for (const auto &device : m_devices) {
        const QMap<QString, QByteArray> files = device->localFiles(caseId);
        if (files != cloud.objects) {
            QStringList differing;
            for (const QString &path : files.keys() + cloud.objects.keys()) {
                if (files.value(path) != cloud.objects.value(path) && !differing.contains(path))
                    differing.append(path);
            }
            return fail(QStringLiteral("device %1 holds other files than the cloud: %2")
                            .arg(device->name(), differing.join(QLatin1Char(','))));
        }
        if (const int owed = device->outboxSize(caseId))
            return fail(QStringLiteral("device %1 still owes %2 outbox entries").arg(device->name()).arg(owed));
    }
    return true;
}

bool Simulation::checkDeletedCase(const QString &caseId)
{
    const CloudCase cloud = m_cloud.read(caseId);
    if (cloud.exists || !cloud.sceneDocuments.isEmpty() || cloud.changeRecords > 0 || !cloud.objects.isEmpty())
        return fail(QStringLiteral("the deleted case %1 left documents or objects behind (%2 scenes, %3 records, %4 "
                                   "objects)")
                        .arg(caseId)
                        .arg(cloud.sceneDocuments.size())
                        .arg(cloud.changeRecords)
                        .arg(cloud.objects.size()));
    for (const auto &device : m_devices) {
        if (QFileInfo::exists(device->caseFolder(caseId)))
            return fail(QStringLiteral("device %1 still holds the deleted case %2").arg(device->name(), caseId));
    }
    return true;
}

} // namespace

SimulationResult runSimulation(quint64 seed, const SimulationOptions &options)
{
    return Simulation(seed, options).run();
}

} // namespace syncsim
