#include "SyncSimulation.h"

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "EventLoopWait.h"
#include "PostgresTestDatabase.h"
#include "ServerTestSupport.h"
#include "SimulatedDevice.h"
#include "TestProgramPaths.h"

#include "backend/LocalBackend.h"
#include "backend/PasswordHasher.h"

#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <sqlite3.h>

#include <QTest>

#include <algorithm>
#include <mutex>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// The store's objects under a prefix, read from the embedded back-end's file past the back-end.
QStringList sqliteObjectPathsUnder(const QString &root, const QString &prefix)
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

// A PostgreSQL cluster of this process's own (scripts/postgres-test-cluster.sh), started at its first use
// and stopped when the process ends: the simulation crashes it, which must not reach other suites'
// databases.
class PrivateCluster
{
public:
    static PrivateCluster &instance()
    {
        static PrivateCluster cluster;
        return cluster;
    }
    ~PrivateCluster()
    {
        if (!m_folder.isEmpty())
            QProcess::execute(m_script, { QStringLiteral("stop"), m_folder });
    }
    // The superuser's connection string; empty (with the reason in `error`) when there is no cluster.
    QString connection(QString *error)
    {
        std::lock_guard lock(m_mutex);
        if (m_connection.isEmpty() && m_error.isEmpty())
            startCluster();
        *error = m_error;
        return m_connection;
    }
    bool restart()
    {
        std::lock_guard lock(m_mutex);
        return !m_folder.isEmpty() && QProcess::execute(m_script, { QStringLiteral("restart"), m_folder }) == 0;
    }

private:
    void startCluster()
    {
        // Kept for the stop at the process's end, when the program's folder can no longer be asked for.
        m_script = testpaths::inBuildFolder(POSTGRES_TEST_CLUSTER);
        // A name nobody holds yet: the script makes the folder. In the system's temporary folder, not the
        // run's own (scripts/test.sh gives the tests a private one), which the cluster's owner (the
        // postgres user, when the tests run as root) could not enter.
        QTemporaryDir reserved(QStringLiteral("/tmp/lumora-sync-postgres-XXXXXX"));
        const QString folder = reserved.path();
        reserved.remove();
        reserved.setAutoRemove(false);
        // Owned by this process: a kill that skips the stop below still stops the cluster.
        QProcess start;
        start.start(m_script,
            { QStringLiteral("start"), folder, QString::number(QCoreApplication::applicationPid()) });
        if (!start.waitForFinished(120000) || start.exitCode() != 0) {
            m_error = QStringLiteral("no PostgreSQL cluster for the server form: ")
                + QString::fromUtf8(start.readAllStandardError()).trimmed();
            return;
        }
        m_folder = folder;
        m_connection = QString::fromUtf8(start.readAllStandardOutput()).trimmed();
    }

    std::mutex m_mutex;
    QString m_script;
    QString m_folder;
    QString m_connection;
    QString m_error;
};

// Whether no program holds the embedded back-end's store at the root: its last owner may let it go on
// a thread of its own, a moment after the last app went.
bool storeIsFree(const QString &root)
{
    const int descriptor
        = ::open(QFile::encodeName(root + QStringLiteral("/store.lock")).constData(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return true;
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor); // and the lock with it
    return free;
}

QString sceneName(int index)
{
    return QStringLiteral("Design %1").arg(index + 1);
}

} // namespace

QString backendFormName(BackendForm form)
{
    switch (form) {
    case BackendForm::Embedded:
        return QStringLiteral("local");
    case BackendForm::ServerOnPostgres:
        return QStringLiteral("server-postgres");
    case BackendForm::ServerProcesses:
        return QStringLiteral("server-processes");
    }
    return QString();
}

std::optional<BackendForm> backendFormNamed(const QString &name)
{
    for (const BackendForm form : { BackendForm::Embedded, BackendForm::ServerOnPostgres, BackendForm::ServerProcesses }) {
        if (backendFormName(form) == name)
            return form;
    }
    return std::nullopt;
}

