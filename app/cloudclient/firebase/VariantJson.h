#pragma once

#include "cloudclient/firebase/Variant.h"

#include <QJsonValue>

#include <optional>

namespace firebase::internal {

// Callable data travels as JSON, as on a wire: integers stay integers (Qt keeps 64 bits), doubles
// with an integral value come back as integers, non-finite doubles become null. Map keys must be
// strings: a map with another key has no JSON form (nothing).
std::optional<QJsonValue> variantToJson(const Variant &value);
Variant variantFromJson(const QJsonValue &value);

} // namespace firebase::internal
