/*
 * Classifies, builds, compares and rewrites the CBOR values that documents consist of. Timestamps,
 * references and server-timestamp placeholders are tags around plain content, and valueKind()
 * tells them apart by tag number. compareValues() gives a total order for sorting: the kind
 * decides first, by its enumerator's number, so reordering ValueKind changes how mixed types sort.
 * fieldAt() and resolveServerTimestamps() walk nested values, one to read a dotted path and the
 * other to replace placeholders.
 */
#include "cloud/client/transport/CborValues.h"

#include <QCborArray>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lmcloud {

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
    // Integers and doubles share a kind so that 1, 1.5 and 2 sort by value and not by type.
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
    // Division truncates toward zero, so times before the epoch are corrected to keep the
    // nanoseconds non-negative: -1500000 gives -1 and -500000, which becomes -2 seconds and 500000
    // microseconds, stored as 500000000 nanoseconds.
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    return timestampValue(seconds, qint32(rest * 1000));
}

// On false the outputs keep their old values. compareValues() ignores the result and presets them
// to zero, so a malformed timestamp sorts like the epoch.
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
    // The tag alone carries the meaning; the null inside is filler, since a tag has to wrap
    // something.
    return QCborValue(kServerTimestampTag, QCborValue(nullptr));
}

namespace {

template<typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const QCborValue &a, const QCborValue &b)
{
    // Two integers are compared without going through double, where 2^53 and 2^53 + 1 would look
    // equal.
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
        // This bound is 2^63, one more than the largest qint64, and casting such a double would be
        // undefined. The largest qint64 rounds up to it, so the integer side is the smaller one.
        if (d >= 9.2233720368547758e18)
            return a.isInteger() ? -1 : 1;
        // The double is a whole number here, because an integer rounded to it, so the cast is
        // exact. Integer 9007199254740993 against double 9007199254740992.0 gives c = 1: the
        // integer sorts higher, and the sign flips when the integer is b.
        const qint64 t = qint64(d);
        const int c = threeWay(i, t);
        return a.isInteger() ? c : -c;
    }
    return 0;
}

QStringList sortedKeys(const QCborMap &map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.append(it.key().toString());
    // UTF-8 byte order follows code points, while QString's own order compares UTF-16 units and
    // would put characters beyond U+FFFF before U+FFFD. compareValues() orders strings the same
    // way.
    std::sort(keys.begin(), keys.end(), [](const QString &x, const QString &y) { return x.toUtf8() < y.toUtf8(); });
    return keys;
}

} // namespace

int compareValues(const QCborValue &a, const QCborValue &b)
{
    const ValueKind ka = valueKind(a);
    const ValueKind kb = valueKind(b);
    if (ka != kb)
        return threeWay(int(ka), int(kb));
    switch (ka) {
    case ValueKind::Null:
    case ValueKind::ServerTimestamp:
    case ValueKind::Other:
        // Two values of one of these kinds count as equal, whatever an Other value contains.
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
        return threeWay(a.toString().toUtf8(), b.toString().toUtf8());
    case ValueKind::Blob:
        return threeWay(a.toByteArray(), b.toByteArray());
    case ValueKind::Reference:
        return threeWay(a.taggedValue().toString().toUtf8(), b.taggedValue().toString().toUtf8());
    case ValueKind::Array: {
        const QCborArray x = a.toArray();
        const QCborArray y = b.toArray();
        // The first differing element decides and length breaks a tie: [1, 3] sorts after [1, 2,
        // 9], and [1, 2] before [1, 2, 0].
        for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
            if (const int c = compareValues(x.at(i), y.at(i)))
                return c;
        }
        return threeWay(x.size(), y.size());
    }
    case ValueKind::Map: {
        const QCborMap x = a.toMap();
        const QCborMap y = b.toMap();
        const QStringList kx = sortedKeys(x);
        const QStringList ky = sortedKeys(y);
        // Maps compare as sorted lists of pairs, key before value, with size last: {a: 2} sorts
        // after {a: 1, b: 0} because the value of a already decides.
        for (qsizetype i = 0; i < std::min(kx.size(), ky.size()); ++i) {
            if (kx.at(i) != ky.at(i))
                return threeWay(kx.at(i).toUtf8(), ky.at(i).toUtf8());
            if (const int c = compareValues(x.value(kx.at(i)), y.value(ky.at(i))))
                return c;
        }
        return threeWay(kx.size(), ky.size());
    }
    }
    return 0;
}

std::optional<QCborValue> fieldAt(const QCborMap &data, const QString &fieldPath)
{
    const QStringList parts = fieldPath.split(QLatin1Char('.'));
    QCborMap current = data;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Testing for the key first keeps a missing field (nullopt) apart from a field that holds
        // null. With path "a.b", {a: {b: 1}} yields 1 and {a: 5} yields nullopt.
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

// Rebuilds maps and arrays at every depth and leaves the input as it was. The replacement goes in
// unscanned, so a placeholder inside it would stay.
QCborValue resolveServerTimestamps(const QCborValue &value, const QCborValue &replacement)
{
    if (valueKind(value) == ValueKind::ServerTimestamp)
        return replacement;
    if (value.isMap()) {
        const QCborMap source = value.toMap();
        QCborMap map;
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), resolveServerTimestamps(it.value(), replacement));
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