SyncCloud::SyncCloud(BackendForm backend)
    : m_backend(backend)
{
    if (m_backend == BackendForm::Embedded) {
        const std::unique_ptr<firebase::App> seeder
            = makeBackendApp(place(), cloudtest::CloudFixtureBase::uniqueName("seeder"));
        if (!seeder)
            return;
        m_account.uid = lmcloud::TestApi::seedAccount(seeder.get(), m_account.email, m_account.password);
    } else {
        const QString cluster = PrivateCluster::instance().connection(&m_unavailable);
        if (cluster.isEmpty())
            return;
        m_database = std::make_unique<lmtest::PostgresTestDatabase>(cluster);
        if (!m_database->isReady()) {
            m_unavailable = m_database->error();
            return;
        }
        {
            lmcloud::LocalBackend::Options options;
            options.root = root();
            options.postgres = m_database->connection();
            options.projectId = servertest::kProjectId;
            options.passwordCost = lmcloud::PasswordHasher::minimumCost();
            int code = 0;
            QString message;
            const std::shared_ptr<lmcloud::LocalBackend> seeder = lmcloud::LocalBackend::open(options, &code, &message);
            if (!seeder)
                return;
            m_account.uid = seeder->seedAccount(QString::fromStdString(m_account.email),
                                      QString::fromStdString(m_account.password), std::nullopt)
                                .toStdString();
        }
        m_server = std::make_unique<servertest::ServerProcess>();
        if (!m_server->start(root(), { QStringLiteral("--database"), m_database->connection() }))
            return;
    }
    if (!m_account.uid.empty())
        reopen();
}

SyncCloud::~SyncCloud()
{
    release();
    m_server.reset(); // before its database goes
}

BackendPlace SyncCloud::place() const
{
    if (!m_server)
        return BackendPlace { root(), {}, {}, {} };
    return BackendPlace { QString(), m_server->address(), m_server->fingerprint(), root() + QStringLiteral("/trust") };
}

bool SyncCloud::restartServer()
{
    if (!m_server)
        return true;
    m_server->kill();
    if (!m_server->restart())
        return false;
    waitUntilReachable(m_observer.get());
    return true;
}

bool SyncCloud::restartDatabase()
{
    return !m_database || PrivateCluster::instance().restart();
}

QStringList SyncCloud::objectPathsUnder(const QString &prefix) const
{
    if (!m_database)
        return sqliteObjectPathsUnder(root(), prefix);
    QStringList paths;
    lmcloud::PostgresDatabase db;
    if (!db.open(m_database->connection(), nullptr))
        return paths;
    lmcloud::SqlStatement statement = db.prepare("SELECT path FROM objects WHERE starts_with(path, ?)");
    statement.bind(1, prefix);
    while (statement.next())
        paths.append(statement.text(0));
    return paths;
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
        = makeBackendApp(place(), cloudtest::CloudFixtureBase::uniqueName("observer"));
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
    for (const QString &path : objectPathsUnder(prefix)) {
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
    for (const QString &path : objectPathsUnder(prefix + folder))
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
        : m_seed(seed)
        , m_random(seed)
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
    void noteHeldPhoto(const SimulatedDevice &device, int slot);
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
    // "steps" traces the steps alone, without reading the cloud after each: the timing stays as untraced.
    const bool m_tracedCloud = m_traced && qEnvironmentVariable("LUMORA_SYNC_TRACE") != QLatin1String("steps");
    QElapsedTimer m_clock;
    bool fail(const QString &what)
    {
        if (m_failure.isEmpty())
            m_failure = what;
        return false;
    }

    bool createCase(SimulatedDevice &device);
    // The device holds the simulation's case open (a pull first, as an open does).
    void ensureOpen(SimulatedDevice &device);
    bool settleAll();
    // A device whose open case turned out deleted in the cloud drops its local copy, as the gallery does.
    void learnDeletions();
    // The case information as the device's provider has it (the cloud's, or the local file's offline).
    QJsonObject caseInformation(SimulatedDevice &device);
    QJsonArray knownScenes(SimulatedDevice &device);
    // The case information as read, with the scene list changed: one read and its write, as a case
    // that has the list on screen saves it.
    bool writeSceneList(SimulatedDevice &device, QJsonObject json, const QJsonArray &scenes);

    bool editScene(SimulatedDevice &device);
    bool staleEdit(SimulatedDevice &device);
    void setPhoto(SimulatedDevice &device);
    void deletePhoto(SimulatedDevice &device);
    bool addVariation(SimulatedDevice &device);
    bool renameVariation(SimulatedDevice &device);
    bool deleteVariation(SimulatedDevice &device);
    bool deleteCase(SimulatedDevice &device);
    bool killInChild(SimulatedDevice &device);
    bool killMidway(SimulatedDevice &device);

    bool finish();
    bool checkLiveCase(const QString &caseId);
    bool checkPhotos(const CloudCase &cloud);
    bool checkEdits(const CloudCase &cloud);
    bool checkRenames(const CloudCase &cloud);
    bool checkDeletions(const CloudCase &cloud);
    bool checkDevice(SimulatedDevice &device, const CloudCase &cloud);
    bool checkDeletedCase(const QString &caseId);

    quint64 m_seed;
    std::mt19937_64 m_random;
    std::mt19937_64 m_sizes;
    SimulationOptions m_options;
    SyncCloud m_cloud;
    std::vector<std::unique_ptr<SimulatedDevice>> m_devices;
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

void Simulation::noteHeldPhoto(const SimulatedDevice &device, int slot)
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
        if (!device->openCaseId().isEmpty() && device->deletedInCloud()) {
            note(QStringLiteral("%1 learns that %2 was deleted").arg(device->name(), device->openCaseId()));
            device->dropLocalCopy(device->openCaseId());
        }
    }
}

