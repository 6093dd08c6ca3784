# The program's QML modules: one per import URI, each backed by the static library of its area, which holds
# the module's C++ types (QML_ELEMENT and its kin in their headers) and its QML files.
#
#   lumora_add_qml_module(<target> URI <uri> [RESOURCE_PREFIX <prefix>] [QML_FILES <file>...]
#                         [SINGLETONS <file>...] [DEPENDENCIES <uri>...] [HEADER_DIRS <dir>...])
#
# DEPENDENCIES name the modules whose types the module's C++ types build on (their bases and property types).
# HEADER_DIRS name the folders of the module's type headers (default: the calling folder).
#
# Every module's qmldir and type description land in <build>/qml/<uri as a path>, which is the import path
# qmllint and the QML cache compiler are given. The modules' files sit under "qrc:/<uri as a path>/", which
# the program's engines reach through their import path "qrc:///". A module has no plugin: the program calls
# each module's generated registration function (app/shell/QmlRegistrations.cpp), which also keeps the
# module's static library linked in.
set(LUMORA_QML_IMPORT_DIR ${PROJECT_BINARY_DIR}/qml CACHE INTERNAL "The build's QML import folder")

function(lumora_add_qml_module target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "URI;RESOURCE_PREFIX" "QML_FILES;SINGLETONS;DEPENDENCIES;HEADER_DIRS")
    if(NOT arg_RESOURCE_PREFIX)
        set(arg_RESOURCE_PREFIX /)
    endif()
    string(REPLACE "." "/" uri_path ${arg_URI})
    foreach(file IN LISTS arg_SINGLETONS)
        set_source_files_properties(${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endforeach()
    set(dependencies)
    if(arg_DEPENDENCIES)
        set(dependencies DEPENDENCIES ${arg_DEPENDENCIES})
    endif()
    set(qml_files)
    if(arg_QML_FILES OR arg_SINGLETONS)
        set(qml_files QML_FILES ${arg_QML_FILES} ${arg_SINGLETONS})
    endif()
    qt_add_qml_module(${target}
        URI ${arg_URI}
        VERSION 1.0
        RESOURCE_PREFIX ${arg_RESOURCE_PREFIX}
        OUTPUT_DIRECTORY ${LUMORA_QML_IMPORT_DIR}/${uri_path}
        NO_PLUGIN
        IMPORT_PATH ${LUMORA_QML_IMPORT_DIR}
        ${dependencies}
        ${qml_files})
    # The generated registration includes each type's header by its file name alone.
    if(NOT arg_HEADER_DIRS)
        set(arg_HEADER_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    target_include_directories(${target} PRIVATE ${arg_HEADER_DIRS})
endfunction()
