#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/InitResult.h"

#include <cstddef>

namespace firebase {

class App;

// Runs module initialisers for an App, in order, and reports the outcome through a future that
// completes on the App's executor: error 0, or kInitResultFailedMissingDependency with a message
// (the App's configuration or back-end problem when there is one).
class ModuleInitializer
{
public:
    typedef InitResult (*InitializerFn)(App *app, void *context);

    ModuleInitializer() = default;

    Future<void> Initialize(App *app, void *context, InitializerFn init_fn);
    Future<void> Initialize(App *app, void *context, const InitializerFn *init_fns, size_t num_init_fns);
    Future<void> InitializeLastResult() { return m_last; }

private:
    Future<void> m_last;
};

} // namespace firebase
