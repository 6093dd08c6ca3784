#pragma once

#include <QJsonObject>

#include <string>

namespace firebase {

// The App's configuration, read from the desktop configuration JSON: "project_info"
// ("project_id", "storage_bucket"), the first "client" ("client_info" /
// "mobilesdk_app_id", "api_key"[0] / "current_key") and our "lmx_backend" member, which says where the
// back-end is: {"kind": "local", "root": "", "functions_base_url": "", "argon2_ops_limit": n,
// "argon2_mem_limit": bytes, ...}. An empty root means AppDataLocation/cloud_local.
class AppOptions
{
public:
    AppOptions() = default;

    // Fills `options` (or a new object the caller then owns) from the JSON text. Null when the text is
    // not a JSON object; missing members stay empty, and an App created from such options fails its
    // modules' initialisation with a message that says what is missing.
    static AppOptions *LoadFromJsonConfig(const char *config, AppOptions *options = nullptr);

    const char *project_id() const { return m_projectId.c_str(); }
    const char *app_id() const { return m_appId.c_str(); }
    const char *api_key() const { return m_apiKey.c_str(); }
    const char *storage_bucket() const { return m_storageBucket.c_str(); }

    // The "lmx_backend" member as it stands in the configuration.
    const QJsonObject &backend_settings() const { return m_backend; }

private:
    std::string m_projectId;
    std::string m_appId;
    std::string m_apiKey;
    std::string m_storageBucket;
    QJsonObject m_backend;
};

} // namespace firebase
