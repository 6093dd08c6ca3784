/*
 * Holds a document value as an immutable block shared by its copies, with null as the absence of a
 * block, and converts it to and from CBOR. Encoding streams the value tree into bytes and parses
 * them into a QCborValue; decoding rebuilds the tree and gives references the client core they
 * need. The nesting and size checks walk the tree without encoding it. fieldsProblem joins both
 * checks into one message, which is empty when the fields fit.
 */
#include "cloudclient/firebase/firestore/FieldValue.h"

#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"
#include "protocol/CborValues.h"
#include "protocol/DocumentLimits.h"

#include <QCborArray>
#include <QCborStreamWriter>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace firebase::internal {

using firestore::FieldValue;
using firestore::MapFieldValue;

struct ReferenceData
{
    std::shared_ptr<FirestoreCore> core;
    std::string path;
    // The core is left out of the comparison, so as values two references to the same path are
    // equal even across clients, unlike with DocumentReference's own operator==.
    bool operator==(const ReferenceData &other) const { return path == other.path; }
};
// Carries no data; it needs an operator== only because comparing two variants requires one for
// each alternative.
struct ServerTimestampMarker
{
    bool operator==(const ServerTimestampMarker &) const { return true; }
};

struct FieldValueData
{
    // The order of the alternatives is part of the contract: type() uses the variant's index to
    // look up the Type, so a new alternative needs its entry at the same position there.
    std::variant<std::monostate, bool, int64_t, double, firebase::Timestamp, std::string, std::vector<uint8_t>,
        ReferenceData, std::vector<FieldValue>, MapFieldValue, ServerTimestampMarker>
        value;

    static FieldValue make(FieldValueData data)
    {
        // The block is const from here on, which is what lets copies of a FieldValue share it
        // without locking or copying.
        return FieldValue(std::make_shared<const FieldValueData>(std::move(data)));
    }
    // The value's own data, read in place (the accessors copy what they give).
    static const FieldValueData *of(const FieldValue &value) { return value.m_data.get(); }
};

} // namespace firebase::internal

namespace firebase::firestore {

using firebase::internal::FieldValueData;

FieldValue::FieldValue() = default;

FieldValue::FieldValue(std::shared_ptr<const FieldValueData> data)
    : m_data(std::move(data))
{
}

FieldValue FieldValue::Null()
{
    return FieldValue();
}

FieldValue FieldValue::Boolean(bool value)
{
    // The static type of the argument selects the variant alternative, here and in the factories
    // below, so changing a parameter type would change what type() reports.
    return FieldValueData::make({ value });
}

FieldValue FieldValue::Integer(int64_t value)
{
    return FieldValueData::make({ value });
}

FieldValue FieldValue::Double(double value)
{
    return FieldValueData::make({ value });
}

FieldValue FieldValue::Timestamp(firebase::Timestamp value)
{
    return FieldValueData::make({ value });
}

FieldValue FieldValue::String(std::string value)
{
    return FieldValueData::make({ std::move(value) });
}

FieldValue FieldValue::Blob(const uint8_t *bytes, size_t size)
{
    // A null pointer gives an empty range whatever the size says: Blob(nullptr, 5) is an empty
    // blob, not a null value, and no arithmetic is done on the null pointer.
    return FieldValueData::make({ std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0)) });
}

FieldValue FieldValue::Reference(DocumentReference value)
{
    return FieldValueData::make({ firebase::internal::ReferenceData { value.core(), value.path() } });
}

FieldValue FieldValue::Array(std::vector<FieldValue> values)
{
    return FieldValueData::make({ std::move(values) });
}

FieldValue FieldValue::Map(MapFieldValue values)
{
    return FieldValueData::make({ std::move(values) });
}

FieldValue FieldValue::ServerTimestamp()
{
    return FieldValueData::make({ firebase::internal::ServerTimestampMarker {} });
}

FieldValue::Type FieldValue::type() const
{
    if (!m_data)
        return Type::kNull;
    // Indexed by the variant's position: std::string is alternative 5, and types[5] is kString.
    // Reordering one list without the other would mislabel values.
    static constexpr Type types[] = { Type::kNull, Type::kBoolean, Type::kInteger, Type::kDouble, Type::kTimestamp,
        Type::kString, Type::kBlob, Type::kReference, Type::kArray, Type::kMap, Type::kServerTimestamp };
    return types[m_data->value.index()];
}

