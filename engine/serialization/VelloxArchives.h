#pragma once

// The one way engine code includes cereal's archives.
//
// cereal makes rapidjson throw (instead of abort) on malformed JSON only when nothing defined
// RAPIDJSON_ASSERT before it. Including the archives through this header, first, keeps that true:
// a stray rapidjson include ahead of it is a compile error rather than a crash on a bad file.
#if defined(RAPIDJSON_ASSERT) && !defined(CEREAL_ARCHIVES_JSON_HPP_)
#error "rapidjson was included before cereal's JSON archive: include serialization/VelloxArchives.h first"
#endif

#include <cereal/archives/json.hpp>
#include <cereal/archives/portable_binary.hpp>
#include <cereal/cereal.hpp>

#include <exception>
#include <string>

namespace cereal {

// Strings read from binary archives: the stored length is checked against the input (see
// LibVellox::ArchiveLoadGuard) before the string is sized, so a damaged length cannot ask for any
// amount of memory. Declared here, ahead of every archive use, so that all engine code and cereal's own
// reads of stored class names take this form over cereal's general one.
void load(PortableBinaryInputArchive &archive, std::string &text);

// Booleans read from binary archives: the stored byte is not copied into the bool as it is (a byte
// other than 0 or 1 is no valid bool); any byte but 0 reads as true.
void load(PortableBinaryInputArchive &archive, bool &value);

} // namespace cereal

namespace LibVellox {

// Runs a load and turns every failure (malformed data, a huge stored count that fails to
// allocate, a bad variant index) into one cereal::Exception, so callers catch a single type.
template<typename Fn> void runArchiveLoad(Fn &&load)
{
    try {
        load();
    } catch (const cereal::Exception &) {
        throw;
    } catch (const std::exception &e) {
        throw cereal::Exception(std::string("load failed: ") + e.what());
    }
}

} // namespace LibVellox
