/*
 * Converts values to JSON and back, calling itself for the items of vectors and maps. The way out
 * can fail, and a failure deep inside makes the whole conversion return nothing. The way back
 * accepts whatever JSON value it gets. The round trip may change a type, as a double with a whole
 * value returns as an integer.
 */
#include "cloudclient/firebase/VariantJson.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace firebase::internal {

std::optional<QJsonValue> variantToJson(const Variant &value)
{
    switch (value.type()) {
    case Variant::kTypeNull:
        return QJsonValue(QJsonValue::Null);
    case Variant::kTypeInt64:
        return QJsonValue(qint64(value.int64_value()));
    case Variant::kTypeDouble:
        return std::isfinite(value.double_value()) ? QJsonValue(value.double_value()) : QJsonValue(QJsonValue::Null);
    case Variant::kTypeBool:
        return QJsonValue(value.bool_value());
    case Variant::kTypeString:
        return QJsonValue(QString::fromUtf8(value.string_value()));
    case Variant::kTypeVector: {
        QJsonArray array;
        for (const Variant &item : value.vector()) {
            const std::optional<QJsonValue> json = variantToJson(item);
            // An item without a JSON form fails the whole array; skipping it would shift the
            // positions of those after it.
            if (!json)
                return std::nullopt;
            array.append(*json);
        }
        return QJsonValue(array);
    }
    case Variant::kTypeMap: {
        QJsonObject object;
        for (const auto &[key, item] : value.map()) {
            const std::optional<QJsonValue> json = variantToJson(item);
            if (!key.is_string() || !json)
                return std::nullopt;
            object.insert(QString::fromUtf8(key.string_value()), *json);
        }
        return QJsonValue(object);
    }
    }
    return std::nullopt;
}

Variant variantFromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return Variant(value.toBool());
    case QJsonValue::Double: {
        // QJsonValue reports integers and fractions alike as Double; the CBOR form tells them
        // apart. So 3.0 becomes int64 3 and 2.5 stays a double.
        const QCborValue number = QCborValue::fromJsonValue(value);
        if (number.isInteger())
            return Variant(int64_t(number.toInteger()));
        return Variant(value.toDouble());
    }
    case QJsonValue::String:
        return Variant(value.toString().toStdString());
    case QJsonValue::Array: {
        std::vector<Variant> items;
        for (const QJsonValue &item : value.toArray())
            items.push_back(variantFromJson(item));
        return Variant(std::move(items));
    }
    case QJsonValue::Object: {
        std::map<Variant, Variant> entries;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            entries.emplace(Variant(it.key().toStdString()), variantFromJson(it.value()));
        return Variant(std::move(entries));
    }
    // Null and undefined values both end up as a null Variant.
    default:
        return Variant();
    }
}

} // namespace firebase::internal
