/*
 * Builds Apps on a local test back-end and gives fixtures a signed-in user. Apps made with the
 * same root share one back-end, so an account seeded through one can sign in on another, which is
 * how secondDevice works. Calls to the client return futures, and await turns them into blocking
 * steps. The base fixture has to seed its account before it signs in.
 */
#include "CloudTestSupport.h"

#include "cloud/client/TestApi.h"
#include "cloud/client/firebase/auth/Auth.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <atomic>

namespace cloudtest {

std::string configJson(const QString &root, const std::string &projectId)
{
    const QJsonObject config {
        { QStringLiteral("project_info"),
            QJsonObject { { QStringLiteral("project_id"), QString::fromStdString(projectId) },
                { QStringLiteral("project_number"), QStringLiteral("1234") },
                { QStringLiteral("storage_bucket"), QStringLiteral("lumora-test.appspot.com") } } },
        { QStringLiteral("lmx_backend"),
            QJsonObject { { QStringLiteral("kind"), QStringLiteral("local") }, { QStringLiteral("root"), root },
                { QStringLiteral("argon2_ops_limit"), 1 }, { QStringLiteral("argon2_mem_limit"), 8192 } } }
    };
    return QJsonDocument(config).toJson().toStdString();
}

std::unique_ptr<firebase::App> makeApp(const QString &root, const std::string &name)
{
    // The text from configJson is a temporary that lives until the end of this statement, so the
    // pointer stays valid during the call.
    std::unique_ptr<firebase::AppOptions> options(firebase::AppOptions::LoadFromJsonConfig(configJson(root).c_str()));
    return std::unique_ptr<firebase::App>(firebase::App::Create(*options, name.c_str()));
}

// Returns whether the future completed within the limit, not whether it succeeded; callers check
// error() themselves. The calling thread is blocked meanwhile and handles no Qt events.
bool await(const firebase::FutureBase &future, std::chrono::seconds limit)
{
    // Shared with the callback, which can still run after a timeout, when this function has
    // returned and its locals are gone.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    future.OnCompletion([state, done](const firebase::FutureBase &) {
        {
            std::lock_guard lock(state->first);
            *done = true;
        }
        state->second.notify_all();
    });
    // Locked only after the callback is registered, so a callback that runs at once can take the
    // mutex. The predicate then finds done already set and does not wait.
    std::unique_lock lock(state->first);
    return state->second.wait_for(lock, limit, [&] { return *done; });
}

std::string CloudFixtureBase::uniqueName(const char *prefix)
{
    static std::atomic<int> counter { 0 };
    // For example "device-4711-1", then "device-4711-2". The process id keeps test processes
    // running side by side apart, which matters because the sign-in files in the shared data
    // folder are named after the App.
    return std::string(prefix) + "-" + std::to_string(QCoreApplication::applicationPid()) + "-"
        + std::to_string(++counter);
}

CloudFixtureBase::CloudFixtureBase()
{
    app = makeApp(root(), uniqueName("device"));
    uid = lmcloud::TestApi::seedAccount(app.get(), email, password);
    signIn(app.get());
}

CloudFixtureBase::~CloudFixtureBase()
{
    // Has to come before the reset, as the file's name is read from the living App.
    for (firebase::App *a : { app.get() }) {
        if (a)
            QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/signin-" + a->name());
    }
    app.reset();
}

bool CloudFixtureBase::signIn(firebase::App *target)
{
    firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(target);
    const auto signedIn = auth->SignInWithEmailAndPassword(email.c_str(), password.c_str());
    // The error is read only once the future has completed.
    return await(signedIn) && signedIn.error() == 0;
}

std::unique_ptr<firebase::App> CloudFixtureBase::secondDevice()
{
    // Uses the fixture's root and account under a new name, so it acts as another device of the
    // same user. The caller owns it.
    std::unique_ptr<firebase::App> second = makeApp(root(), uniqueName("device"));
    signIn(second.get());
    return second;
}

} // namespace cloudtest
