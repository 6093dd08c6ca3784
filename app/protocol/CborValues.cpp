/*
 * Builds, recognises, orders and rewrites document values held as CBOR. valueKind is the base: it
 * gives a value its kind by tag or type, and compareValues, readTimestamp and
 * resolveServerTimestamps branch on that. Comparing and resolving recurse through arrays and maps,
 * so their stack use grows with the nesting. The functions share no state and leave the values
 * passed to them unchanged.
 */
#include "protocol/CborValues.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lmcloud {

// Only the tag number is looked at, so a timestamp tag around a malformed payload is still a
// Timestamp; readTimestamp checks the payload. Unknown tags and undefined become Other.
ValueKind valueKind(const QCborValue &value)
{
    if (value.isTag()) {
        const QCborTag tag = value.tag();
        if (tag == kTimestampTag)
            return ValueKind::Timestamp;
        if (tag == kReferenceTag)
            return ValueKind::Reference;
        if (tag == kServerTimestampTag)
            return ValueKind::ServerTimestamp;
        return ValueKind::Other;
    }
    if (value.isNull())
        return ValueKind::Null;
    if (value.isBool())
        return ValueKind::Boolean;
    if (value.isInteger() || value.isDouble())
        return ValueKind::Number;
    if (value.isString())
        return ValueKind::String;
    if (value.isByteArray())
        return ValueKind::Blob;
    if (value.isArray())
        return ValueKind::Array;
    if (value.isMap())
        return ValueKind::Map;
    return ValueKind::Other;
}

QCborValue timestampValue(qint64 seconds, qint32 nanoseconds)
{
    return QCborValue(kTimestampTag, QCborArray { seconds, nanoseconds });
}

QCborValue timestampFromMicroseconds(qint64 microseconds)
{
    qint64 seconds = microseconds / 1000000;
    qint64 rest = microseconds % 1000000;
    // Division rounds toward zero, so times before 1970 borrow a second to keep the nanoseconds
    // from going negative: -1 gives seconds 0 and rest -1, then -1 and 999999, stored as [-1,
    // 999999000].
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    return timestampValue(seconds, qint32(rest * 1000));
}

// On false the outputs keep what the caller put in them; compareValues relies on this, so a
// malformed timestamp sorts as its initial zeros.
bool readTimestamp(const QCborValue &value, qint64 *seconds, qint32 *nanoseconds)
{
    if (valueKind(value) != ValueKind::Timestamp)
        return false;
    const QCborArray parts = value.taggedValue().toArray();
    if (parts.size() != 2 || !parts.at(0).isInteger() || !parts.at(1).isInteger())
        return false;
    *seconds = parts.at(0).toInteger();
    *nanoseconds = qint32(parts.at(1).toInteger());
    return true;
}

QCborValue referenceValue(const QString &path)
{
    return QCborValue(kReferenceTag, path);
}

QCborValue serverTimestampValue()
{
    return QCborValue(kServerTimestampTag, QCborValue(nullptr));
}

namespace {

template<typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const QCborValue &a, const QCborValue &b)
{
    // Two integers are compared exactly; as doubles, 9007199254740992 and 9007199254740993 would
    // come out equal.
    if (a.isInteger() && b.isInteger())
        return threeWay(a.toInteger(), b.toInteger());
    const double x = a.toDouble();
    const double y = b.toDouble();
    // NaN sorts below every other number and equals itself.
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y) ? 0 : (std::isnan(x) ? -1 : 1);
    if (x != y)
        return x < y ? -1 : 1;
    // Equal as doubles: an integer beyond 2^53 may still differ from the double it rounds to.
    if (a.isInteger() != b.isInteger()) {
        const qint64 i = a.isInteger() ? a.toInteger() : b.toInteger();
        const double d = a.isInteger() ? y : x;
        // Every qint64 is below 2^63, and casting a double this large would overflow. The largest
        // integers get here because they round up to 2^63.
        if (d >= 9.2233720368547758e18)
            return a.isInteger() ? -1 : 1;
        // The double equals a rounded integer, so it has no fraction and the cast is exact. For
        // integer 9007199254740993 against double 9007199254740992.0, i is one above t and c is 1;
        // the sign flips when the integer is b.
        const qint64 t = qint64(d);
        const int c = threeWay(i, t);
        return a.isInteger() ? c : -c;
    }
    return 0;
}

// The map's entries by their keys' UTF-8 bytes, the order keys compare in.
QList<std::pair<QByteArray, QCborValue>> sortedEntries(const QCborMap &map)
{
    QList<std::pair<QByteArray, QCborValue>> entries;
    entries.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        entries.append({ it.key().toString().toUtf8(), it.value() });
    std::sort(entries.begin(), entries.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    return entries;
}

} // namespace

