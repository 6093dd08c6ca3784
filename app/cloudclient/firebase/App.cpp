/*
 * Keeps the process-wide register of Apps by name and ties each App's life to its core. Create
 * claims the name under the mutex and then has AppCore open the back-end; GetInstance only looks
 * names up, and the destructor frees the name before it shuts the core down. The register holds
 * plain pointers and deletes nothing, so whoever creates an App must delete it.
 */
#include "cloudclient/firebase/App.h"

#include "cloudclient/firebase/AppCore.h"
#include "protocol/ResourcePath.h"

#include <QRegularExpression>

#include <map>
#include <mutex>

namespace firebase {

namespace {

const char *const kDefaultAppName = "__FIRAPP_DEFAULT";

std::mutex appsMutex; // guards apps
std::map<std::string, App *> apps;

bool isUsableName(const std::string &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    const QString text = QString::fromStdString(name);
    return allowed.match(text).hasMatch() && lmcloud::ResourcePath::isValidSegment(text);
}

} // namespace

App *App::Create(const AppOptions &options)
{
    return Create(options, kDefaultAppName);
}

App *App::Create(const AppOptions &options, const char *name)
{
    const std::string appName = name ? name : kDefaultAppName;
    if (!isUsableName(appName))
        return nullptr;
    App *app = nullptr;
    {
        std::lock_guard lock(appsMutex);
        // Test and insertion share one lock, so of two threads creating "a" one gets the App and
        // the other null.
        if (apps.count(appName))
            return nullptr;
        app = new App;
        app->m_name = appName;
        apps[appName] = app;
    }
    // A back-end that fails to open still yields an App; the core's initError() tells why.
    app->m_core = internal::AppCore::create(app, options, appName);
    return app;
}

App *App::GetInstance()
{
    return GetInstance(kDefaultAppName);
}

App *App::GetInstance(const char *name)
{
    std::lock_guard lock(appsMutex);
    auto it = apps.find(name ? name : kDefaultAppName);
    return it == apps.end() ? nullptr : it->second;
}

App::~App()
{
    {
        std::lock_guard lock(appsMutex);
        apps.erase(m_name);
    }
    if (m_core)
        m_core->shutdown();
}

const char *App::name() const
{
    return m_name.c_str();
}

const AppOptions &App::options() const
{
    return m_core->options();
}

} // namespace firebase
