#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/Variant.h"
#include "cloudclient/firebase/functions/HttpsCallableResult.h"

#include <memory>
#include <string>

namespace firebase {

namespace internal {
class FunctionsCore;
}

namespace functions {

// One callable function of the App's back-end. A default-constructed reference is not valid and its
// calls return invalid futures.
class HttpsCallableReference
{
public:
    HttpsCallableReference() = default;

    bool is_valid() const { return m_core != nullptr; }

    // Calls the function with the data (null without it). The future completes on the App's
    // executor, never inside this call, with the function's result or its error code and message.
    Future<HttpsCallableResult> Call() const;
    Future<HttpsCallableResult> Call(const Variant &data) const;

private:
    friend class Functions;
    HttpsCallableReference(std::shared_ptr<internal::FunctionsCore> core, std::string name);

    std::shared_ptr<internal::FunctionsCore> m_core;
    std::string m_name;
};

} // namespace functions
} // namespace firebase
