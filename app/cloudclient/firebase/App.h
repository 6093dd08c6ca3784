#pragma once

#include "cloudclient/firebase/AppOptions.h"

#include <memory>
#include <string>

namespace firebase {

namespace internal {
class AppCore;
}

// One configured client: its own executor thread, its link to the back-end and its modules
// (Auth, Firestore, ...). Apps are named; the default App is the one created without a name.
// Destroying an App removes its listeners, joins its threads and fails its pending futures with 9.
class App
{
public:
    static App *Create(const AppOptions &options);
    // Null when an App of that name exists or the name is not made of letters, digits, "_", "-" and "."
    // (it names the App's kept sign-in file).
    static App *Create(const AppOptions &options, const char *name);
    static App *GetInstance();
    static App *GetInstance(const char *name);

    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    const char *name() const;
    const AppOptions &options() const;

    // The client's machinery, for the modules and the test hooks.
    const std::shared_ptr<internal::AppCore> &core() const { return m_core; }

private:
    App() = default;
    std::string m_name;
    std::shared_ptr<internal::AppCore> m_core;
};

} // namespace firebase
