#pragma once

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppOptions.h"
#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/InitResult.h"
#include "protocol/Clock.h"
#include "cloudclient/transport/Link.h"
#include "protocol/TaskThread.h"

#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lmcloud {
class LocalBackend;
class RemoteTransport;
} // namespace lmcloud

namespace firebase {

namespace internal {

class AuthCore;

// Everything an App runs on: its executor thread (all completions and listener callbacks), its link
// to the back-end, the auth client that supplies ID tokens, and the modules made for it. Shared with
// the objects that hand out futures, so a late reply finds it (shut down) rather than freed memory.
class AppCore : public std::enable_shared_from_this<AppCore>
{
public:
    static std::shared_ptr<AppCore> create(App *app, const AppOptions &options, const std::string &name);
    ~AppCore();

    App *app() const { return m_app; }
    const std::string &name() const { return m_name; }
    const AppOptions &options() const { return m_options; }

    // Why the back-end could not be opened (0: it was).
    int initError() const { return m_initError; }
    const std::string &initMessage() const { return m_initMessage; }

    // Null when the back-end could not be opened.
    const std::shared_ptr<lmcloud::Link> &link() const { return m_link; }
    // The embedded back-end; null when the App reaches a server instead.
    const std::shared_ptr<lmcloud::LocalBackend> &backend() const { return m_backend; }
    AuthCore *auth() const { return m_auth.get(); }

    // Runs the task on the executor; false (task dropped) once the App is shutting down.
    bool post(std::function<void()> task);
    bool isExecutorThread() const { return m_executor.isCurrentThread(); }
    bool isShuttingDown() const { return m_shuttingDown; }

    // A pending promise that fails with code 9 if the App goes before it completes.
    void track(const std::shared_ptr<FutureState> &state);
    // Completes the promise from the executor, never inside the caller's call; once the executor has
    // stopped, at once.
    template<typename T> void failLater(const Promise<T> &promise, int error, std::string message)
    {
        completeLater([promise, error, message] { promise.fail(error, message); });
    }
    template<typename T> void succeedLater(const Promise<T> &promise)
    {
        completeLater([promise] { promise.succeed(); });
    }

    qint64 now() const;
    void setClock(lmcloud::Clock clock);

    // Held offline (the tests' network switch), the link stays offline whatever the server's reachability
    // says; released, it follows that reachability again (always reachable on the embedded back-end).
    void holdOffline(bool held);

    // Calls the listener (on a thread of the cloud client) each time the back-end is reachable again
    // after it was not: a server that was down or out of reach answers again. Until the returned handle
    // goes; once it has gone, the listener is not running and never runs again.
    std::shared_ptr<void> whenReachableAgain(std::function<void()> listener);

    std::atomic<bool> runTransactionsTwice { false };

    // Modules (Auth, Firestore, ...): made once per App on first use, shut down and destroyed with it,
    // in the reverse order of their making.
    template<typename T> T *module(const char *key, const std::function<T *()> &make)
    {
        std::lock_guard lock(m_moduleMutex);
        for (const Module &m : m_modules) {
            if (m.key == key)
                return static_cast<T *>(m.object.get());
        }
        if (m_shuttingDown)
            return nullptr;
        T *made = make();
        m_modules.push_back(Module { key, std::shared_ptr<void>(made, [](void *p) { delete static_cast<T *>(p); }),
            [made] { made->shutdownForApp(); } });
        return made;
    }

    // The App's module T (GetInstance of Auth, Firestore, ...): made with `make` on first use; null, with
    // kInitResultFailedMissingDependency, when the App's back-end could not be opened.
    template<typename T>
    static T *moduleOf(App *app, const char *key, T *(*make)(std::shared_ptr<AppCore>), InitResult *initResultOut)
    {
        T *made = nullptr;
        if (app && app->core()->link()) {
            const std::shared_ptr<AppCore> core = app->core();
            made = core->module<T>(key, std::function<T *()>([core, make] { return make(core); }));
        }
        if (initResultOut)
            *initResultOut = made ? kInitResultSuccess : kInitResultFailedMissingDependency;
        return made;
    }

    // The lumora-server connection, null on the embedded back-end.
    std::shared_ptr<lmcloud::RemoteTransport> remoteTransport() const { return m_remote; }
    // Where the fingerprints confirmed for servers are kept (ServerTrust); empty on the embedded back-end.
    QString trustFolder() const { return m_trustFolder; }
    // Keeps the fingerprint the user confirmed for the server (ServerTrust) and tries to connect at once;
    // false, with the reason, when it could not be kept or there is no server.
    bool confirmServerCertificate(const QString &fingerprint, QString *error);

    // Called by ~App: modules stop, the link closes, pending futures fail with 9, the executor is
    // joined, the modules are destroyed.
    void shutdown();

private:
    AppCore(App *app, const AppOptions &options, const std::string &name);
    void open();
    // The back-end behind a lumora-server at `address` ("server" kind, or the LUMORA_SERVER override).
    void openRemote(const QJsonObject &settings, const QString &address);
    void startAuth();
    lmcloud::Link::TokenSource tokenSource();
    void completeLater(std::function<void()> complete);
    void applyOnline();

    App *m_app;
    std::string m_name;
    AppOptions m_options;
    int m_initError = 0;
    std::string m_initMessage;
    std::shared_ptr<lmcloud::LocalBackend> m_backend;
    std::shared_ptr<lmcloud::Link> m_link;
    std::shared_ptr<lmcloud::RemoteTransport> m_remote;
    QString m_trustFolder;
    std::unique_ptr<AuthCore> m_auth;
    std::atomic<bool> m_shuttingDown { false };
    std::mutex m_onlineMutex; // guards m_reachable and m_heldOffline
    bool m_reachable = true;
    bool m_heldOffline = false;
    std::mutex m_listenerMutex; // guards m_reachableListeners and is held while they run
    std::map<std::uint64_t, std::function<void()>> m_reachableListeners;
    std::uint64_t m_nextListener = 1;

    mutable std::mutex m_mutex; // guards m_clock, m_tracked
    lmcloud::Clock m_clock = lmcloud::systemClock();
    std::vector<std::weak_ptr<FutureState>> m_tracked;

    struct Module
    {
        std::string key;
        std::shared_ptr<void> object;
        std::function<void()> shutdown;
    };
    std::mutex m_moduleMutex; // guards m_modules
    std::vector<Module> m_modules;

    lmcloud::TaskThread m_executor; // last member: joined before the rest goes
};

} // namespace internal
} // namespace firebase