int compareValues(const QCborValue &a, const QCborValue &b)
{
    const ValueKind ka = valueKind(a);
    const ValueKind kb = valueKind(b);
    // Kinds rank by their place in the ValueKind enum, so reordering the enum changes the sort
    // order.
    if (ka != kb)
        return threeWay(int(ka), int(kb));
    switch (ka) {
    case ValueKind::Null:
    case ValueKind::ServerTimestamp:
    case ValueKind::Other:
        return 0;
    case ValueKind::Boolean:
        return threeWay(int(a.toBool()), int(b.toBool()));
    case ValueKind::Number:
        return compareNumbers(a, b);
    case ValueKind::Timestamp: {
        qint64 sa = 0, sb = 0;
        qint32 na = 0, nb = 0;
        readTimestamp(a, &sa, &na);
        readTimestamp(b, &sb, &nb);
        return sa != sb ? threeWay(sa, sb) : threeWay(na, nb);
    }
    case ValueKind::String:
        // UTF-8 bytes sort by code point. QString's own order goes by UTF-16 units and would put
        // U+1F600, which starts with the surrogate D83D, before U+FFFD.
        return threeWay(a.toString().toUtf8(), b.toString().toUtf8());
    case ValueKind::Blob:
        return threeWay(a.toByteArray(), b.toByteArray());
    case ValueKind::Reference:
        return threeWay(a.taggedValue().toString().toUtf8(), b.taggedValue().toString().toUtf8());
    case ValueKind::Array: {
        const QCborArray x = a.toArray();
        const QCborArray y = b.toArray();
        // The first unequal item decides, and a prefix sorts first: [1, 9] comes before [2], and
        // [1] before [1, 0].
        for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
            if (const int c = compareValues(x.at(i), y.at(i)))
                return c;
        }
        return threeWay(x.size(), y.size());
    }
    case ValueKind::Map: {
        const QList<std::pair<QByteArray, QCborValue>> x = sortedEntries(a.toMap());
        const QList<std::pair<QByteArray, QCborValue>> y = sortedEntries(b.toMap());
        for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
            // A differing key decides before the values at that position are looked at: {a: 1, b:
            // 9} sorts before {a: 1, c: 0}.
            if (x.at(i).first != y.at(i).first)
                return threeWay(x.at(i).first, y.at(i).first);
            if (const int c = compareValues(x.at(i).second, y.at(i).second))
                return c;
        }
        return threeWay(x.size(), y.size());
    }
    }
    return 0;
}

// A key that itself contains a dot cannot be reached. A null at the end of the path is returned as
// a value, unlike a missing field. split yields at least one part, so the loop returns before it
// runs out.
std::optional<QCborValue> fieldAt(const QCborMap &data, const QString &fieldPath)
{
    const QStringList parts = fieldPath.split(QLatin1Char('.'));
    QCborMap current = data;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!current.contains(parts.at(i)))
            return std::nullopt;
        const QCborValue value = current.value(parts.at(i));
        if (i + 1 == parts.size())
            return value;
        if (!value.isMap())
            return std::nullopt;
        current = value.toMap();
    }
    return std::nullopt;
}

QCborMap mapOfDistinctKeys(const QList<std::pair<QCborValue, QCborValue>> &entries)
{
    // Decoding appends what it reads: the encoded form turns into the map without a lookup per key.
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    // The header states the count up front, so exactly that many pairs must follow. Repeated keys
    // are not filtered out here.
    writer.startMap(quint64(entries.size()));
    for (const auto &[key, value] : entries) {
        key.toCbor(writer);
        value.toCbor(writer);
    }
    writer.endMap();
    return QCborValue::fromCbor(bytes).toMap();
}

// The replacement goes in as it is; markers inside it are not looked for.
QCborValue resolveServerTimestamps(const QCborValue &value, const QCborValue &replacement)
{
    if (valueKind(value) == ValueKind::ServerTimestamp)
        return replacement;
    if (value.isMap()) {
        // Values are replaced in place: the keys stay where they are, so nothing is looked up.
        QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QCborValue item = it.value();
            if (item.isMap() || item.isArray() || valueKind(item) == ValueKind::ServerTimestamp)
                it.value() = resolveServerTimestamps(item, replacement);
        }
        return map;
    }
    if (value.isArray()) {
        QCborArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = resolveServerTimestamps(array.at(i), replacement);
        return array;
    }
    return value;
}

} // namespace lmcloud
