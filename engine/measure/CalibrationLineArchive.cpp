// A calibration line is a working aid: the archives hold nothing of it (an empty object in JSON, no
// bytes in binary). Scenes never write one; the registration only lets such a record be read.

#include "measure/CalibrationLine.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void CalibrationLine::save(Archive &) const { }

template<class Archive> void CalibrationLine::load(Archive &) { }

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(CalibrationLine)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(CalibrationLine)
CEREAL_REGISTER_POLYMORPHIC_RELATION(LibVellox::Stroke, LibVellox::CalibrationLine)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_calibration_line)