QJsonObject Simulation::caseInformation(SimulatedDevice &device)
{
    ensureOpen(device);
    return device.readCaseInformation();
}

QJsonArray Simulation::knownScenes(SimulatedDevice &device)
{
    return caseInformation(device).value(QStringLiteral("scenes_meta")).toArray();
}

bool Simulation::writeSceneList(SimulatedDevice &device, QJsonObject json, const QJsonArray &scenes)
{
    if (json.isEmpty())
        return false;
    json.insert(QStringLiteral("scenes_meta"), scenes);
    return device.writeCaseInformation(json);
}

bool Simulation::createCase(SimulatedDevice &device)
{
    m_case = QUuid::createUuid().toString(QUuid::WithBraces);
    const QList<QUuid> scenes { QUuid::createUuid(), QUuid::createUuid() };
    device.open(m_case, true);
    QJsonArray list;
    for (int i = 0; i < scenes.size(); ++i)
        list.append(sceneEntry(scenes[i].toString(QUuid::WithBraces), sceneName(i)));
    const QJsonObject caseJson { { QStringLiteral("id"), m_case },
        { QStringLiteral("firstName"), QStringLiteral("Ada") },
        { QStringLiteral("lastName"), QStringLiteral("Lovelace") }, { QStringLiteral("scenes_meta"), list },
        { QStringLiteral("active_scene_id"), scenes[0].toString(QUuid::WithBraces) } };
    for (const QUuid &scene : scenes) {
        const QByteArray token = QByteArray("new-") + scene.toString(QUuid::WithoutBraces).left(8).toLatin1();
        device.writeScene(scene.toString(QUuid::WithBraces), token, QByteArray());
        m_edits.append({ m_case, scene.toString(QUuid::WithBraces), token, m_step, device.name(), false });
    }
    if (!device.writeCaseInformation(caseJson))
        return fail(QStringLiteral("the case information of a new case was not written"));
    note(QStringLiteral("%1 creates case %2").arg(device.name(), m_case));
    return settleAll();
}

void Simulation::ensureOpen(SimulatedDevice &device)
{
    if (device.openCaseId() != m_case)
        device.open(m_case, true);
}

bool Simulation::editScene(SimulatedDevice &device)
{
    const QStringList scenes = idsOf(knownScenes(device));
    if (scenes.isEmpty())
        return true;
    const QString scene = scenes.at(draw(int(scenes.size())));
    // Offline, a scene the device does not hold cannot be read: the read ends at once.
    const std::optional<QByteArray> read = device.readScene(scene, device.isOnline() ? 30000 : 0);
    if (!read || read->isEmpty()) {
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
        m_heldReads.insert(device.name(), { scene, *read });
    const QByteArray token = QByteArray("e") + QByteArray::number(++m_tokens) + device.name().toLatin1();
    QByteArray content = *read + '|' + token;
    // Now and then the design grows past what a scene document takes, and later shrinks again.
    if (drawSize(30) == 0 && content.size() < 1024 * 1024)
        content += '|' + largePart(m_tokens);
    else if (content.size() > 1024 * 1024 && drawSize(2) == 0)
        content = withoutLargeParts(content);
    if (!device.writeScene(scene, content, sha256(*read))) {
        note(QStringLiteral("%1 could not save its edit of %2").arg(device.name(), scene));
        return true;
    }
    m_edits.append({ m_case, scene, token, m_step, device.name() });
    note(QStringLiteral("%1 edits %2: %3%4")
             .arg(device.name(), scene, QString::fromLatin1(token),
                 content.size() > 1024 * 1024 ? QStringLiteral(" (%1 bytes)").arg(content.size()) : QString()));
    return true;
}

bool Simulation::staleEdit(SimulatedDevice &device)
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
    if (!device.writeScene(read.sceneId, read.bytes + '|' + token, sha256(read.bytes)))
        return true;
    m_edits.append({ m_case, read.sceneId, token, m_step, device.name(), knewDeleted });
    note(QStringLiteral("%1 edits %2 from an old read: %3").arg(device.name(), read.sceneId, QString::fromLatin1(token)));
    return true;
}

