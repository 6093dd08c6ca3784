/*
 * Holds one value of a document field as a kind plus its data, kept behind a shared pointer to
 * const. The static factories build values, type() and the is_ tests tell the kind, and the
 * accessors read the data. Arrays and maps hold further FieldValues, so a value can be a whole
 * tree. Test the kind before reading: an empty result from string_value() may be an empty string
 * or a value of another kind.
 */
#pragma once

#include "cloudclient/firebase/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace firebase::internal {
struct FieldValueData;
}

namespace firebase::firestore {

// Only declared here, so code that calls Reference() or reference_value() must include the full
// definition of DocumentReference itself.
class DocumentReference;
// Declared ahead of the class so that MapFieldValue can be named in its signatures.
class FieldValue;

using MapFieldValue = std::unordered_map<std::string, FieldValue>;

// One value of a document field. Immutable; copies share their data. An accessor of another kind
// than the value's returns that kind's empty value.
class FieldValue
{
public:
    enum class Type {
        kNull,
        kBoolean,
        kInteger,
        kDouble,
        kTimestamp,
        kString,
        kBlob,
        kReference,
        kArray,
        kMap,
        // Has no is_ test below; compare type() to find it.
        kServerTimestamp
    };

    FieldValue(); // null

    static FieldValue Null();
    static FieldValue Boolean(bool value);
    static FieldValue Integer(int64_t value);
    static FieldValue Double(double value);
    static FieldValue Timestamp(firebase::Timestamp value);
    static FieldValue String(std::string value);
    static FieldValue Blob(const uint8_t *bytes, size_t size);
    static FieldValue Reference(DocumentReference value);
    static FieldValue Array(std::vector<FieldValue> values);
    static FieldValue Map(MapFieldValue values);
    // Written as the back-end's commit time; reads as null until the back-end has confirmed it.
    static FieldValue ServerTimestamp();

    Type type() const;
    bool is_null() const { return type() == Type::kNull; }
    bool is_boolean() const { return type() == Type::kBoolean; }
    bool is_integer() const { return type() == Type::kInteger; }
    bool is_double() const { return type() == Type::kDouble; }
    bool is_timestamp() const { return type() == Type::kTimestamp; }
    bool is_string() const { return type() == Type::kString; }
    bool is_blob() const { return type() == Type::kBlob; }
    bool is_reference() const { return type() == Type::kReference; }
    bool is_array() const { return type() == Type::kArray; }
    bool is_map() const { return type() == Type::kMap; }

    bool boolean_value() const;
    int64_t integer_value() const;
    double double_value() const;
    firebase::Timestamp timestamp_value() const;
    std::string string_value() const;
    const uint8_t *blob_value() const;
    size_t blob_size() const;
    DocumentReference reference_value() const;
    std::vector<FieldValue> array_value() const;
    MapFieldValue map_value() const;

    friend bool operator==(const FieldValue &a, const FieldValue &b);
    friend bool operator!=(const FieldValue &a, const FieldValue &b) { return !(a == b); }

private:
    explicit FieldValue(std::shared_ptr<const firebase::internal::FieldValueData> data);
    // Lets the data type use the private constructor and reach m_data.
    friend struct firebase::internal::FieldValueData;
    std::shared_ptr<const firebase::internal::FieldValueData> m_data;
};

} // namespace firebase::firestore
