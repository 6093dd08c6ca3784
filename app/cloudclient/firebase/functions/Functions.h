#pragma once

#include "cloudclient/firebase/InitResult.h"
#include "cloudclient/firebase/functions/FunctionsError.h"
#include "cloudclient/firebase/functions/HttpsCallableReference.h"

#include <memory>

namespace firebase {

class App;

namespace internal {
class AppCore;
class FunctionsCore;
} // namespace internal

namespace functions {

// The App's callable functions. Calls carry the signed-in user's ID token; data and results travel
// as JSON. Completions run on the App's executor thread.
class Functions
{
public:
    // Null, with kInitResultFailedMissingDependency, when the App's back-end could not be opened.
    static Functions *GetInstance(App *app, InitResult *init_result_out = nullptr);

    ~Functions();
    Functions(const Functions &) = delete;
    Functions &operator=(const Functions &) = delete;

    App *app() const;
    HttpsCallableReference GetHttpsCallable(const char *name) const;

    // Called by the App when it goes: later calls fail with kErrorFailedPrecondition.
    void shutdownForApp();

private:
    explicit Functions(std::shared_ptr<internal::AppCore> app);
    std::shared_ptr<internal::FunctionsCore> m_core;
};

} // namespace functions
} // namespace firebase
