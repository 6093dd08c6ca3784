#pragma once

// Writes values into the engine's archives and reads them back, and looks into JSON output with its
// member order kept. Header only: the suites that use it link cereal themselves.

#include "serialization/VelloxArchives.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/vector.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ArchiveTest {

template<class T> std::string toJson(const T &value, const char *name = "value")
{
    std::ostringstream out;
    {
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp(name, value));
    }
    return out.str();
}

template<class T> std::string toBinary(const T &value)
{
    std::ostringstream out;
    {
        cereal::PortableBinaryOutputArchive archive(out);
        archive(value);
    }
    return out.str();
}

// Reads the first member of the document, whatever its name. Every failure is a cereal::Exception.
template<class T> void fromJson(const std::string &text, T &value)
{
    std::istringstream in(text);
    LibVellox::runArchiveLoad([&] {
        cereal::JSONInputArchive archive(in);
        archive(value);
    });
}

template<class T> void fromBinary(const std::string &bytes, T &value)
{
    std::istringstream in(bytes);
    LibVellox::runArchiveLoad([&] {
        cereal::PortableBinaryInputArchive archive(in);
        archive(value);
    });
}

// The value written into the binary or the JSON archive and read back.
template<class T> T roundTrip(const T &value, bool binary)
{
    T loaded {};
    if (binary)
        fromBinary(toBinary(value), loaded);
    else
        fromJson(toJson(value), loaded);
    return loaded;
}

// A parsed JSON document; at() walks members by name and array items by their decimal index.
class Json
{
public:
    explicit Json(const std::string &text)
    {
        m_document.Parse(text.c_str());
        if (m_document.HasParseError())
            throw std::runtime_error("not JSON: " + text);
    }

    const rapidjson::Value &root() const { return m_document; }

    const rapidjson::Value &at(const std::vector<std::string> &path) const { return at(m_document, path); }

    static const rapidjson::Value &at(const rapidjson::Value &start, const std::vector<std::string> &path)
    {
        const rapidjson::Value *value = &start;
        for (const std::string &step : path) {
            if (value->IsArray() && !step.empty() && std::isdigit(static_cast<unsigned char>(step[0]))) {
                const auto index = static_cast<rapidjson::SizeType>(std::stoul(step));
                if (index >= value->Size())
                    throw std::out_of_range("no item " + step);
                value = &(*value)[index];
            } else {
                if (!value->IsObject() || !value->HasMember(step.c_str()))
                    throw std::out_of_range("no member " + step);
                value = &(*value)[step.c_str()];
            }
        }
        return *value;
    }

    bool has(const std::vector<std::string> &path) const
    {
        try {
            at(path);
            return true;
        } catch (const std::out_of_range &) {
            return false;
        }
    }

    // The member names of an object, in document order.
    static std::vector<std::string> memberNames(const rapidjson::Value &object)
    {
        std::vector<std::string> names;
        for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
            names.emplace_back(it->name.GetString(), it->name.GetStringLength());
        return names;
    }

    std::vector<std::string> membersAt(const std::vector<std::string> &path) const { return memberNames(at(path)); }

private:
    rapidjson::Document m_document;
};

// A JSON document written again after an edit, members in their order. Throws for text that is no JSON.
inline std::string editJson(const std::string &text, const std::function<void(rapidjson::Document &)> &edit)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (document.HasParseError())
        throw std::runtime_error("not JSON: " + text);
    edit(document);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

inline std::string compactJson(const std::string &text)
{
    return editJson(text, [](rapidjson::Document &) {});
}

// Where the object stored through the pointer named "value" (toJson's default) keeps its members.
inline const std::vector<std::string> storedObject { "value", "ptr_wrapper", "data" };

inline std::vector<std::string> storedMember(const std::string &member)
{
    std::vector<std::string> path = storedObject;
    path.push_back(member);
    return path;
}

// The members of the object stored through the pointer "value", edited in place.
inline std::string editStoredObject(
    const std::string &text, const std::function<void(rapidjson::Value &, rapidjson::Document &)> &edit)
{
    return editJson(
        text, [&](rapidjson::Document &document) { edit(document["value"]["ptr_wrapper"]["data"], document); });
}

// A pointer stored as Base read back, as T; empty when it holds an object of another class.
template<class T, class Base> std::shared_ptr<T> pointerFromJson(const std::string &text)
{
    std::shared_ptr<Base> loaded;
    fromJson(text, loaded);
    return std::dynamic_pointer_cast<T>(loaded);
}

template<class T, class Base> std::shared_ptr<T> pointerFromBinary(const std::string &bytes)
{
    std::shared_ptr<Base> loaded;
    fromBinary(bytes, loaded);
    return std::dynamic_pointer_cast<T>(loaded);
}

// Little-endian integers read out of a binary archive.
inline std::uint64_t readLittleEndian(const std::string &bytes, std::size_t offset, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + std::size_t(i)));
    return value;
}

} // namespace ArchiveTest