void Simulation::setPhoto(SimulatedDevice &device)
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
    device.setPhoto(source, slot);
    note(QStringLiteral("%1 sets photo %2 (%3)").arg(device.name()).arg(slot).arg(m_tokens));
}

void Simulation::deletePhoto(SimulatedDevice &device)
{
    ensureOpen(device);
    const int slot = draw(3);
    noteHeldPhoto(device, slot);
    device.removePhoto(slot);
    note(QStringLiteral("%1 deletes photo %2").arg(device.name()).arg(slot));
}

bool Simulation::addVariation(SimulatedDevice &device)
{
    const QJsonObject json = caseInformation(device);
    QJsonArray scenes = json.value(QStringLiteral("scenes_meta")).toArray();
    if (scenes.isEmpty() || scenes.size() >= 5)
        return true;
    const QUuid id = QUuid::createUuid();
    const QByteArray token = QByteArray("v") + QByteArray::number(++m_tokens) + device.name().toLatin1();
    // The scene first, then the list that names it, as a case's save writes them.
    device.writeScene(id.toString(QUuid::WithBraces), token, QByteArray());
    scenes.append(sceneEntry(id.toString(QUuid::WithBraces), QStringLiteral("Design %1").arg(m_tokens)));
    if (!writeSceneList(device, json, scenes))
        return true;
    m_edits.append({ m_case, id.toString(QUuid::WithBraces), token, m_step, device.name() });
    note(QStringLiteral("%1 adds variation %2").arg(device.name(), id.toString(QUuid::WithBraces)));
    return true;
}

bool Simulation::renameVariation(SimulatedDevice &device)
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

bool Simulation::deleteVariation(SimulatedDevice &device)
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
    const QByteArray held = device.readScene(id, device.isOnline() ? 30000 : 0).value_or(QByteArray());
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
    device.deleteScene(id);
    note(QStringLiteral("%1 deletes variation %2").arg(device.name(), id));
    return true;
}

bool Simulation::deleteCase(SimulatedDevice &device)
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

bool Simulation::killInChild(SimulatedDevice &device)
{
    const QStringList scenes = idsOf(knownScenes(device));
    // The embedded back-end is opened by one process at a time: every device of this one ends with it, as
    // abruptly as the one that goes on in the child.
    const bool embedded = m_options.backend == BackendForm::Embedded;
    if (embedded) {
        for (const auto &each : m_devices) {
            each->killAbruptly();
            each->buryAbandoned();
        }
        m_cloud.release();
        // The child opens the back-end once this process has let it go.
        if (!lmtest::waitFor([this] { return storeIsFree(m_cloud.root()); }, 30000))
            return fail(QStringLiteral("the back-end was still held when the child was to start"));
    }
    const int changes = 1 + draw(6);
    note(QStringLiteral("%1 goes on in a process of its own, killed after %2 changes").arg(device.name()).arg(changes));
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
    QString failure;
    if (!device.changeUntilKilled(m_case, scenes, m_random(), changes, hear, &failure))
        return fail(failure);
    if (!ready || (embedded && !m_cloud.reopen()))
        return fail(QStringLiteral("the back-end could not be opened again after the child"));
    for (const auto &each : m_devices) {
        if (!embedded && each.get() != &device)
            continue;
        if (!each->start())
            return fail(QStringLiteral("%1 did not restart: %2").arg(each->name(), each->startFailure()));
        ensureOpen(*each);
    }
    return true;
}

