/*
 * Runs one App from opening to shutdown: it reads the settings, opens an embedded back-end or a
 * connection to a server, puts a Link in front of it and starts the auth client that supplies the
 * Link's tokens. A failed opening leaves an error code, a null link and no auth client. Separate
 * mutexes guard the online state, the listeners, the modules, and the clock together with the
 * tracked futures. Shutdown takes things down in a fixed order: modules, auth, link, pending
 * futures, executor, and last the module objects.
 */
#include "cloudclient/firebase/AppCore.h"

#include "cloudclient/firebase/auth/AuthCore.h"
#include "backend/LocalBackend.h"
#include "cloudclient/transport/LocalTransport.h"
#include "backend/PasswordHasher.h"
#include "cloudclient/transport/Link.h"
#include "cloudclient/transport/RemoteTransport.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace firebase::internal {

namespace {

// The back-end's settings from "lmx_backend"; false, with the reason, for values it cannot use.
bool readBackendOptions(const QJsonObject &settings, lmcloud::LocalBackend::Options *options, QString *problem)
{
    options->root = settings.value(QStringLiteral("root")).toString();
    // A clinic's shared store: a PostgreSQL connection string; empty for the SQLite store in the root.
    options->postgres = settings.value(QStringLiteral("postgres")).toString();
    options->landmarkModelPath = settings.value(QStringLiteral("landmark_model")).toString();
    const lmcloud::PasswordHasher::Cost minimum = lmcloud::PasswordHasher::minimumCost();
    if (settings.contains(QStringLiteral("argon2_ops_limit"))) {
        // A value that is not a whole number, such as the string "3", reads as -1 and is refused
        // as too low; a missing key keeps the default cost.
        const qint64 operations = settings.value(QStringLiteral("argon2_ops_limit")).toInteger(-1);
        if (operations < qint64(minimum.operations)) {
            *problem = QStringLiteral("argon2_ops_limit is below the smallest cost.");
            return false;
        }
        options->passwordCost.operations = quint64(operations);
    }
    if (settings.contains(QStringLiteral("argon2_mem_limit"))) {
        const qint64 memory = settings.value(QStringLiteral("argon2_mem_limit")).toInteger(-1);
        if (memory < qint64(minimum.memoryBytes)) {
            *problem = QStringLiteral("argon2_mem_limit is below the smallest cost.");
            return false;
        }
        options->passwordCost.memoryBytes = std::size_t(memory);
    }
    static const QRegularExpression word(QStringLiteral("^[A-Z]{8}$"));
    options->signupWord = settings.value(QStringLiteral("signup_word")).toString();
    if (!options->signupWord.isEmpty() && !word.match(options->signupWord).hasMatch()) {
        *problem = QStringLiteral("signup_word must be eight upper-case letters.");
        return false;
    }
    options->signupZone = settings.value(QStringLiteral("signup_zone")).toString();
    options->signupZoneOffsetHours = settings.value(QStringLiteral("signup_zone_offset_hours")).toInt(0);
    if (options->signupZoneOffsetHours < -12 || options->signupZoneOffsetHours > 14) {
        *problem = QStringLiteral("signup_zone_offset_hours must lie between -12 and 14.");
        return false;
    }
    const QString functionsUrl = settings.value(QStringLiteral("functions_base_url")).toString();
    const QUrl url(functionsUrl, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!functionsUrl.isEmpty() && (!url.isValid() || url.host().isEmpty() || !web)) {
        *problem = QStringLiteral("functions_base_url must be an http or https address.");
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<AppCore> AppCore::create(App *app, const AppOptions &options, const std::string &name)
{
    // Opening is a second step because it calls weak_from_this(), which yields an empty pointer
    // until a shared_ptr owns the core; inside the constructor the token source would never find
    // its core.
    std::shared_ptr<AppCore> core(new AppCore(app, options, name));
    core->open();
    return core;
}

AppCore::AppCore(App *app, const AppOptions &options, const std::string &name)
    : m_app(app)
    , m_name(name)
    , m_options(options)
{
}

AppCore::~AppCore()
{
    shutdown();
}

void AppCore::open()
{
    const QJsonObject settings = m_options.backend_settings();
    // Settings without a "kind", or no settings at all, mean the embedded back-end.
    const QString kind = settings.value(QStringLiteral("kind")).toString(QStringLiteral("local"));
    if (std::string(m_options.project_id()).empty()) {
        m_initError = lmcloud::kInvalidArgument;
        m_initMessage = "The configuration names no project (project_info.project_id).";
        return;
    }
    // The environment may point a program at a server without changing the configuration it carries.
    const QString serverOverride = qEnvironmentVariable("LUMORA_SERVER");
    // The override wins over every kind, even an unknown one: "local" with LUMORA_SERVER set still
    // goes to the server. Only the project id is required before it.
    if (!serverOverride.isEmpty() || kind == QLatin1String("server")) {
        openRemote(settings, serverOverride.isEmpty() ? settings.value(QStringLiteral("address")).toString() : serverOverride);
        return;
    }
    if (kind != QLatin1String("local")) {
        m_initError = lmcloud::kInvalidArgument;
        m_initMessage = "The configuration names an unknown back-end kind: " + kind.toStdString();
        return;
    }
    lmcloud::LocalBackend::Options backendOptions;
    QString problem;
    if (!readBackendOptions(settings, &backendOptions, &problem)) {
        m_initError = lmcloud::kInvalidArgument;
        m_initMessage = "The configuration's lmx_backend is not usable: " + problem.toStdString();
        return;
    }
    backendOptions.projectId = QString::fromUtf8(m_options.project_id());
    QString message;
    m_backend = lmcloud::LocalBackend::open(backendOptions, &m_initError, &message);
    if (!m_backend) {
        m_initMessage = message.toStdString();
        return;
    }
    m_link = std::make_shared<lmcloud::Link>(std::make_shared<lmcloud::LocalTransport>(m_backend));
    startAuth();
}

lmcloud::Link::TokenSource AppCore::tokenSource()
{
    // The core owns the link, which is given this function, so a strong pointer here could keep
    // both alive for good. The callback is called with an empty token when the core or its auth
    // client is gone, so a request waiting for a token is not left hanging.
    std::weak_ptr<AppCore> weak = weak_from_this();
    return [weak](std::function<void(QString)> use) {
        std::shared_ptr<AppCore> core = weak.lock();
        if (core && core->m_auth)
            core->m_auth->withFreshToken(std::move(use));
        else
            use(QString());
    };
}

void AppCore::startAuth()
{
    m_auth = std::make_unique<AuthCore>(weak_from_this());
    // The auth client has to exist by now, or the token source would answer with empty tokens; the
    // kept sign-in is restored last, when both are in place.
    m_link->setTokenSource(tokenSource());
    m_auth->restoreKeptSignIn();
}

void AppCore::openRemote(const QJsonObject &settings, const QString &address)
{
    lmcloud::RemoteTransport::Options remote;
    remote.address = address;
    remote.trustFolder = settings.value(QStringLiteral("trust_folder")).toString();
    if (remote.trustFolder.isEmpty())
        remote.trustFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/server_trust");
    const QString confirmed = qEnvironmentVariable("LUMORA_SERVER_FINGERPRINT");
    remote.confirmedFingerprint = confirmed.isEmpty() ? settings.value(QStringLiteral("fingerprint")).toString() : confirmed;
    QString problem;
    std::shared_ptr<lmcloud::RemoteTransport> transport = lmcloud::RemoteTransport::create(remote, &problem);
    if (!transport) {
        m_initError = lmcloud::kInvalidArgument;
        m_initMessage = "The configuration's lmx_backend is not usable: " + problem.toStdString();
        return;
    }
    // The link is set before the transport starts, because applyOnline() does nothing without one
    // and an early status report would not reach it.
    m_link = std::make_shared<lmcloud::Link>(transport);
    m_remote = transport;
    m_trustFolder = remote.trustFolder;
    // The server's reachability is the link's: offline, writes wait and everything else fails at once.
    std::weak_ptr<AppCore> weak = weak_from_this();
    transport->setStatusHandler([weak](bool online, const QString &) {
        if (std::shared_ptr<AppCore> core = weak.lock()) {
            bool regained = false;
            {
                std::lock_guard lock(core->m_onlineMutex);
                // Reachability starts as true, so a first report of "online" wakes no listener;
                // only false followed by true does.
                regained = online && !core->m_reachable;
                core->m_reachable = online;
            }
            core->applyOnline();
            if (regained) {
                // The link has already been told, so listeners run after the change has been
                // applied. The mutex is not recursive: a listener that registers another, or drops
                // a handle from whenReachableAgain(), would deadlock here.
                std::lock_guard lock(core->m_listenerMutex);
                for (const auto &entry : core->m_reachableListeners)
                    entry.second();
            }
        }
    });
    transport->setTokenSource(tokenSource());
    // Started only after the status handler and token source are set, so that the first connection
    // already has both.
    transport->start();
    startAuth();
}

void AppCore::holdOffline(bool held)
{
    {
        std::lock_guard lock(m_onlineMutex);
        m_heldOffline = held;
    }
    applyOnline();
}

std::shared_ptr<void> AppCore::whenReachableAgain(std::function<void()> listener)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_listenerMutex);
        id = m_nextListener++;
        m_reachableListeners.emplace(id, std::move(listener));
    }
    // A shared_ptr runs its deleter even for a null pointer, so the last copy of the handle
    // removes the listener. The deleter waits for the listener mutex, hence for a round of calls
    // in progress. The handle tests as false although the listener is registered.
    return std::shared_ptr<void>(nullptr, [weak = weak_from_this(), id](void *) {
        if (const std::shared_ptr<AppCore> core = weak.lock()) {
            std::lock_guard lock(core->m_listenerMutex);
            core->m_reachableListeners.erase(id);
        }
    });
}