namespace {

// Gives null both for a null value and for a value of another type, so the accessors below fall
// back to a default instead of converting or throwing. For example, integer_value() of Double(2.5)
// is 0, not 2.
template<typename T> const T *get(const std::shared_ptr<const FieldValueData> &data)
{
    return data ? std::get_if<T>(&data->value) : nullptr;
}

} // namespace

bool FieldValue::boolean_value() const
{
    const bool *v = get<bool>(m_data);
    return v && *v;
}

int64_t FieldValue::integer_value() const
{
    const int64_t *v = get<int64_t>(m_data);
    return v ? *v : 0;
}

double FieldValue::double_value() const
{
    const double *v = get<double>(m_data);
    return v ? *v : 0.0;
}

firebase::Timestamp FieldValue::timestamp_value() const
{
    const firebase::Timestamp *v = get<firebase::Timestamp>(m_data);
    return v ? *v : firebase::Timestamp();
}

std::string FieldValue::string_value() const
{
    const std::string *v = get<std::string>(m_data);
    return v ? *v : std::string();
}

const uint8_t *FieldValue::blob_value() const
{
    const std::vector<uint8_t> *v = get<std::vector<uint8_t>>(m_data);
    // The pointer leads into the shared block and is valid only while some copy of this value
    // lives. An empty blob may give null too, so type() is the way to tell a blob from another
    // value.
    return v ? v->data() : nullptr;
}

size_t FieldValue::blob_size() const
{
    const std::vector<uint8_t> *v = get<std::vector<uint8_t>>(m_data);
    return v ? v->size() : 0;
}

DocumentReference FieldValue::reference_value() const
{
    const firebase::internal::ReferenceData *v = get<firebase::internal::ReferenceData>(m_data);
    return v ? DocumentReference(v->core, v->path) : DocumentReference();
}

std::vector<FieldValue> FieldValue::array_value() const
{
    const std::vector<FieldValue> *v = get<std::vector<FieldValue>>(m_data);
    // Copies the vector, but each item in it is only another handle to its shared block, so nested
    // contents are not duplicated.
    return v ? *v : std::vector<FieldValue>();
}

MapFieldValue FieldValue::map_value() const
{
    const MapFieldValue *v = get<MapFieldValue>(m_data);
    return v ? *v : MapFieldValue();
}

bool operator==(const FieldValue &a, const FieldValue &b)
{
    // Identity settles it before the contents are looked at. This also makes a NaN equal to its
    // own copies, while two NaNs made separately differ.
    if (a.m_data == b.m_data)
        return true;
    // Numbers are not compared across types: Integer(1) and Double(1.0) are unequal.
    if (a.type() != b.type())
        return false;
    if (!a.m_data || !b.m_data)
        return true; // both null
    return a.m_data->value == b.m_data->value;
}

} // namespace firebase::firestore

namespace firebase::internal {

namespace {

// The value in CBOR straight into the writer: a document of many fields is encoded in one pass.
void writeFieldValue(QCborStreamWriter &writer, const FieldValue &value)
{
    switch (value.type()) {
    case FieldValue::Type::kNull:
        writer.append(nullptr);
        return;
    case FieldValue::Type::kBoolean:
        writer.append(value.boolean_value());
        return;
    case FieldValue::Type::kInteger:
        writer.append(qint64(value.integer_value()));
        return;
    case FieldValue::Type::kDouble:
        writer.append(value.double_value());
        return;
    case FieldValue::Type::kTimestamp:
        lmcloud::timestampValue(value.timestamp_value().seconds(), value.timestamp_value().nanoseconds())
            .toCbor(writer);
        return;
    case FieldValue::Type::kString:
        writer.append(QString::fromStdString(value.string_value()));
        return;
    case FieldValue::Type::kBlob:
        writer.append(QByteArray(reinterpret_cast<const char *>(value.blob_value()), qsizetype(value.blob_size())));
        return;
    case FieldValue::Type::kReference:
        lmcloud::referenceValue(QString::fromStdString(value.reference_value().path())).toCbor(writer);
        return;
    case FieldValue::Type::kArray: {
        const std::vector<FieldValue> items = value.array_value();
        // The length is announced up front, so exactly this many items must follow before
        // endArray. The recursive call therefore has to write one item for each value, whatever
        // its type.
        writer.startArray(quint64(items.size()));
        for (const FieldValue &item : items)
            writeFieldValue(writer, item);
        writer.endArray();
        return;
    }
    case FieldValue::Type::kMap: {
        const MapFieldValue map = value.map_value();
        // The count is in pairs: a map of two fields announces 2, then writes two keys and two
        // values.
        writer.startMap(quint64(map.size()));
        for (const auto &[key, item] : map) {
            writer.append(QString::fromStdString(key));
            writeFieldValue(writer, item);
        }
        writer.endMap();
        return;
    }
    case FieldValue::Type::kServerTimestamp:
        lmcloud::serverTimestampValue().toCbor(writer);
        return;
    }
    // Reached only for a type without a case above. Writing a null keeps the item count announced
    // by an enclosing array or map correct.
    writer.append(nullptr);
}

// The allowance is the number of array or map levels the value may still use; plain values use
// none. With 1 allowed, an array of numbers passes, but an array within a map does not, as the
// inner one meets an allowance of 0. An empty array or map still counts as a level.
bool holdsDeeperThan(const FieldValue &value, int allowed)
{
    if (value.type() != FieldValue::Type::kArray && value.type() != FieldValue::Type::kMap)
        return false;
    if (allowed <= 0)
        return true;
    if (value.type() == FieldValue::Type::kArray) {
        for (const FieldValue &item : value.array_value()) {
            if (holdsDeeperThan(item, allowed - 1))
                return true;
        }
        return false;
    }
    for (const auto &[key, item] : value.map_value()) {
        if (holdsDeeperThan(item, allowed - 1))
            return true;
    }
    return false;
}

} // namespace

QCborValue encodeFieldValue(const FieldValue &value)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writeFieldValue(writer, value);
    return QCborValue::fromCbor(bytes);
}

