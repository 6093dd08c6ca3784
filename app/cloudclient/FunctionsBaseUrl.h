#pragma once

#include <QString>

namespace firebase {
class App;
}

namespace lmcloud {

// Where plain HTTP callers (the activity log) reach the App's callable functions: POST
// functionsBaseUrl + "/" + name. The configuration's "functions_base_url" when it names one; else
// the loopback listener of the App's embedded back-end, started on first use. Empty without an App
// or when nothing can listen.
QString functionsBaseUrl(firebase::App *app);

} // namespace lmcloud
