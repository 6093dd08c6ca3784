#pragma once

// How a header declares a class's cereal version (CEREAL_CLASS_VERSION) without the archives.
//
// The version has to be visible wherever the class is serialised, subclasses' sources included, so
// it lives in the class's header. cereal's core brings in no archive and no rapidjson, so a source
// that includes such a header first still gets serialization/VelloxArchives.h's guarantees.
#include <cereal/cereal.hpp>
