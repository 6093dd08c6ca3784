/*
 * Runs the initialisers on the calling thread, stopping at the first that is null or fails, then
 * hands the outcome to the App's core to complete the future kept in m_last.
 */
#include "cloudclient/firebase/ModuleInitializer.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"

namespace firebase {

Future<void> ModuleInitializer::Initialize(App *app, void *context, InitializerFn init_fn)
{
    return Initialize(app, context, &init_fn, 1);
}

Future<void> ModuleInitializer::Initialize(App *app, void *context, const InitializerFn *init_fns, size_t num_init_fns)
{
    internal::Promise<void> promise;
    m_last = promise.future();
    if (!app) {
        // Without an app there is no core to complete through, so this future has already failed
        // on return.
        promise.fail(kInitResultFailedMissingDependency, "No app to initialise.");
        return m_last;
    }
    bool ok = true;
    // An empty list leaves ok true and succeeds.
    for (size_t i = 0; i < num_init_fns && ok; ++i)
        ok = init_fns[i] && init_fns[i](app, context) == kInitResultSuccess;
    const std::shared_ptr<internal::AppCore> &core = app->core();
    if (ok) {
        core->succeedLater(promise);
    } else {
        std::string message = core->initMessage();
        if (message.empty())
            message = "A module could not be initialised.";
        core->failLater(promise, kInitResultFailedMissingDependency, message);
    }
    return m_last;
}

} // namespace firebase