void AppCore::applyOnline()
{
    if (!m_link)
        return;
    // The link is told outside the lock (it may report back); a report that came meanwhile is applied
    // again, so that the last word always stands.
    const auto wanted = [this] {
        std::lock_guard lock(m_onlineMutex);
        return m_reachable && !m_heldOffline;
    };
    // If the wanted state changed during setOnline, it can only be the opposite one, so the loop
    // flips. Example: the link is told true while holdOffline(true) arrives; wanted() is now
    // false, the link is told false, and the loop ends.
    for (bool online = wanted();; online = !online) {
        m_link->setOnline(online);
        if (wanted() == online)
            return;
    }
}

bool AppCore::confirmServerCertificate(const QString &fingerprint, QString *error)
{
    if (!m_remote) {
        *error = QStringLiteral("The program is not connected to a server.");
        return false;
    }
    // The fingerprint passed in is normalized before the comparison, so the user's way of writing
    // it need not match the presented certificate's.
    const std::optional<lmcloud::ServerTrust::Judgement> certificate = m_remote->standing().certificate;
    // Only the certificate the server presented, and only when nothing was confirmed for it yet: a
    // changed certificate is never taken over from here.
    if (!certificate || certificate->verdict != lmcloud::ServerTrust::Verdict::Unknown
        || lmcloud::ServerTrust::normalizedFingerprint(fingerprint) != certificate->fingerprint) {
        *error = QStringLiteral("The server presents no certificate waiting for confirmation with that fingerprint.");
        return false;
    }
    if (!lmcloud::ServerTrust(m_trustFolder).confirm(certificate->server, certificate->fingerprint, error))
        return false;
    m_remote->retryNow();
    return true;
}

