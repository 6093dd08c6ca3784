/*
 * Wraps one Variant, moved in at construction and read back by const reference.
 */
#pragma once

#include "cloudclient/firebase/Variant.h"

namespace firebase::functions {

// What a callable function returned.
class HttpsCallableResult
{
public:
    HttpsCallableResult() = default;
    explicit HttpsCallableResult(Variant data)
        : m_data(std::move(data))
    {
    }

    // The reference dangles once this result is destroyed; copy the Variant to keep it.
    const Variant &data() const { return m_data; }

private:
    Variant m_data;
};

} // namespace firebase::functions