QCborMap encodeMap(const MapFieldValue &map)
{
    // Wrapping the fields in a map value makes the encoded result a CBOR map, so toMap() finds its
    // own type; no fields give an empty map.
    return encodeFieldValue(FieldValue::Map(map)).toMap();
}

// Here the keys are dotted paths, and each segment takes a level of its own. With a depth of 3,
// "a.b" uses two levels and leaves one: its value may be an array of numbers, but not an array of
// arrays. A key without dots leaves depth - 1, the same as in nestsDeeperThan.
bool updateNestsDeeperThan(const MapFieldValue &updates, int depth)
{
    for (const auto &[path, item] : updates) {
        const auto segments = qsizetype(std::count(path.begin(), path.end(), '.')) + 1;
        // The first test catches a path that is too long by itself, even when its value is a plain
        // one.
        if (segments > depth || holdsDeeperThan(item, int(depth - segments)))
            return true;
    }
    return false;
}

namespace {

// Charged for integers and doubles, and also for timestamps and the server timestamp marker.
constexpr qint64 kNumberBytes = 8;
// Charged for nulls and booleans.
constexpr qint64 kSmallValueBytes = 1;

qint64 textSize(const std::string &text)
{
    return qint64(text.size()) + 1; // held as UTF-8 already
}

// Declared ahead because maps and values measure each other recursively.
qint64 valueStorageSize(const FieldValue &value);

// Adds up names and values with no charge for the map itself: a field "name" holding "Ada" takes 5
// + 4 = 9 bytes, and an empty map takes 0.
qint64 mapStorageSize(const MapFieldValue &map)
{
    qint64 size = 0;
    for (const auto &[key, item] : map)
        size += textSize(key) + valueStorageSize(item);
    return size;
}

qint64 valueStorageSize(const FieldValue &value)
{
    const FieldValueData *data = FieldValueData::of(value);
    if (!data)
        return kSmallValueBytes;
    // Visiting the block in place avoids the vector, map and string copies the accessors would
    // make at each level. An alternative not named below falls to the last branch and counts as
    // one byte, so a new larger type needs a branch of its own.
    return std::visit(
        [](const auto &held) -> qint64 {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>)
                return textSize(held);
            else if constexpr (std::is_same_v<Held, std::vector<uint8_t>>)
                return qint64(held.size());
            else if constexpr (std::is_same_v<Held, ReferenceData>)
                return lmcloud::documentNameSize(QString::fromStdString(held.path));
            else if constexpr (std::is_same_v<Held, std::vector<FieldValue>>) {
                // Only the items count: three integers take 24 bytes, and an empty array takes 0.
                qint64 size = 0;
                for (const FieldValue &item : held)
                    size += valueStorageSize(item);
                return size;
            } else if constexpr (std::is_same_v<Held, MapFieldValue>)
                return mapStorageSize(held);
            else if constexpr (std::is_same_v<Held, int64_t> || std::is_same_v<Held, double>
                || std::is_same_v<Held, firebase::Timestamp> || std::is_same_v<Held, ServerTimestampMarker>)
                return kNumberBytes;
            else
                return kSmallValueBytes;
        },
        data->value);
}

} // namespace

