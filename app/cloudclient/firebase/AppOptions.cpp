/*
 * Fills AppOptions from a JSON configuration text, taking the project's values, those of the first
 * client entry and the back-end settings that AppCore reads later. Only text that is no JSON
 * object is refused; a missing field simply becomes empty, so "{}" loads here and AppCore::open()
 * then reports the missing project id.
 */
#include "cloudclient/firebase/AppOptions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace firebase {

AppOptions *AppOptions::LoadFromJsonConfig(const char *config, AppOptions *options)
{
    if (!config)
        return nullptr;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(config), &error);
    // Checked before the target is touched, so a failed load leaves the caller's options as they
    // were.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QJsonObject root = document.object();
    const QJsonObject project = root.value(QStringLiteral("project_info")).toObject();
    const QJsonObject client = root.value(QStringLiteral("client")).toArray().at(0).toObject();
    // Without options from the caller, a new object is returned, which the caller must delete.
    AppOptions *target = options ? options : new AppOptions;
    target->m_projectId = project.value(QStringLiteral("project_id")).toString().toStdString();
    target->m_storageBucket = project.value(QStringLiteral("storage_bucket")).toString().toStdString();
    target->m_appId = client.value(QStringLiteral("client_info"))
                          .toObject()
                          .value(QStringLiteral("mobilesdk_app_id"))
                          .toString()
                          .toStdString();
    target->m_apiKey = client.value(QStringLiteral("api_key"))
                           .toArray()
                           .at(0)
                           .toObject()
                           .value(QStringLiteral("current_key"))
                           .toString()
                           .toStdString();
    target->m_backend = root.value(QStringLiteral("lmx_backend")).toObject();
    return target;
}

} // namespace firebase
