/*
 * Passes a named call on to the FunctionsCore it shares with the client that made it; a reference
 * without a core returns an invalid future instead.
 */
#include "cloudclient/firebase/functions/HttpsCallableReference.h"

#include "cloudclient/firebase/functions/FunctionsCore.h"

namespace firebase::functions {

HttpsCallableReference::HttpsCallableReference(std::shared_ptr<internal::FunctionsCore> core, std::string name)
    : m_core(std::move(core))
    , m_name(std::move(name))
{
}

Future<HttpsCallableResult> HttpsCallableReference::Call() const
{
    return Call(Variant::Null());
}

Future<HttpsCallableResult> HttpsCallableReference::Call(const Variant &data) const
{
    if (!m_core)
        return Future<HttpsCallableResult>();
    return m_core->call(m_name, data);
}

} // namespace firebase::functions
