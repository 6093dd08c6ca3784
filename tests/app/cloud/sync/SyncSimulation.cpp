#include "SyncSimulation.h"

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "TestProgramPaths.h"

#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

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

SyncCloud::SyncCloud(BackendForm backend)
    : m_backend(backend)
{
    const std::unique_ptr<firebase::App> seeder
        = makeBackendApp(m_backend, root(), cloudtest::CloudFixtureBase::uniqueName("seeder"));
    if (!seeder)
        return;
    m_account.uid = lmcloud::TestApi::seedAccount(seeder.get(), m_account.email, m_account.password);
    if (!m_account.uid.empty())
        reopen();
}

SyncCloud::~SyncCloud()
{
    release();
}

void SyncCloud::release()
{
    if (!m_observer)
        return;
    const QString keptSignIn = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/signin-") + QString::fromLatin1(m_observer->name());
    m_observer.reset();
    QFile::remove(keptSignIn);
}

bool SyncCloud::reopen()
{
    release();
    std::unique_ptr<firebase::App> observer
        = makeBackendApp(m_backend, root(), cloudtest::CloudFixtureBase::uniqueName("observer"));
    if (!observer)
        return false;
    const auto signedIn = firebase::auth::Auth::GetAuth(observer.get())
                              ->SignInWithEmailAndPassword(m_account.email.c_str(), m_account.password.c_str());
    if (!cloudtest::await(signedIn) || signedIn.error() != 0)
        return false;
    m_observer = std::move(observer);
    return true;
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
        for (const DocumentSnapshot &scene : scenes.result()->documents()) {
            // A large scene is the file-store object its document names.
            const FieldValue object = scene.Get("scene_object");
            cloud.sceneDocuments.insert(QString::fromStdString(scene.id()),
                object.is_string() ? this->object(caseId, QString::fromStdString(object.string_value()))
                                   : blobOf(scene.Get("scene_data")));
        }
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
        // Large scenes' objects belong to their documents, not to the case's files.
        if (path.mid(prefix.size()).startsWith(QStringLiteral("scene_data/")))
            continue;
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

QJsonArray SyncCloud::sceneList(const QString &caseId) const
{
    const auto document = firebase::firestore::Firestore::GetInstance(m_observer.get())
                              ->Document("lmx_cases/" + caseId.toStdString())
                              .Get(firebase::firestore::Source::kServer);
    cloudtest::await(document);
    return document.result() && document.result()->exists()
        ? FirebaseCaseDataProvider::firestoreSceneListToJson(document.result()->Get("scenes_meta"))
        : QJsonArray();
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
    QByteArray buffer(16 * 1024 * 1024, Qt::Uninitialized); // only the bytes the download writes are read
    const auto bytes = firebase::storage::Storage::GetInstance(m_observer.get())
                           ->GetReference(path.toStdString())
                           .GetBytes(buffer.data(), size_t(buffer.size()));
    cloudtest::await(bytes);
    return bytes.error() == 0 && bytes.result() ? buffer.left(qsizetype(*bytes.result())) : QByteArray();
}

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A part of a design that makes it larger than a scene document takes; it holds no edit token.
QByteArray largePart(int seed)
{
    QByteArray part = "large" + QByteArray::number(seed) + ':';
    part += QByteArray(1200 * 1024 + seed % 4096, char('a' + seed % 26));
    return part;
}

QByteArray withoutLargeParts(const QByteArray &content)
{
    QList<QByteArray> parts = content.split('|');
    parts.removeIf([](const QByteArray &part) { return part.startsWith("large"); });
    return parts.join('|');
}

QStringList idsOf(const QJsonArray &scenes)
{
    QStringList ids;
    for (const QJsonValue &entry : scenes)
        ids.append(entry.toObject().value(QStringLiteral("scene_id")).toString());
    return ids;
}

// The outbox file of the simulation's case on a device, for a failure's message.
QString outboxOf(const QString &caseFolder)
{
    QFile file(caseFolder + QStringLiteral("/outbox.jsonl"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QJsonObject sceneEntry(const QString &id, const QString &name)
{
    return QJsonObject { { QStringLiteral("scene_id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } };
}

class Simulation
{
public:
    Simulation(quint64 seed, const SimulationOptions &options)
        : m_random(seed)
        , m_sizes(seed ^ 0x5ca1ab1eULL)
        , m_options(options)
        , m_cloud(options.backend)
    {
    }

    SimulationResult run();

private:
    enum class Step {
        EditScene,
        StaleEdit,
        SetPhoto,
        DeletePhoto,
        AddVariation,
        RenameVariation,
        DeleteVariation,
        GoOffline,
        ComeOnline,
        KillAndRestart,
        KillAbruptly,
        KillInChild,
        KillMidway,
        Pull,
        DeleteCase,
    };

    struct Edit
    {
        QString caseId;
        QString sceneId;
        QByteArray token;
        int step = 0;
        QString device;
        bool knewDeleted = false; // its device's list no longer named the variation as it made the edit
    };
    // A photo a device saved. It must be in the cloud at the end (in its slot or as an extra photo) unless
    // a device that held it, in the slot it replaced or cleared, replaced or deleted it.
    struct PhotoEdit
    {
        QString caseId;
        int slot = 0;
        QString device;
        QByteArray bytes;
        bool superseded = false;
    };
    struct Rename
    {
        QString caseId;
        QString sceneId;
        QString name;
        QString replaced; // the name the device's list showed as it renamed
        QString device;
        int step = 0;
        bool listed = false; // the cloud's list named the variation so after some step
    };
    // A variation a device deleted, with what the device held of it then: those edits went with it.
    struct Deletion
    {
        QString caseId;
        QString sceneId;
        QString name; // as the deleting device's list named it
        QString device;
        int step = 0;
        QSet<QByteArray> heldTokens;
    };
    // What a device read of a scene and kept: the base of an edit it makes much later.
    struct HeldRead
    {
        QString sceneId;
        QByteArray bytes;
    };
    // What the device's slot holds as it replaces or clears it: that photo may go.
    void noteHeldPhoto(const SyncDevice &device, int slot);
    void noteHeldPhoto(const QByteArray &sha256);
    void notePhoto(const QString &device, int slot, const QByteArray &bytes);
    // Renames whose name the cloud's list shows now.
    void lookForRenames();

    int draw(int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(m_random)); }
    // Drawn apart from the steps, so that a seed takes the same steps whatever sizes its designs have.
    int drawSize(int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(m_sizes)); }
    Step drawStep();
    void note(const QString &line)
    {
        m_trace.append(QStringLiteral("%1 [%3 ms]: %2").arg(m_step).arg(line).arg(m_clock.elapsed()));
        // Traced, each step also goes among the program's log lines, where they can be read in order.
        if (m_traced)
            std::fprintf(stderr, "step %s\n", qPrintable(m_trace.constLast()));
    }
    const bool m_traced = qEnvironmentVariableIsSet("LUMORA_SYNC_TRACE");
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
    // The case information as the device's provider has it (the cloud's, or the local file's offline).
    QJsonObject caseInformation(SyncDevice &device);
    QJsonArray knownScenes(SyncDevice &device);
    // The case information as read, with the scene list changed: one read and its write, as a case
    // that has the list on screen saves it.
    bool writeSceneList(SyncDevice &device, QJsonObject json, const QJsonArray &scenes);

    bool editScene(SyncDevice &device);
    bool staleEdit(SyncDevice &device);
    void setPhoto(SyncDevice &device);
    void deletePhoto(SyncDevice &device);
    bool addVariation(SyncDevice &device);
    bool renameVariation(SyncDevice &device);
    bool deleteVariation(SyncDevice &device);
    bool deleteCase(SyncDevice &device);
    bool killInChild(SyncDevice &device);
    bool killMidway(SyncDevice &device);

    bool finish();
    bool checkLiveCase(const QString &caseId);
    bool checkPhotos(const CloudCase &cloud);
    bool checkEdits(const CloudCase &cloud);
    bool checkRenames(const CloudCase &cloud);
    bool checkDeletions(const CloudCase &cloud);
    bool checkDevice(SyncDevice &device, const CloudCase &cloud);
    bool checkDeletedCase(const QString &caseId);

    std::mt19937_64 m_random;
    std::mt19937_64 m_sizes;
    SimulationOptions m_options;
    SyncCloud m_cloud;
    std::vector<std::unique_ptr<SyncDevice>> m_devices;
    QString m_case; // the case the devices work on
    QStringList m_deletedCases;
    QList<Edit> m_edits;
    QList<PhotoEdit> m_photos;
    QList<Rename> m_renames;
    QList<Deletion> m_deletions;
    QMap<QString, HeldRead> m_heldReads; // by device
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
    if (roll < 22)
        return Step::EditScene;
    if (roll < 28)
        return Step::StaleEdit;
    if (roll < 41)
        return Step::SetPhoto;
    if (roll < 47)
        return Step::DeletePhoto;
    if (roll < 52)
        return Step::AddVariation;
    if (roll < 56)
        return Step::RenameVariation;
    if (roll < 59)
        return Step::DeleteVariation;
    if (roll < 67)
        return Step::GoOffline;
    if (roll < 76)
        return Step::ComeOnline;
    if (roll < 80)
        return Step::KillAndRestart;
    if (roll < 84)
        return Step::KillAbruptly;
    if (roll < 86)
        return Step::KillInChild;
    if (roll < 90)
        return Step::KillMidway;
    if (roll < 99)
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
            lookForRenames();
            return true;
        }
    }
    return fail(QStringLiteral("the devices kept each other busy"));
}

void Simulation::notePhoto(const QString &device, int slot, const QByteArray &bytes)
{
    m_photos.append({ m_case, slot, device, bytes });
}

void Simulation::noteHeldPhoto(const SyncDevice &device, int slot)
{
    QFile held(device.caseFolder(m_case) + QStringLiteral("/requiredImages/")
        + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)));
    if (held.open(QIODevice::ReadOnly))
        noteHeldPhoto(sha256(held.readAll()));
}

void Simulation::noteHeldPhoto(const QByteArray &hash)
{
    for (PhotoEdit &photo : m_photos) {
        if (photo.caseId == m_case && sha256(photo.bytes) == hash)
            photo.superseded = true;
    }
}

void Simulation::lookForRenames()
{
    if (m_case.isEmpty() || std::all_of(m_renames.cbegin(), m_renames.cend(), [](const Rename &rename) {
            return rename.listed;
        }))
        return;
    const QJsonArray scenes = m_cloud.sceneList(m_case);
    for (Rename &rename : m_renames) {
        for (const QJsonValue &entry : scenes) {
            const QJsonObject scene = entry.toObject();
            if (rename.caseId == m_case && scene.value(QStringLiteral("scene_id")).toString() == rename.sceneId
                && scene.value(QStringLiteral("name")).toString() == rename.name)
                rename.listed = true;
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

QJsonObject Simulation::caseInformation(SyncDevice &device)
{
    ensureOpen(device);
    const QFuture<QJsonObject> read = device.provider()->readCaseMetaData();
    return cloudtest::waitFor(read) && read.resultCount() > 0 ? read.result() : QJsonObject();
}

QJsonArray Simulation::knownScenes(SyncDevice &device)
{
    return caseInformation(device).value(QStringLiteral("scenes_meta")).toArray();
}

bool Simulation::writeSceneList(SyncDevice &device, QJsonObject json, const QJsonArray &scenes)
{
    if (json.isEmpty())
        return false;
    json.insert(QStringLiteral("scenes_meta"), scenes);
    QFuture<void> written = device.provider()->writeCaseMetaData(json);
    cloudtest::waitFor(written);
    try {
        written.waitForFinished();
    } catch (...) {
        return false;
    }
    return true;
}

bool Simulation::createCase(SyncDevice &device)
{
    m_case = QUuid::createUuid().toString(QUuid::WithBraces);
    const QList<QUuid> scenes { QUuid::createUuid(), QUuid::createUuid() };
    device.open(m_case, true);
    FirebaseCaseDataProvider *provider = device.provider();
    QJsonArray list;
    for (int i = 0; i < scenes.size(); ++i)
        list.append(sceneEntry(scenes[i].toString(QUuid::WithBraces), sceneName(i)));
    const QJsonObject caseJson { { QStringLiteral("id"), m_case },
        { QStringLiteral("firstName"), QStringLiteral("Ada") },
        { QStringLiteral("lastName"), QStringLiteral("Lovelace") }, { QStringLiteral("scenes_meta"), list },
        { QStringLiteral("active_scene_id"), scenes[0].toString(QUuid::WithBraces) } };
    for (const QUuid &scene : scenes) {
        const QByteArray token = QByteArray("new-") + scene.toString(QUuid::WithoutBraces).left(8).toLatin1();
        cloudtest::waitFor(provider->writeSceneData(scene, token, QByteArray()));
        m_edits.append({ m_case, scene.toString(QUuid::WithBraces), token, m_step, device.name(), false });
    }
    if (!cloudtest::waitFor(provider->writeCaseMetaData(caseJson)))
        return fail(QStringLiteral("the case information of a new case was not written"));
    note(QStringLiteral("%1 creates case %2").arg(device.name(), m_case));
    return settleAll();
}

void Simulation::ensureOpen(SyncDevice &device)
{
    if (device.openCaseId() != m_case)
        device.open(m_case, true);
}

bool Simulation::editScene(SyncDevice &device)
{
    const QStringList scenes = idsOf(knownScenes(device));
    if (scenes.isEmpty())
        return true;
    const QString scene = scenes.at(draw(int(scenes.size())));
    FirebaseCaseDataProvider *provider = device.provider();
    // Offline, a scene the device does not hold cannot be read: the read ends at once.
    provider->setSceneReadTimeLimit(device.isOnline() ? 30000 : 0);
    const QFuture<QByteArray> read = provider->readSceneData(QUuid::fromString(scene));
    if (!cloudtest::waitFor(read) || read.resultCount() == 0 || read.result().isEmpty()) {
        note(QStringLiteral("%1 cannot read its scene %2").arg(device.name(), scene));
        return true;
    }
    // A device shows a scene in one editor: an edit of the scene it holds an old read of is that editor's,
    // which is up to date from now on.
    const auto held = m_heldReads.constFind(device.name());
    if (held != m_heldReads.constEnd() && held->sceneId == scene)
        m_heldReads.remove(device.name());
    // Now and then the read is kept for an edit made much later, as an editor left open would.
    if (draw(3) == 0)
        m_heldReads.insert(device.name(), { scene, read.result() });
    const QByteArray token = QByteArray("e") + QByteArray::number(++m_tokens) + device.name().toLatin1();
    QByteArray content = read.result() + '|' + token;
    // Now and then the design grows past what a scene document takes, and later shrinks again.
    if (drawSize(30) == 0 && content.size() < 1024 * 1024)
        content += '|' + largePart(m_tokens);
    else if (content.size() > 1024 * 1024 && drawSize(2) == 0)
        content = withoutLargeParts(content);
    QFuture<void> saved = provider->writeSceneData(QUuid::fromString(scene), content, sha256(read.result()));
    cloudtest::waitFor(saved);
    try {
        saved.waitForFinished();
    } catch (...) {
        note(QStringLiteral("%1 could not save its edit of %2").arg(device.name(), scene));
        return true;
    }
    m_edits.append({ m_case, scene, token, m_step, device.name() });
    note(QStringLiteral("%1 edits %2: %3%4")
             .arg(device.name(), scene, QString::fromLatin1(token),
                 content.size() > 1024 * 1024 ? QStringLiteral(" (%1 bytes)").arg(content.size()) : QString()));
    return true;
}

bool Simulation::staleEdit(SyncDevice &device)
{
    const auto held = m_heldReads.constFind(device.name());
    if (held == m_heldReads.constEnd())
        return editScene(device);
    const HeldRead read = held.value();
    m_heldReads.remove(device.name());
    // What the device shows of the case as the old editor saves: a list without the variation tells of
    // its deletion.
    const bool knewDeleted = !idsOf(knownScenes(device)).contains(read.sceneId);
    const QByteArray token = QByteArray("s") + QByteArray::number(++m_tokens) + device.name().toLatin1();
    QFuture<void> saved = device.provider()->writeSceneData(
        QUuid::fromString(read.sceneId), read.bytes + '|' + token, sha256(read.bytes));
    cloudtest::waitFor(saved);
    try {
        saved.waitForFinished();
    } catch (...) {
        return true;
    }
    m_edits.append({ m_case, read.sceneId, token, m_step, device.name(), knewDeleted });
    note(QStringLiteral("%1 edits %2 from an old read: %3").arg(device.name(), read.sceneId, QString::fromLatin1(token)));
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
    noteHeldPhoto(device, slot);
    QFile written(source);
    if (written.open(QIODevice::ReadOnly))
        notePhoto(device.name(), slot, written.readAll());
    device.provider()->setCasePhoto(source, RequiredImageType(slot));
    note(QStringLiteral("%1 sets photo %2 (%3)").arg(device.name()).arg(slot).arg(m_tokens));
}

void Simulation::deletePhoto(SyncDevice &device)
{
    ensureOpen(device);
    const int slot = draw(3);
    noteHeldPhoto(device, slot);
    device.provider()->removeCasePhoto(RequiredImageType(slot));
    note(QStringLiteral("%1 deletes photo %2").arg(device.name()).arg(slot));
}

bool Simulation::addVariation(SyncDevice &device)
{
    const QJsonObject json = caseInformation(device);
    QJsonArray scenes = json.value(QStringLiteral("scenes_meta")).toArray();
    if (scenes.isEmpty() || scenes.size() >= 5)
        return true;
    const QUuid id = QUuid::createUuid();
    const QByteArray token = QByteArray("v") + QByteArray::number(++m_tokens) + device.name().toLatin1();
    // The scene first, then the list that names it, as a case's save writes them.
    QFuture<void> saved = device.provider()->writeSceneData(id, token, QByteArray());
    cloudtest::waitFor(saved);
    scenes.append(sceneEntry(id.toString(QUuid::WithBraces), QStringLiteral("Design %1").arg(m_tokens)));
    if (!writeSceneList(device, json, scenes))
        return true;
    m_edits.append({ m_case, id.toString(QUuid::WithBraces), token, m_step, device.name() });
    note(QStringLiteral("%1 adds variation %2").arg(device.name(), id.toString(QUuid::WithBraces)));
    return true;
}

bool Simulation::renameVariation(SyncDevice &device)
{
    const QJsonObject json = caseInformation(device);
    QJsonArray scenes = json.value(QStringLiteral("scenes_meta")).toArray();
    if (scenes.isEmpty())
        return true;
    const int index = draw(int(scenes.size()));
    QJsonObject renamed = scenes.at(index).toObject();
    const QString replaced = renamed.value(QStringLiteral("name")).toString();
    renamed.insert(QStringLiteral("name"), QStringLiteral("Renamed %1").arg(++m_tokens));
    scenes.replace(index, renamed);
    if (!writeSceneList(device, json, scenes))
        return true;
    m_renames.append({ m_case, renamed.value(QStringLiteral("scene_id")).toString(),
        renamed.value(QStringLiteral("name")).toString(), replaced, device.name(), m_step });
    note(QStringLiteral("%1 renames variation %2").arg(device.name(), renamed.value(QStringLiteral("scene_id")).toString()));
    return true;
}

bool Simulation::deleteVariation(SyncDevice &device)
{
    const QJsonObject json = caseInformation(device);
    QJsonArray scenes = json.value(QStringLiteral("scenes_meta")).toArray();
    if (scenes.size() < 2)
        return true;
    const int index = draw(int(scenes.size()));
    const QString id = scenes.at(index).toObject().value(QStringLiteral("scene_id")).toString();
    const QString name = scenes.at(index).toObject().value(QStringLiteral("name")).toString();
    scenes.removeAt(index);
    // What the device shows of the variation as it deletes it (offline, what it holds): the edits in it go
    // with it; those it never saw must not.
    FirebaseCaseDataProvider *provider = device.provider();
    provider->setSceneReadTimeLimit(device.isOnline() ? 30000 : 0);
    const QFuture<QByteArray> read = provider->readSceneData(QUuid::fromString(id));
    const QByteArray held = cloudtest::waitFor(read) && read.resultCount() > 0 ? read.result() : QByteArray();
    // A variation is deleted from its editor, which holds it.
    if (held.isEmpty()) {
        note(QStringLiteral("%1 cannot read the variation %2 it would delete").arg(device.name(), id));
        return true;
    }
    // The list without it first; its stored data goes once the list is written.
    if (!writeSceneList(device, json, scenes))
        return true;
    const QList<QByteArray> tokens = held.split('|');
    m_deletions.append({ m_case, id, name, device.name(), m_step, QSet<QByteArray>(tokens.begin(), tokens.end()) });
    // Not waited for, as a case's save does not wait: offline, the document's deletion waits for the network.
    device.provider()->deleteSceneData(QUuid::fromString(id));
    note(QStringLiteral("%1 deletes variation %2").arg(device.name(), id));
    return true;
}

bool Simulation::deleteCase(SyncDevice &device)
{
    if (!device.isOnline())
        return true;
    const QString deleted = m_case;
    if (!device.deleteCase(deleted))
        return fail(QStringLiteral("%1 could not delete case %2").arg(device.name(), deleted));
    m_deletedCases.append(deleted);
    m_heldReads.clear();
    note(QStringLiteral("%1 deletes case %2").arg(device.name(), deleted));
    return createCase(device);
}

bool Simulation::killInChild(SyncDevice &device)
{
    const QStringList scenes = idsOf(knownScenes(device));
    // The back-end is opened by one process at a time: every device of this one ends with it, as
    // abruptly as the one that goes on in the child.
    for (const auto &each : m_devices) {
        each->killAbruptly();
        each->buryAbandoned();
    }
    m_cloud.release();
    const int changes = 1 + draw(6);
    note(QStringLiteral("%1 goes on in a process of its own, killed after %2 changes").arg(device.name()).arg(changes));
    QProcess child;
    child.start(testpaths::inBuildFolder(SYNC_DEVICE_CHILD),
        { m_cloud.root(), device.galleryRoot(), m_case, QString::fromStdString(device.account().email),
            QString::fromStdString(device.account().password), QString::fromStdString(device.account().uid),
            device.name(), QString::number(m_random()), scenes.join(QLatin1Char(',')),
            QString::number(device.clockSkew()) });
    if (!child.waitForStarted())
        return fail(QStringLiteral("the child device did not start"));
    // A line of the child's: the changes it made, and the slots it is about to change.
    bool ready = false;
    const auto hear = [&](const QByteArray &line) {
        const QStringList words = QString::fromUtf8(line).trimmed().split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("ready")) {
            ready = true;
            return false;
        }
        if (words.value(0) == QLatin1String("slot") && words.size() == 3) {
            // Said before the change: a kill may come before the change is made or announced.
            noteHeldPhoto(QByteArray::fromHex(words[2].toLatin1()));
            return false;
        }
        if (words.value(0) == QLatin1String("edit") && words.size() == 3)
            m_edits.append({ m_case, words[1], words[2].toLatin1(), m_step, device.name() });
        else if (words.value(0) == QLatin1String("photo") && words.size() == 5)
            notePhoto(device.name(), words[1].toInt(),
                "photo " + words[2].toLatin1() + QByteArray(words[3].toInt(), words[4].at(0).toLatin1()));
        note(QStringLiteral("  the child says: %1").arg(words.join(QLatin1Char(' '))));
        return true;
    };
    int heard = 0;
    while (heard < changes) {
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(60000)) {
                child.kill();
                child.waitForFinished(60000);
                return fail(QStringLiteral("the child device fell silent: %1")
                                .arg(QString::fromUtf8(child.readAllStandardError().right(2000))));
            }
        }
        if (hear(child.readLine()))
            ++heard;
    }
    child.kill(); // SIGKILL, wherever it is
    child.waitForFinished(60000);
    // What it said before the kill reached it.
    while (child.canReadLine())
        hear(child.readLine());
    if (!ready || !m_cloud.reopen())
        return fail(QStringLiteral("the back-end could not be opened again after the child"));
    for (const auto &each : m_devices) {
        if (!each->start())
            return fail(QStringLiteral("%1 did not restart").arg(each->name()));
        ensureOpen(*each);
    }
    return true;
}

bool Simulation::killMidway(SyncDevice &device)
{
    ensureOpen(device);
    m_heldReads.remove(device.name());
    const int where = draw(3);
    const int after = draw(4);
    if (where == 2) {
        note(QStringLiteral("%1 is killed abruptly while it pulls").arg(device.name()));
        device.pullCutShort(m_case, 1 + draw(40));
    } else {
        // A photo change, and the kill while its transfer (or its change record) is under way.
        if (draw(3) == 0)
            deletePhoto(device);
        else
            setPhoto(device);
        FirebaseStorageTransferManager *transfers = device.provider()->transferManager();
        const QString outbox = device.caseFolder(m_case) + QStringLiteral("/outbox.jsonl");
        const auto transferring
            = [transfers] { return transfers && transfers->state() == FirebaseStorageTransferManager::Draining; };
        const auto recording = [&outbox] {
            QFile file(outbox);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"sentAt\"");
        };
        const bool reached
            = where == 0 ? device.killAbruptlyWhen(transferring, 2000, after) : device.killAbruptlyWhen(recording, 2000, after);
        note(QStringLiteral("%1 is killed abruptly while %2 (%3)")
                 .arg(device.name(), where == 0 ? QStringLiteral("its transfer runs") : QStringLiteral("its change is recorded"),
                     reached ? QStringLiteral("under way") : QStringLiteral("never reached")));
    }
    if (!device.start())
        return fail(QStringLiteral("%1 did not restart").arg(device.name()));
    ensureOpen(device);
    return true;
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
            m_cloud.root(), QString(QChar(QLatin1Char('A').unicode() + i)), m_cloud.account(), m_options.backend));
        // Most devices' clocks are off, by minutes to days either way.
        constexpr qint64 minute = 60 * 1000;
        constexpr qint64 skews[] = { 2 * minute, 9 * minute, 45 * minute, 5 * 60 * minute, 26 * 60 * minute,
            3 * 24 * 60 * minute };
        if (draw(3) != 0) {
            m_devices.back()->setClockSkew(skews[draw(int(std::size(skews)))] * (draw(2) == 0 ? 1 : -1));
            note(QStringLiteral("%1's clock is off by %2 min")
                     .arg(m_devices.back()->name())
                     .arg(m_devices.back()->clockSkew() / minute));
        }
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
        case Step::StaleEdit:
            ok = staleEdit(device);
            break;
        case Step::SetPhoto:
            setPhoto(device);
            break;
        case Step::DeletePhoto:
            deletePhoto(device);
            break;
        case Step::AddVariation:
            ok = addVariation(device);
            break;
        case Step::RenameVariation:
            ok = renameVariation(device);
            break;
        case Step::DeleteVariation:
            ok = deleteVariation(device);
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
        case Step::KillAndRestart:
            note(QStringLiteral("%1 is killed and restarts").arg(device.name()));
            device.kill();
            if (!device.start())
                ok = fail(QStringLiteral("%1 did not restart").arg(device.name()));
            else
                ensureOpen(device);
            break;
        case Step::KillAbruptly:
            note(QStringLiteral("%1 is killed abruptly and restarts").arg(device.name()));
            m_heldReads.remove(device.name());
            device.killAbruptly();
            if (!device.start())
                ok = fail(QStringLiteral("%1 did not restart").arg(device.name()));
            else
                ensureOpen(device);
            break;
        case Step::KillInChild:
            m_heldReads.clear();
            ok = killInChild(device);
            break;
        case Step::KillMidway:
            ok = killMidway(device);
            break;
        case Step::Pull:
            note(QStringLiteral("%1 pulls").arg(device.name()));
            device.open(m_case, true);
            break;
        case Step::DeleteCase:
            ok = deleteCase(device);
            break;
        }
        // Most steps leave what they started under way for the next ones; now and then all settle.
        if (ok && draw(3) == 0)
            ok = settleAll();
        if (ok && m_traced) {
            const CloudCase cloud = m_cloud.read(m_case);
            QStringList documents = cloud.sceneDocuments.keys();
            note(QStringLiteral("  cloud lists %1; documents %2")
                     .arg(idsOf(cloud.scenes).join(QLatin1Char(' ')), documents.join(QLatin1Char(' '))));
        }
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
    // Nothing is owed once every device is back and quiet, before any of them opens the case again.
    for (const auto &device : m_devices) {
        if (device->openCaseId() != m_case)
            continue;
        if (const int owed = device->outboxSize(m_case))
            return fail(QStringLiteral("device %1 still owes %2 outbox entries before reopening: %3")
                            .arg(device->name())
                            .arg(owed)
                            .arg(outboxOf(device->caseFolder(m_case))));
        if (QFileInfo::exists(device->caseFolder(m_case) + QStringLiteral("/.caseInfo.unsent")))
            return fail(QStringLiteral("device %1 still owes its case information before reopening").arg(device->name()));
    }
    // Each device opens what it holds: the cases it still has a folder of (a deleted one is dropped once
    // its provider learns of it) and the simulation's case, until nothing changes any more.
    for (int round = 0; round < 4; ++round) {
        for (const auto &device : m_devices) {
            const QStringList held = QDir(device->galleryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &caseId : held) {
                if (caseId == m_case || QUuid::fromString(caseId).isNull())
                    continue;
                device->open(caseId, true);
                if (!settleAll())
                    return false;
            }
            device->open(m_case, true);
            if (!settleAll())
                return false;
        }
    }
    for (const QString &caseId : std::as_const(m_deletedCases)) {
        if (!checkDeletedCase(caseId))
            return false;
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
    const QStringList objectPaths = cloud.objects.keys();
    const QSet<QString> objects(objectPaths.begin(), objectPaths.end());
    if (objects != cloud.manifest) {
        const QSet<QString> orphans = QSet<QString>(objects).subtract(cloud.manifest);
        const QSet<QString> missing = QSet<QString>(cloud.manifest).subtract(objects);
        return fail(QStringLiteral("the file store and the change log differ: objects only %1, records only %2")
                        .arg(QStringList(orphans.values()).join(QLatin1Char(',')),
                            QStringList(missing.values()).join(QLatin1Char(','))));
    }
    if (!checkPhotos(cloud) || !checkEdits(cloud) || !checkRenames(cloud) || !checkDeletions(cloud))
        return false;
    for (const auto &device : m_devices) {
        if (!checkDevice(*device, cloud))
            return false;
    }
    return true;
}