bool AppCore::post(std::function<void()> task)
{
    return m_executor.post(std::move(task));
}

void AppCore::track(const std::shared_ptr<FutureState> &state)
{
    std::lock_guard lock(m_mutex);
    if (m_tracked.size() == m_tracked.capacity()) {
        // Drop the completed ones before growing; grow when most are still pending.
        m_tracked.erase(std::remove_if(m_tracked.begin(), m_tracked.end(),
                            [](const std::weak_ptr<FutureState> &w) {
                                const auto s = w.lock();
                                return !s || s->isComplete();
                            }),
            m_tracked.end());
        // Sweeping only when the vector is full keeps the cost per call low. With 64 slots full
        // and 40 still pending, 80 > 64 and the room grows to 128; with 20 pending, 40 fits and
        // the 44 freed slots are reused.
        if (m_tracked.size() * 2 > m_tracked.capacity())
            m_tracked.reserve(std::max<std::size_t>(64, m_tracked.capacity() * 2));
    }
    m_tracked.push_back(state);
}

void AppCore::completeLater(std::function<void()> complete)
{
    // The task is passed without a move, so it is still intact to run here when the executor
    // refuses it.
    if (!m_executor.post(complete))
        complete();
}

qint64 AppCore::now() const
{
    std::lock_guard lock(m_mutex);
    // The clock runs under the mutex, so it must not call now(), setClock() or track() on this
    // core.
    return m_clock();
}

void AppCore::setClock(lmcloud::Clock clock)
{
    std::lock_guard lock(m_mutex);
    // An empty clock puts the system clock back.
    m_clock = clock ? std::move(clock) : lmcloud::systemClock();
}

void AppCore::shutdown()
{
    // Both ~App and ~AppCore come here; only the first call does the work, and a later one returns
    // without waiting for it.
    if (m_shuttingDown.exchange(true))
        return;
    std::vector<Module> modules;
    {
        std::lock_guard lock(m_moduleMutex);
        // The flag was set before this lock, and module() checks it under the same lock, so a
        // module is either in this copy or never made. Working on a copy lets the shutdown hooks
        // run without the mutex, which module() also takes.
        modules = m_modules;
    }
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        it->shutdown();
    // Auth goes after the modules and before the link, so modules can still get tokens while they
    // stop.
    if (m_auth)
        m_auth->shutdown();
    if (m_link)
        m_link->close();
    std::vector<std::weak_ptr<FutureState>> tracked;
    {
        std::lock_guard lock(m_mutex);
        tracked.swap(m_tracked);
    }
    auto failAll = [tracked] {
        for (const std::weak_ptr<FutureState> &weak : tracked) {
            if (const std::shared_ptr<FutureState> state = weak.lock())
                state->complete(9, "The app has been deleted.", nullptr, state);
        }
    };
    // Posted before stop(), so that the futures fail on the executor like other completions; if it
    // takes no more tasks, they fail on this thread.
    if (!m_executor.post(failAll))
        failAll();
    m_executor.stop();
    // The copies share ownership, so they must go first for pop_back() to destroy the objects,
    // newest first. The executor is joined by then, so none of its tasks can still be using a
    // module. A module's destructor must not call module(), as the mutex is held.
    modules.clear();
    std::lock_guard lock(m_moduleMutex);
    while (!m_modules.empty())
        m_modules.pop_back();
    // Others may hold the core longer than the App lives; app() then gives null instead of a
    // dangling pointer.
    m_app = nullptr;
}

} // namespace firebase::internal
