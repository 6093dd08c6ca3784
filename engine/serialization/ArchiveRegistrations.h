#pragma once

// Every source of the engine that registers stored classes with cereal. Files name their classes, and
// a class is found by that name only when its registration was linked in: in a static library the
// linker drops a source that nothing refers to, registrations and all. This list refers to each one;
// it is included once, by scene/SceneElementArchive.cpp, which every program that stores elements
// links.
//
// A new stored class (an element, an effect, a brush; MouthShadow as the example) takes three steps:
//  1. Its header declares the class version after the class, outside the namespace:
//         #include "serialization/VelloxClassVersion.h"
//         CEREAL_CLASS_VERSION(LibVellox::MouthShadow, 1)
//  2. Its archive source (MouthShadowArchive.cpp, beside the class) defines save and load, writing
//     its base first with cereal::base_class, and ends with
//         VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(MouthShadow)   // inside namespace LibVellox
//         VELLOX_REGISTER_ARCHIVE_CLASS(MouthShadow)                    // after it
//         CEREAL_REGISTER_DYNAMIC_INIT(vellox_mouth_shadow)
//     (serialization/ArchiveInstantiation.h and <cereal/types/polymorphic.hpp> give the macros).
//  3. Its tag joins the list below.
// A loaded element needs nothing more: the loaders' checks (tree shape, pointer kinds, finite
// placements) run in the element part that every element class reads first. A pointer it reads to
// a stored object of another kind (an effect, a brush) is checked with ArchiveLoadGuard::checkLoaded. A class of a library
// other than the engine keeps its own list like this one in a source of that library that is always
// linked.

#include <cereal/types/polymorphic.hpp>

CEREAL_FORCE_DYNAMIC_INIT(vellox_effects)
CEREAL_FORCE_DYNAMIC_INIT(vellox_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_design_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_content_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_guides_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_mask_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_sprite)
CEREAL_FORCE_DYNAMIC_INIT(vellox_stroke)
CEREAL_FORCE_DYNAMIC_INIT(vellox_brush_definition)
CEREAL_FORCE_DYNAMIC_INIT(vellox_brush_definition_v2)
CEREAL_FORCE_DYNAMIC_INIT(vellox_scene)
CEREAL_FORCE_DYNAMIC_INIT(vellox_mouth_shadow)
CEREAL_FORCE_DYNAMIC_INIT(vellox_distortion_stroke)
CEREAL_FORCE_DYNAMIC_INIT(vellox_simulation_texture_info)
CEREAL_FORCE_DYNAMIC_INIT(vellox_smile_simulation)
CEREAL_FORCE_DYNAMIC_INIT(vellox_content_3d_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_guide_line)
CEREAL_FORCE_DYNAMIC_INIT(vellox_smile_curve_guide)
CEREAL_FORCE_DYNAMIC_INIT(vellox_calibration_line)
CEREAL_FORCE_DYNAMIC_INIT(vellox_ruler_dimension)
CEREAL_FORCE_DYNAMIC_INIT(vellox_ruler_dimension_control_point)
CEREAL_FORCE_DYNAMIC_INIT(vellox_smile_simulation_layer)
CEREAL_FORCE_DYNAMIC_INIT(vellox_simulation_component)
CEREAL_FORCE_DYNAMIC_INIT(vellox_basic_text)
CEREAL_FORCE_DYNAMIC_INIT(vellox_basic_text_versioned)
CEREAL_FORCE_DYNAMIC_INIT(vellox_control_point)
CEREAL_FORCE_DYNAMIC_INIT(vellox_control_point_versioned)
CEREAL_FORCE_DYNAMIC_INIT(vellox_manip_button)
CEREAL_FORCE_DYNAMIC_INIT(vellox_magnifier_loupe)
CEREAL_FORCE_DYNAMIC_INIT(vellox_proportion_guide)
CEREAL_FORCE_DYNAMIC_INIT(vellox_annotation_text)
