/*
 * Builds throwaway back-ends for the cloud client's tests and signs devices in to them. The root
 * directory ties everything together: configJson puts it into the shipped configuration, makeApp
 * turns that into an App, and Apps made on one root share its store, including the PostgreSQL
 * database kept for it in `databases`. The fixture creates its App, seeds an account through it
 * and then signs in with that account, in this order. Destruction removes the sign-in file, then
 * the App, then the root's database.
 */
#include "CloudTestSupport.h"

#include "PostgresTestDatabase.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <atomic>
#include <map>
#include <mutex>

namespace cloudtest {

namespace {

// LUMORA_TEST_CLOUD_STORE=postgres: the back-end of every root keeps its store in a PostgreSQL database of
// its own (on the cluster of LUMORA_TEST_POSTGRES) instead of the root's SQLite file.
bool storesOnPostgres()
{
    return qgetenv("LUMORA_TEST_CLOUD_STORE") == "postgres";
}

std::mutex databasesMutex; // guards databases
std::map<QString, std::unique_ptr<lmtest::PostgresTestDatabase>> databases; // by root

QString postgresStoreFor(const QString &root)
{
    std::lock_guard lock(databasesMutex);
    // The first request for a root inserts a null entry, filled just below; later requests find
    // the same database, so a second device sees the first one's data.
    std::unique_ptr<lmtest::PostgresTestDatabase> &database = databases[root];
    if (!database)
        database = std::make_unique<lmtest::PostgresTestDatabase>();
    // Without a database the back-end cannot open: the tests fail rather than quietly run on SQLite.
    return database->isReady() ? database->connection() : QStringLiteral("dbname=unavailable");
}

void dropPostgresStoreOf(const QString &root)
{
    std::lock_guard lock(databasesMutex);
    // Destroys the database object while the lock is held; a root that never had one is left
    // alone.
    databases.erase(root);
}

QJsonObject shippedConfig()
{
    QFile file(QStringLiteral(":/firebase/google-services-desktop.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QJsonObject shippedBackendSettings()
{
    return shippedConfig().value(QStringLiteral("lmx_backend")).toObject();
}

std::string configJson(const QString &root, const std::string &projectId, const QJsonObject &overrides)
{
    QJsonObject config = shippedConfig();
    if (config.isEmpty())
        return std::string();
    if (!projectId.empty()) {
        // QJsonObject hands out copies, so the changed member has to be inserted back into
        // `config` to take effect.
        QJsonObject project = config.value(QStringLiteral("project_info")).toObject();
        project.insert(QStringLiteral("project_id"), QString::fromStdString(projectId));
        config.insert(QStringLiteral("project_info"), project);
    }
    QJsonObject backend = config.value(QStringLiteral("lmx_backend")).toObject();
    backend.insert(QStringLiteral("root"), root);
    if (storesOnPostgres())
        backend.insert(QStringLiteral("postgres"), postgresStoreFor(root));
    backend.insert(QStringLiteral("argon2_ops_limit"), 1);
    backend.insert(QStringLiteral("argon2_mem_limit"), 8192);
    // Applied last, so an override also wins over the root, store and hashing settings made above.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        backend.insert(it.key(), it.value());
    config.insert(QStringLiteral("lmx_backend"), backend);
    return QJsonDocument(config).toJson().toStdString();
}

std::unique_ptr<firebase::App> makeApp(const QString &root, const std::string &name)
{
    std::unique_ptr<firebase::AppOptions> options(firebase::AppOptions::LoadFromJsonConfig(configJson(root).c_str()));
    return std::unique_ptr<firebase::App>(
        name.empty() ? firebase::App::Create(*options) : firebase::App::Create(*options, name.c_str()));
}

bool await(const firebase::FutureBase &future, std::chrono::seconds limit)
{
    // Shared with the callback, which may still run after a time-out has ended this call and its
    // locals.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    future.OnCompletion([state, done](const firebase::FutureBase &) {
        {
            // The flag changes under the lock, so the waiter cannot miss the notification between
            // testing `done` and going to sleep.
            std::lock_guard lock(state->first);
            *done = true;
        }
        state->second.notify_all();
    });
    std::unique_lock lock(state->first);
    return state->second.wait_for(lock, limit, [&] { return *done; });
}

std::string CloudFixtureBase::uniqueName(const char *prefix)
{
    static std::atomic<int> counter { 0 };
    // With prefix "device" in process 4321 the first name is "device-4321-1"; the process id keeps
    // test processes running side by side apart.
    return std::string(prefix) + "-" + std::to_string(QCoreApplication::applicationPid()) + "-"
        + std::to_string(++counter);
}

CloudFixtureBase::CloudFixtureBase(AppKind kind)
{
    app = makeApp(root(), kind == AppKind::Default ? std::string() : uniqueName("device"));
    uid = lmcloud::TestApi::seedAccount(app.get(), email, password);
    signIn(app.get());
}

CloudFixtureBase::~CloudFixtureBase()
{
    for (firebase::App *a : { app.get() }) {
        // This file lies outside the temporary root, so it would outlive the test; its name comes
        // from the App, which must therefore still exist.
        if (a)
            QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/signin-" + a->name());
    }
    app.reset();
    dropPostgresStoreOf(root());
}

bool CloudFixtureBase::signIn(firebase::App *target)
{
    firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(target);
    const auto signedIn = auth->SignInWithEmailAndPassword(email.c_str(), password.c_str());
    return await(signedIn) && signedIn.error() == 0;
}

std::unique_ptr<firebase::App> CloudFixtureBase::strangerDevice()
{
    const std::string strangerEmail = "stranger@example.com";
    std::unique_ptr<firebase::App> device = makeApp(root(), uniqueName("stranger"));
    // Seeded on the first call only; later calls sign a new device in to the same account.
    if (strangerUid.empty())
        strangerUid = lmcloud::TestApi::seedAccount(device.get(), strangerEmail, password);
    firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(device.get());
    const auto signedIn = auth->SignInWithEmailAndPassword(strangerEmail.c_str(), password.c_str());
    if (!await(signedIn) || signedIn.error() != 0)
        return nullptr;
    return device;
}

bool CloudFixtureBase::ownCases(const std::vector<std::string> &caseIds)
{
    for (const std::string &caseId : caseIds) {
        // Stops at the first failure; cases recorded before it stay owned.
        if (lmcloud::TestApi::seedOwner(app.get(), caseId, uid) != 0)
            return false;
    }
    return true;
}

std::unique_ptr<firebase::App> CloudFixtureBase::secondDevice()
{
    std::unique_ptr<firebase::App> second = makeApp(root(), uniqueName("device"));
    signIn(second.get());
    return second;
}

} // namespace cloudtest
