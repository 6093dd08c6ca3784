# The tooth simulation's built-in shade materials travel as Qt resources under ":/SimulationMaterials/".
# Two sets have those paths: the program's (resources/SimulationMaterials, images that look like teeth) and
# the tests' probe set (tests/data/ProbeMaterials, one solid colour per file, so that a drawn pixel names
# the file it came from). A program carries exactly one of them.
#
# lumora_add_simulation_materials(<name> <folder> <kind>)
#   An interface library <name> that brings the materials of <folder> to whatever links it. The resources
#   are compiled once, into the object file qrc_<name>.o, and register themselves when the program starts
#   (no Q_INIT_RESOURCE): the object goes straight onto the link line of every program or shared library
#   that links <name>, directly or through static libraries (which never hold it, so the linker cannot
#   drop its registration). <kind> names the set; linking two different sets into one target stops the
#   configuration (LUMORA_SIMULATION_MATERIALS must agree along a target's links).
#
#   The files are megabytes of PNG data. Written out as a C++ array they took the compiler most of a minute;
#   Qt's big resources (rcc in two passes) compile a source with an empty array of the right size and then
#   write the data into the object.
function(lumora_add_simulation_materials name folder kind)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.png)
    # PNG data gains nothing from rcc's compression; skipping it keeps the step short.
    set(qrc_content "<RCC>\n  <qresource prefix=\"/SimulationMaterials\">\n")
    foreach(file IN LISTS files)
        cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${folder} OUTPUT_VARIABLE alias)
        string(APPEND qrc_content "    <file alias=\"${alias}\">${file}</file>\n")
    endforeach()
    string(APPEND qrc_content "  </qresource>\n</RCC>\n")
    set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${name}.qrc)
    lumora_write_if_changed(${qrc} "${qrc_content}")
    qt6_add_big_resources(object ${qrc} OPTIONS --no-compress)
    add_custom_target(${name}_rcc DEPENDS ${object})

    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE Qt6::Core)
    # The interface library's dependency holds for every target that links it.
    add_dependencies(${name} ${name}_rcc)
    target_sources(${name} INTERFACE
        "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>>:${object}>")
    set_target_properties(${name} PROPERTIES
        INTERFACE_LUMORA_SIMULATION_MATERIALS ${kind}
        COMPATIBLE_INTERFACE_STRING LUMORA_SIMULATION_MATERIALS)
endfunction()
