#include "cloudclient/FunctionsBaseUrl.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "backend/LocalBackend.h"

namespace lmcloud {

QString functionsBaseUrl(firebase::App *app)
{
    if (!app)
        return QString();
    const QString configured = app->options().backend_settings().value(QStringLiteral("functions_base_url")).toString();
    if (!configured.isEmpty())
        return configured;
    const std::shared_ptr<LocalBackend> &backend = app->core()->backend();
    return backend ? backend->functionsBaseUrl() : QString();
}

} // namespace lmcloud