bool Simulation::killMidway(SimulatedDevice &device)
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
        const bool reached = device.killAbruptlyWhile(
            where == 0 ? SimulatedDevice::Underway::Transfer : SimulatedDevice::Underway::Record, 2000, after);
        note(QStringLiteral("%1 is killed abruptly while %2 (%3)")
                 .arg(device.name(), where == 0 ? QStringLiteral("its transfer runs") : QStringLiteral("its change is recorded"),
                     reached ? QStringLiteral("under way") : QStringLiteral("never reached")));
    }
    if (!device.start())
        return fail(QStringLiteral("%1 did not restart: %2").arg(device.name(), device.startFailure()));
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
        result.unavailable = m_cloud.unavailableReason();
        result.failure = QStringLiteral("the back-end did not start");
        if (!result.unavailable.isEmpty())
            result.failure += QStringLiteral(": ") + result.unavailable;
        return result;
    }
    // The server's and the database's failures come from a generator of their own, so that a seed draws
    // the same steps on every form.
    std::mt19937_64 outages(m_seed ^ 0x9e3779b97f4a7c15ULL);
    const auto drawOutage = [&outages](int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(outages)); };
    const bool server = m_options.backend != BackendForm::Embedded;
    const int databaseCrash = server ? 1 + drawOutage(std::max(1, m_options.steps)) : -1;
    for (int i = 0; i < deviceCount; ++i) {
        const QString name(QChar(QLatin1Char('A').unicode() + i));
        m_devices.push_back(m_options.backend == BackendForm::ServerProcesses
                ? makeDeviceProcess(m_cloud.place(), name, m_cloud.account())
                : makeDeviceHere(m_cloud.place(), name, m_cloud.account()));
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
            result.failure = QStringLiteral("device %1 did not start: %2").arg(i).arg(m_devices.back()->startFailure());
            return result;
        }
    }
    bool ok = createCase(*m_devices.front());
    for (m_step = 1; ok && m_step <= m_options.steps; ++m_step) {
        // The server dies with SIGKILL amid whatever the last steps left under way (about one step in 40),
        // and comes back on its folder and port; the database crashes once.
        if (server && drawOutage(40) == 0) {
            note(QStringLiteral("the server is killed and restarts"));
            if (!m_cloud.restartServer()) {
                ok = fail(QStringLiteral("the server did not start again"));
                break;
            }
        }
        if (m_step == databaseCrash) {
            note(QStringLiteral("PostgreSQL crashes and restarts"));
            if (!m_cloud.restartDatabase()) {
                ok = fail(QStringLiteral("PostgreSQL did not start again"));
                break;
            }
        }
        SimulatedDevice &device = *m_devices[size_t(draw(deviceCount))];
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
                ok = fail(QStringLiteral("%1 did not restart: %2").arg(device.name(), device.startFailure()));
            else
                ensureOpen(device);
            break;
        case Step::KillAbruptly:
            note(QStringLiteral("%1 is killed abruptly and restarts").arg(device.name()));
            m_heldReads.remove(device.name());
            device.killAbruptly();
            if (!device.start())
                ok = fail(QStringLiteral("%1 did not restart: %2").arg(device.name(), device.startFailure()));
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
        // A rename may reach the cloud's list and go with a deletion made before it (on a device that never
        // saw it) before the next settle: seen in the list after any step, it did not go without a word.
        if (ok)
            lookForRenames();
        if (ok && m_tracedCloud) {
            const CloudCase cloud = m_cloud.read(m_case);
            // Each document with the last edits it holds.
            QStringList documents;
            for (auto scene = cloud.sceneDocuments.cbegin(); scene != cloud.sceneDocuments.cend(); ++scene)
                documents.append(QStringLiteral("%1(%2)").arg(scene.key().left(9),
                    QString::fromLatin1(scene.value().split('|').mid(1).join(' ').right(40))));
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
    // What the online devices sent is in the cloud before the others' older changes follow it.
    if (!settleAll())
        return false;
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
    // or the variation was deleted after it; or a deletion that never saw it kept the variation under that
    // name, as a variation of its own (listed so, or renamed again or deleted by a device that saw the name).
    QSet<QString> keptNames;
    for (const QString &name : std::as_const(names))
        keptNames.insert(name);
    for (const Rename &later : std::as_const(m_renames)) {
        if (later.caseId == m_case)
            keptNames.insert(later.replaced);
    }
    for (const Rename &rename : std::as_const(m_renames)) {
        if (rename.caseId != m_case || names.contains(rename.sceneId) || rename.listed)
            continue;
        const bool deletedLater = std::any_of(m_deletions.cbegin(), m_deletions.cend(), [&](const Deletion &deletion) {
            return deletion.caseId == m_case && (deletion.sceneId == rename.sceneId || deletion.name == rename.name)
                && deletion.step > rename.step;
        });
        const bool told = std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const auto &device) {
            return device->name() == rename.device && device->lostRenames().contains(rename.sceneId);
        });
        if (!deletedLater && !told && !keptNames.contains(rename.name))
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

bool Simulation::checkDevice(SimulatedDevice &device, const CloudCase &cloud)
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
        const std::optional<QByteArray> read = device.readScene(scene, 30000);
        if (!read || *read != cloud.sceneDocuments.value(scene))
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
