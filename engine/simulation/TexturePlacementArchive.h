#pragma once

// The stored form of a tooth texture placement, shared by the fill's placement record and the one the
// legacy smile simulation element keeps: "Initialized", then, for a record stored as initialised,
// "TexturePath" relative to the engine's data folder, "Scale", "Angle", "AdjustPosition" and "Position".
// Include after serialization/VelloxArchives.h, from archive sources only.

#include "scene/EngineValues.h"
#include "serialization/ArchiveRecords.h"

#include <string>

namespace LibVellox {

// A record counts as initialised in the archive only when its path begins with the data folder (byte
// by byte; an empty folder is a prefix of every path). Any other record is written as not initialised
// and loses its placement: a path outside the folder would not mean the same file on another machine.
template<class Archive, class Record> void saveTexturePlacement(Archive &archive, const Record &record)
{
    const std::string base = dataPath().toStdString();
    const bool storable = record.Initialized && record.TexturePath.starts_with(base);
    archive(cereal::make_nvp("Initialized", storable));
    if (!storable)
        return;
    archive(cereal::make_nvp("TexturePath", record.TexturePath.substr(base.size())),
        cereal::make_nvp("Scale", StoredVector2(record.Scale)), cereal::make_nvp("Angle", record.Angle),
        cereal::make_nvp("AdjustPosition", record.AdjustPosition),
        cereal::make_nvp("Position", StoredVector2(record.Position)));
}

// A record stored as not initialised reads nothing more and keeps its other fields. A stored path is
// put behind the current data folder as it stands (no separator added); an empty one leaves the path
// as it was. withSourcePath: the stored record has the dropped "TextureSourcePath" after the path.
template<class Archive, class Record> void loadTexturePlacement(Archive &archive, Record &record, bool withSourcePath)
{
    archive(cereal::make_nvp("Initialized", record.Initialized));
    if (!record.Initialized)
        return;
    std::string storedPath;
    archive(cereal::make_nvp("TexturePath", storedPath));
    if (!storedPath.empty())
        record.TexturePath = dataPath().toStdString() + storedPath;
    if (withSourcePath) {
        std::string sourcePath;
        archive(cereal::make_nvp("TextureSourcePath", sourcePath));
    }
    StoredVector2 scale;
    StoredVector2 position;
    archive(cereal::make_nvp("Scale", scale), cereal::make_nvp("Angle", record.Angle),
        cereal::make_nvp("AdjustPosition", record.AdjustPosition), cereal::make_nvp("Position", position));
    record.Scale = scale.toVector2();
    record.Position = position.toVector2();
}

} // namespace LibVellox