bool Simulation::checkPhotos(const CloudCase &cloud)
{
    // In its slot, or kept as an extra photo when it gave way to another device's.
    QSet<QByteArray> held;
    for (auto object = cloud.objects.cbegin(); object != cloud.objects.cend(); ++object) {
        if (object.key().startsWith(QLatin1String("requiredImages/")))
            held.insert(object.value());
    }
    for (const PhotoEdit &photo : std::as_const(m_photos)) {
        if (photo.caseId != m_case || photo.superseded || held.contains(photo.bytes))
            continue;
        return fail(QStringLiteral("the photo %1 that %2 saved in slot %3 is not in the cloud, and no device that "
                                   "held it replaced it (slot %3 holds %4)")
                        .arg(QString::fromLatin1(photo.bytes.left(12)), photo.device)
                        .arg(photo.slot)
                        .arg(QString::fromLatin1(cloud.objects
                                                     .value(QStringLiteral("requiredImages/")
                                                         + LMAbstractCaseDataProvider::photoFileName(
                                                             RequiredImageType(photo.slot)))
                                                     .left(12))));
    }
    return true;
}

bool Simulation::checkEdits(const CloudCase &cloud)
{
    for (const Edit &edit : std::as_const(m_edits)) {
        if (edit.caseId != m_case || edit.knewDeleted)
            continue;
        // A variation a device deleted takes the edits that device held of it with it (also those that came
        // to it in a kept version of another variation); edits it never saw stay.
        if (std::any_of(m_deletions.cbegin(), m_deletions.cend(), [&](const Deletion &deletion) {
                return deletion.caseId == m_case && deletion.heldTokens.contains(edit.token);
            }))
            continue;
        const bool kept = std::any_of(cloud.sceneDocuments.begin(), cloud.sceneDocuments.end(),
            [&](const QByteArray &content) { return content.split('|').contains(edit.token); });
        if (!kept)
            return fail(QStringLiteral("the edit %1 of scene %2 by %3 is in no scene of the cloud")
                            .arg(QString::fromLatin1(edit.token), edit.sceneId, edit.device));
    }
    return true;
}

