#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/Variant.h"
#include "cloudclient/firebase/functions/HttpsCallableResult.h"

#include <atomic>
#include <memory>
#include <string>

namespace firebase::internal {

class AppCore;

// Sends calls over the App's link and completes their futures on the executor. Thread-safe.
class FunctionsCore
{
public:
    explicit FunctionsCore(std::shared_ptr<AppCore> app);

    const std::shared_ptr<AppCore> &app() const { return m_app; }
    Future<functions::HttpsCallableResult> call(const std::string &name, const Variant &data);
    void close() { m_closed = true; }

private:
    std::shared_ptr<AppCore> m_app;
    std::atomic<bool> m_closed { false };
};

} // namespace firebase::internal
