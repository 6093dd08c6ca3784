#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace firebase {

// A loosely typed value: what callable functions take and return. Copies are independent.
class Variant
{
public:
    enum Type { kTypeNull, kTypeInt64, kTypeDouble, kTypeBool, kTypeString, kTypeVector, kTypeMap };

    Variant(); // null
    Variant(int value);
    Variant(int64_t value);
    Variant(double value);
    Variant(bool value);
    Variant(const char *value); // null stays null
    Variant(std::string value);
    Variant(std::vector<Variant> value);
    Variant(std::map<Variant, Variant> value);

    Variant(const Variant &other);
    Variant(Variant &&other) noexcept;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant();

    static Variant Null() { return Variant(); }
    static Variant EmptyVector() { return Variant(std::vector<Variant>()); }
    static Variant EmptyMap() { return Variant(std::map<Variant, Variant>()); }

    Type type() const { return m_type; }
    bool is_null() const { return m_type == kTypeNull; }
    bool is_int64() const { return m_type == kTypeInt64; }
    bool is_double() const { return m_type == kTypeDouble; }
    bool is_bool() const { return m_type == kTypeBool; }
    bool is_string() const { return m_type == kTypeString; }
    bool is_vector() const { return m_type == kTypeVector; }
    bool is_map() const { return m_type == kTypeMap; }

    // Accessors of another type than the value's return that type's empty value.
    int64_t int64_value() const;
    double double_value() const;
    bool bool_value() const;
    const char *string_value() const;
    const std::vector<Variant> &vector() const;
    std::vector<Variant> &vector(); // turns any other value into an empty vector first
    const std::map<Variant, Variant> &map() const;
    std::map<Variant, Variant> &map(); // turns any other value into an empty map first

    // The value read as a condition: null, false, 0, 0.0, "", "false", empty vectors and empty maps
    // are false; everything else is true.
    bool AsBool() const;

    // Same type and equal value (maps and vectors element by element).
    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }
    // A strict order: by type, then by value; so variants can key a map.
    friend bool operator<(const Variant &a, const Variant &b);

private:
    void copyFrom(const Variant &other);

    Type m_type = kTypeNull;
    int64_t m_int = 0;
    double m_double = 0.0;
    bool m_bool = false;
    std::string m_string;
    std::unique_ptr<std::vector<Variant>> m_vector;
    std::unique_ptr<std::map<Variant, Variant>> m_map;
};

} // namespace firebase
