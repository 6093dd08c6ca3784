/*
 * Finds the functions' base URL: a non-empty "functions_base_url" setting wins over the local
 * back-end's own URL, and the result is empty without an App or without either source.
 */
#include "cloud/client/FunctionsBaseUrl.h"

#include "cloud/client/firebase/App.h"
#include "cloud/client/firebase/AppCore.h"
#include "cloud/client/local/LocalBackend.h"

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
