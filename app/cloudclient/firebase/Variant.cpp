/*
 * Holds one value of a type chosen at run time, with m_type saying which member counts. The
 * constructors set the type and its member together, and a vector or map type goes with a non-null
 * pointer, which the accessors dereference without a further check. Copies duplicate nested
 * containers, while moves take them over and leave null behind. Equality is built on operator<, so
 * both follow the same order.
 */
#include "cloudclient/firebase/Variant.h"

#include <cmath>

namespace firebase {

namespace {

// The const accessors return references, so the empty fallback must outlive the call; one static
// object serves all of them.
const std::vector<Variant> &emptyVector()
{
    static const std::vector<Variant> empty;
    return empty;
}

const std::map<Variant, Variant> &emptyMap()
{
    static const std::map<Variant, Variant> empty;
    return empty;
}

} // namespace

Variant::Variant() = default;

Variant::Variant(int value)
    : Variant(int64_t(value))
{
}

Variant::Variant(int64_t value)
    : m_type(kTypeInt64)
    , m_int(value)
{
}

Variant::Variant(double value)
    : m_type(kTypeDouble)
    , m_double(value)
{
}

Variant::Variant(bool value)
    : m_type(kTypeBool)
    , m_bool(value)
{
}

// Without this overload a string literal would choose the bool constructor, since pointer to bool
// is a standard conversion and std::string needs a user-defined one.
Variant::Variant(const char *value)
{
    if (value) {
        m_type = kTypeString;
        m_string = value;
    }
}

Variant::Variant(std::string value)
    : m_type(kTypeString)
    , m_string(std::move(value))
{
}

Variant::Variant(std::vector<Variant> value)
    : m_type(kTypeVector)
    , m_vector(std::make_unique<std::vector<Variant>>(std::move(value)))
{
}

Variant::Variant(std::map<Variant, Variant> value)
    : m_type(kTypeMap)
    , m_map(std::make_unique<std::map<Variant, Variant>>(std::move(value)))
{
}

Variant::Variant(const Variant &other)
{
    copyFrom(other);
}

Variant::Variant(Variant &&other) noexcept
    : m_type(other.m_type)
    , m_int(other.m_int)
    , m_double(other.m_double)
    , m_bool(other.m_bool)
    , m_string(std::move(other.m_string))
    , m_vector(std::move(other.m_vector))
    , m_map(std::move(other.m_map))
{
    // The containers have moved away, so the old type would make vector() or map() dereference a
    // null pointer.
    other.m_type = kTypeNull;
}

Variant &Variant::operator=(const Variant &other)
{
    if (this != &other) {
        // The copy is made before anything here changes: `other` may be an element inside this
        // value's own vector or map, and a copy that throws leaves this value as it was.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant &Variant::operator=(Variant &&other) noexcept
{
    if (this != &other) {
        m_type = other.m_type;
        m_int = other.m_int;
        m_double = other.m_double;
        m_bool = other.m_bool;
        m_string = std::move(other.m_string);
        m_vector = std::move(other.m_vector);
        m_map = std::move(other.m_map);
        other.m_type = kTypeNull;
    }
    return *this;
}

Variant::~Variant() = default;

void Variant::copyFrom(const Variant &other)
{
    m_type = other.m_type;
    m_int = other.m_int;
    m_double = other.m_double;
    m_bool = other.m_bool;
    m_string = other.m_string;
    // Copies the container itself, and through the elements' copy constructors whatever is nested
    // in it.
    m_vector = other.m_vector ? std::make_unique<std::vector<Variant>>(*other.m_vector) : nullptr;
    m_map = other.m_map ? std::make_unique<std::map<Variant, Variant>>(*other.m_map) : nullptr;
}

int64_t Variant::int64_value() const
{
    return m_type == kTypeInt64 ? m_int : 0;
}

double Variant::double_value() const
{
    // Numbers are not converted between types: an int64 3 reads as 0.0 here.
    return m_type == kTypeDouble ? m_double : 0.0;
}

bool Variant::bool_value() const
{
    return m_type == kTypeBool && m_bool;
}

const char *Variant::string_value() const
{
    return m_type == kTypeString ? m_string.c_str() : "";
}

const std::vector<Variant> &Variant::vector() const
{
    return m_type == kTypeVector ? *m_vector : emptyVector();
}

std::vector<Variant> &Variant::vector()
{
    if (m_type != kTypeVector)
        *this = EmptyVector();
    return *m_vector;
}

const std::map<Variant, Variant> &Variant::map() const
{
    return m_type == kTypeMap ? *m_map : emptyMap();
}

std::map<Variant, Variant> &Variant::map()
{
    if (m_type != kTypeMap)
        *this = EmptyMap();
    return *m_map;
}

bool Variant::AsBool() const
{
    switch (m_type) {
    case kTypeNull:
        return false;
    case kTypeInt64:
        return m_int != 0;
    case kTypeDouble:
        return m_double != 0.0;
    case kTypeBool:
        return m_bool;
    case kTypeString:
        // The comparison is exact, so "0" and "False" count as true.
        return !m_string.empty() && m_string != "false";
    case kTypeVector:
        return !m_vector->empty();
    case kTypeMap:
        return !m_map->empty();
    }
    return false;
}

bool operator==(const Variant &a, const Variant &b)
{
    // Equal means that neither sorts before the other. Two NaN doubles are therefore equal, while
    // int64 1 and double 1.0 differ by type.
    return !(a < b) && !(b < a);
}

bool operator<(const Variant &a, const Variant &b)
{
    // Types rank by their place in the Type enum, so int64 5 sorts before double 1.0; reordering
    // the enum changes the order of map keys.
    if (a.m_type != b.m_type)
        return a.m_type < b.m_type;
    switch (a.m_type) {
    case Variant::kTypeNull:
        return false;
    case Variant::kTypeInt64:
        return a.m_int < b.m_int;
    case Variant::kTypeDouble: // NaN sorts first, so the order stays strict
        return std::isnan(a.m_double) ? !std::isnan(b.m_double) : a.m_double < b.m_double;
    case Variant::kTypeBool:
        return a.m_bool < b.m_bool;
    case Variant::kTypeString:
        return a.m_string < b.m_string;
    case Variant::kTypeVector:
        return *a.m_vector < *b.m_vector;
    case Variant::kTypeMap:
        return *a.m_map < *b.m_map;
    }
    return false;
}

} // namespace firebase