qint64 storageSizeOf(const MapFieldValue &fields)
{
    return mapStorageSize(fields);
}

// Gives a message naming the document and the limit it breaks, or an empty string when neither is
// broken. The update flag decides whether dots in the keys are read as path separators when
// nesting is measured.
QString fieldsProblem(bool update, const std::string &path, const MapFieldValue &fields)
{
    const QString documentPath = QString::fromStdString(path);
    // Nesting is checked first because its walk stops at the limit, so the size walk that follows
    // only meets trees of bounded depth. Fields that break both limits are reported for their
    // nesting.
    if (update ? updateNestsDeeperThan(fields, lmcloud::kMaxNestingDepth)
               : nestsDeeperThan(fields, lmcloud::kMaxNestingDepth))
        return QStringLiteral("The document %1 nests its fields deeper than %2 levels.")
            .arg(documentPath)
            .arg(lmcloud::kMaxNestingDepth);
    // Whatever the write, the stored document holds at least what it sends.
    const qint64 size = lmcloud::documentOverheadSize(documentPath) + storageSizeOf(fields);
    // A document of exactly the limit passes.
    if (size > lmcloud::kMaxDocumentBytes)
        return QStringLiteral("The document %1 is %2 bytes, more than the %3 a document may take.")
            .arg(documentPath)
            .arg(size)
            .arg(lmcloud::kMaxDocumentBytes);
    return {};
}

// The given map is itself the first level, so its values get one less. With a depth of 1, a field
// holding a number passes and a field holding an empty array does not.
bool nestsDeeperThan(const MapFieldValue &map, int depth)
{
    for (const auto &[key, item] : map) {
        if (holdsDeeperThan(item, depth - 1))
            return true;
    }
    return false;
}

FieldValue decodeFieldValue(const QCborValue &value, const std::shared_ptr<FirestoreCore> &core)
{
    switch (lmcloud::valueKind(value)) {
    case lmcloud::ValueKind::Boolean:
        return FieldValue::Boolean(value.toBool());
    case lmcloud::ValueKind::Number:
        // Both CBOR integers and doubles arrive as one kind; testing isInteger() keeps the
        // distinction that type() and operator== depend on.
        return value.isInteger() ? FieldValue::Integer(value.toInteger()) : FieldValue::Double(value.toDouble());
    case lmcloud::ValueKind::Timestamp: {
        qint64 seconds = 0;
        qint32 nanoseconds = 0;
        lmcloud::readTimestamp(value, &seconds, &nanoseconds);
        return FieldValue::Timestamp(Timestamp(seconds, nanoseconds));
    }
    case lmcloud::ValueKind::String:
        return FieldValue::String(value.toString().toStdString());
    case lmcloud::ValueKind::Blob: {
        // The local array keeps the buffer alive until Blob has copied it.
        const QByteArray bytes = value.toByteArray();
        return FieldValue::Blob(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    case lmcloud::ValueKind::Reference:
        // The encoded form carries only the path, so a decoded reference belongs to the client
        // that decodes it, whichever client it was written from.
        return FieldValue::Reference(firestore::DocumentReference(core, value.taggedValue().toString().toStdString()));
    case lmcloud::ValueKind::Array: {
        std::vector<FieldValue> items;
        for (const QCborValue &item : value.toArray())
            items.push_back(decodeFieldValue(item, core));
        return FieldValue::Array(std::move(items));
    }
    case lmcloud::ValueKind::Map:
        return FieldValue::Map(decodeMap(value.toMap(), core));
    case lmcloud::ValueKind::ServerTimestamp: // not yet confirmed: reads as null
    case lmcloud::ValueKind::Null:
    case lmcloud::ValueKind::Other:
        break;
    }
    // Kinds without a value of their own become null instead of failing the rest of the document.
    // A server timestamp marker therefore does not survive encoding and decoding.
    return FieldValue::Null();
}

MapFieldValue decodeMap(const QCborMap &map, const std::shared_ptr<FirestoreCore> &core)
{
    MapFieldValue result;
    // If a key occurs twice, emplace keeps the first value. A key that is not text reads as an
    // empty name, since toString() gives an empty string for other types.
    for (auto it = map.begin(); it != map.end(); ++it)
        result.emplace(it.key().toString().toStdString(), decodeFieldValue(it.value(), core));
    return result;
}

} // namespace firebase::internal
