/*
 * Opens the App's callable-function client and makes references to single functions. GetInstance
 * hands AppCore::moduleOf a factory for the client; every reference shares the client's
 * FunctionsCore, so shutdownForApp closes them all at once.
 */
#include "cloudclient/firebase/functions/Functions.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/functions/FunctionsCore.h"

namespace firebase::functions {

Functions *Functions::GetInstance(App *app, InitResult *init_result_out)
{
    return internal::AppCore::moduleOf<Functions>(
        app, "functions", [](std::shared_ptr<internal::AppCore> core) { return new Functions(std::move(core)); },
        init_result_out);
}

Functions::Functions(std::shared_ptr<internal::AppCore> app)
    : m_core(std::make_shared<internal::FunctionsCore>(std::move(app)))
{
}

Functions::~Functions() = default;

App *Functions::app() const
{
    return m_core->app()->app();
}

HttpsCallableReference Functions::GetHttpsCallable(const char *name) const
{
    // Null becomes an empty name, since a std::string must not be built from null.
    return HttpsCallableReference(m_core, name ? name : "");
}

void Functions::shutdownForApp()
{
    m_core->close();
}

} // namespace firebase::functions
