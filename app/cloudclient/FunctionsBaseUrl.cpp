/*
 * Works out where plain HTTP calls to an App's functions go and which certificate fingerprint
 * applies. Both functions ask the core for its remote transport, and a null one means that the App
 * has no remote server.
 */
#include "cloudclient/FunctionsBaseUrl.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "backend/LocalBackend.h"
#include "cloudclient/transport/RemoteTransport.h"
#include "cloudclient/transport/ServerTrust.h"

namespace lmcloud {

QString functionsBaseUrl(firebase::App *app)
{
    if (!app)
        return QString();
    const QString configured = app->options().backend_settings().value(QStringLiteral("functions_base_url")).toString();
    // A configured address is returned as written and wins even when a remote transport exists.
    if (!configured.isEmpty())
        return configured;
    if (const std::shared_ptr<RemoteTransport> remote = app->core()->remoteTransport())
        return QStringLiteral("https://") + remote->standing().server;
    const std::shared_ptr<LocalBackend> &backend = app->core()->backend();
    return backend ? backend->functionsBaseUrl() : QString();
}

QString functionsServerFingerprint(firebase::App *app)
{
    const std::shared_ptr<RemoteTransport> remote = app ? app->core()->remoteTransport() : nullptr;
    if (!remote)
        return QString();
    // The lookup uses the same server string that functionsBaseUrl() puts after the scheme.
    return ServerTrust(app->core()->trustFolder()).keptFingerprint(remote->standing().server);
}

} // namespace lmcloud