bool Simulation::checkRenames(const CloudCase &cloud)
{
    QMap<QString, QString> names; // by scene id
    for (const QJsonValue &entry : cloud.scenes)
        names.insert(entry.toObject().value(QStringLiteral("scene_id")).toString(),
            entry.toObject().value(QStringLiteral("name")).toString());
    for (auto scene = names.cbegin(); scene != names.cend(); ++scene) {
        QList<Rename> renames;
        for (const Rename &rename : std::as_const(m_renames)) {
            if (rename.caseId == m_case && rename.sceneId == scene.key())
                renames.append(rename);
        }
        if (renames.isEmpty())
            continue;
        const auto named = std::find_if(
            renames.cbegin(), renames.cend(), [&](const Rename &rename) { return rename.name == scene.value(); });
        if (named == renames.cend())
            return fail(QStringLiteral("scene %1 is named \"%2\": its rename to \"%3\" by %4 is lost")
                            .arg(scene.key(), scene.value(), renames.constLast().name, renames.constLast().device));
        // A name a later rename replaced, seen, does not come back.
        for (const Rename &later : std::as_const(renames)) {
            if (later.step > named->step && later.replaced == named->name)
                return fail(QStringLiteral("scene %1 is named \"%2\" again, which %3 renamed to \"%4\"")
                                .arg(scene.key(), scene.value(), later.device, later.name));
        }
    }
    // A rename of a variation that is gone either reached the list before it went, or its device was told;
    // or the variation was deleted after it.
    for (const Rename &rename : std::as_const(m_renames)) {
        if (rename.caseId != m_case || names.contains(rename.sceneId) || rename.listed)
            continue;
        const bool deletedLater = std::any_of(m_deletions.cbegin(), m_deletions.cend(), [&](const Deletion &deletion) {
            return deletion.caseId == m_case && deletion.sceneId == rename.sceneId && deletion.step > rename.step;
        });
        const bool told = std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const auto &device) {
            return device->name() == rename.device && device->lostRenames().contains(rename.sceneId);
        });
        if (!deletedLater && !told)
            return fail(QStringLiteral("the rename of %1 to \"%2\" by %3 went with its variation without a word")
                            .arg(rename.sceneId, rename.name, rename.device));
    }
    return true;
}

