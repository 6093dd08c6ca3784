# The tooth simulation's built-in shade materials travel as Qt resources under ":/SimulationMaterials/".
# Two sets have those paths: the program's (resources/SimulationMaterials, images that look like teeth) and
# the tests' probe set (tests/data/ProbeMaterials, one solid colour per file, so that a drawn pixel names
# the file it came from). A program carries exactly one of them.
#
# lumora_add_simulation_materials(<name> <folder> <kind>)
#   An interface library <name> that brings the materials of <folder> to whatever links it. The resources
#   are compiled once, into the object library <name>_rcc, and register themselves when the program starts
#   (no Q_INIT_RESOURCE): their objects go straight onto the link line of every program or shared library
#   that links <name>, directly or through static libraries (which never hold them, so the linker cannot
#   drop their registration). <kind> names the set; linking two different sets into one target stops the
#   configuration (LUMORA_SIMULATION_MATERIALS must agree along a target's links).
function(lumora_add_simulation_materials name folder kind)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.png)
    add_library(${name}_rcc OBJECT)
    set_target_properties(${name}_rcc PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(${name}_rcc PRIVATE Qt6::Core)
    # PNG data gains nothing from rcc's compression; skipping it keeps the step short.
    qt_add_resources(${name}_rcc ${name}
        PREFIX /SimulationMaterials
        BASE ${folder}
        OPTIONS --no-compress
        FILES ${files})

    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${name}_rcc)
    target_sources(${name} INTERFACE
        "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>>:$<TARGET_OBJECTS:${name}_rcc>>")
    set_target_properties(${name} PROPERTIES
        INTERFACE_LUMORA_SIMULATION_MATERIALS ${kind}
        COMPATIBLE_INTERFACE_STRING LUMORA_SIMULATION_MATERIALS)
endfunction()
