#pragma once

#include <QJsonObject>

#include <string>

namespace firebase {

// The App's configuration, read from the desktop configuration JSON (the application carries it as
// ":/firebase/google-services-desktop.json"): "project_info" ("project_id", "storage_bucket"), the first
// "client" ("client_info" / "mobilesdk_app_id", "api_key"[0] / "current_key") and our "lmx_backend"
// member, which says where the back-end is and how it works:
//   "kind": "local" (the embedded back-end), "root": its folder (empty: AppDataLocation/cloud_local),
//   or "server" (a lumora-server), "address": "https://host:port", "fingerprint": the SHA-256
//   fingerprint of its certificate as the user confirmed it, "trust_folder": where confirmed
//   fingerprints are kept (empty: AppDataLocation/server_trust); the environment variables LUMORA_SERVER
//   (an address: the server, whatever the kind) and LUMORA_SERVER_FINGERPRINT stand above these,
//   "functions_base_url": where plain HTTP reaches the callable functions (empty: the embedded
//   back-end's loopback listener), "argon2_ops_limit" / "argon2_mem_limit": the password hashing cost,
//   "signup_word", "signup_zone", "signup_zone_offset_hours": the sign-up client token's word (eight
//   upper-case letters), the zone of its date and the fixed offset used where the zone is unknown.
// None of these is secret. Values the back-end cannot use fail the App's module initialisers.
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