bool Simulation::checkDeletions(const CloudCase &cloud)
{
    const QStringList listed = idsOf(cloud.scenes);
    for (const Deletion &deletion : std::as_const(m_deletions)) {
        if (deletion.caseId != m_case)
            continue;
        if (listed.contains(deletion.sceneId) || cloud.sceneDocuments.contains(deletion.sceneId))
            return fail(QStringLiteral("the variation %1 that %2 deleted is back (%3)")
                            .arg(deletion.sceneId, deletion.device,
                                listed.contains(deletion.sceneId) ? QStringLiteral("listed")
                                                                  : QStringLiteral("its document")));
    }
    return true;
}

bool Simulation::checkDevice(SyncDevice &device, const CloudCase &cloud)
{
    const QMap<QString, QByteArray> files = device.localFiles(m_case);
    if (files != cloud.objects) {
        QStringList differing;
        for (const QString &path : files.keys() + cloud.objects.keys()) {
            if (files.value(path) != cloud.objects.value(path) && !differing.contains(path))
                differing.append(path);
        }
        return fail(QStringLiteral("device %1 holds other files than the cloud: %2")
                        .arg(device.name(), differing.join(QLatin1Char(','))));
    }
    if (const int owed = device.outboxSize(m_case))
        return fail(QStringLiteral("device %1 still owes %2 outbox entries").arg(device.name()).arg(owed));
    // The case information its folder holds lists the cloud's variations under the cloud's names.
    const auto namesOf = [](const QJsonArray &scenes) {
        QMap<QString, QString> names;
        for (const QJsonValue &entry : scenes)
            names.insert(entry.toObject().value(QStringLiteral("scene_id")).toString(),
                entry.toObject().value(QStringLiteral("name")).toString());
        return names;
    };
    const QMap<QString, QString> held
        = namesOf(device.localCaseInformation(m_case).value(QStringLiteral("scenes_meta")).toArray());
    if (held != namesOf(cloud.scenes)) {
        QStringList differing;
        const QMap<QString, QString> cloudNames = namesOf(cloud.scenes);
        for (const QString &id : held.keys() + cloudNames.keys()) {
            if (held.value(id) != cloudNames.value(id) && !differing.contains(id))
                differing.append(QStringLiteral("%1 (\"%2\" here, \"%3\" in the cloud)")
                                     .arg(id, held.value(id), cloudNames.value(id)));
        }
        return fail(QStringLiteral("the case folder of device %1 lists other variations than the cloud: %2")
                        .arg(device.name(), differing.join(QStringLiteral(", "))));
    }
    // And the device reads what their documents hold.
    for (const QString &scene : idsOf(cloud.scenes)) {
        const QFuture<QByteArray> read = device.provider()->readSceneData(QUuid::fromString(scene));
        if (!cloudtest::waitFor(read) || read.resultCount() == 0 || read.result() != cloud.sceneDocuments.value(scene))
            return fail(QStringLiteral("device %1 reads other content for scene %2").arg(device.name(), scene));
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
