#pragma once

#include <QString>

namespace firebase {
class App;
}

namespace lmcloud {

// Where plain HTTP callers (the activity log) reach the App's callable functions: POST
// functionsBaseUrl + "/" + name. The configuration's "functions_base_url" when it names one; else the
// server the App reaches ("https://host:port"); else the loopback listener of the App's embedded
// back-end, started on first use. Empty without an App or when nothing can listen.
QString functionsBaseUrl(firebase::App *app);

// The SHA-256 fingerprint confirmed for the server the App reaches (ServerTrust's form), which a
// certificate the system does not trust must have for a call to go to that server; empty when the App
// is on the embedded back-end or nothing was confirmed.
QString functionsServerFingerprint(firebase::App *app);

} // namespace lmcloud
