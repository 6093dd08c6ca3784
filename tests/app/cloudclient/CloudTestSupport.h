#pragma once

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/Future.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cloudtest {

// The shipped desktop configuration (":/firebase/google-services-desktop.json") for a local back-end
// rooted in `root`, with the cheapest password hashing and the "lmx_backend" members of `overrides`; an
// empty `projectId` keeps the shipped project. Empty when the shipped configuration cannot be read.
std::string configJson(
    const QString &root, const std::string &projectId = "lumora-test", const QJsonObject &overrides = {});
// The "lmx_backend" member of the shipped configuration.
QJsonObject shippedBackendSettings();

// Creates a named App on a back-end root, or the default App (the one program code finds by itself)
// when the name is empty; deleted by the owner.
std::unique_ptr<firebase::App> makeApp(const QString &root, const std::string &name);

// Waits (on a condition, with a generous limit) until the future completes; false if it never did.
bool await(const firebase::FutureBase &future, std::chrono::seconds limit = std::chrono::seconds(30));

// Collects values handed over from other threads and waits for a number of them.
template<typename T> class Recorder
{
public:
    void add(T value)
    {
        // Notified under the lock: a waiter that returns and destroys the recorder cannot do so while
        // this thread still signals it.
        std::lock_guard lock(m_mutex);
        m_values.push_back(std::move(value));
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_values.size() >= count; });
    }
    bool waitUntil(
        const std::function<bool(const std::vector<T> &)> &done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_values); });
    }
    std::vector<T> values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    mutable std::mutex m_mutex; // guards m_values
    std::condition_variable m_changed;
    std::vector<T> m_values;
};

// A temporary back-end root and a uniquely named App on it, signed in as a seeded user.
class CloudFixtureBase
{
public:
    enum class AppKind { Named, Default };

    // With AppKind::Default, `app` is the process's default App.
    explicit CloudFixtureBase(AppKind kind = AppKind::Named);
    ~CloudFixtureBase();

    QString root() const { return m_dir.path(); }
    // A further App (a second device) on the same root, signed in as the same user.
    std::unique_ptr<firebase::App> secondDevice();
    // An App on the same root signed in as another user (made on first use), whose uid is `strangerUid`.
    std::unique_ptr<firebase::App> strangerDevice();
    bool signIn(firebase::App *app);
    // Records the fixture's user as the owner of these case trees ("lmx_cases/<id>"), as the user's own
    // first write of each would: for tests that write there without being about who owns a case.
    bool ownCases(const std::vector<std::string> &caseIds);

    static std::string uniqueName(const char *prefix);

    std::unique_ptr<firebase::App> app;
    std::string uid;
    std::string strangerUid;
    const std::string email = "dentist@example.com";
    const std::string password = "correct horse battery";

private:
    QTemporaryDir m_dir;
};

} // namespace cloudtest
