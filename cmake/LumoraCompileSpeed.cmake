# Compile speed for every build tree: the compiler cache, unity batches and precompiled headers.
#
# lumora_speed_up_targets() runs once, at the end of the top-level CMakeLists.txt, and treats every target
# the project defines: a new library, test folder or program gets all of it without a line of its own.
#   - A target keeps its sources apart with the target property LUMORA_UNITY_BUILD OFF, or sets its own
#     batch size with LUMORA_UNITY_BATCH_SIZE; a source that cannot share a batch (a name clash that
#     cannot be mended) gets the source property SKIP_UNITY_BUILD_INCLUSION.
#   - A target goes without the shared precompiled header with LUMORA_PRECOMPILE_HEADERS OFF.

# Options of every target below tests/ (added there): the suites and their helpers compile unoptimised.
set(LUMORA_TEST_COMPILE_OPTIONS -O0)
# Options of every target below app/ in the sanitized tree: unoptimised as well. These libraries compile in
# half the time at -O0, and their suites spend their time waiting on files, processes and windows rather
# than computing. The engine keeps the tree's -O1: the fuzzers and the drawing suites compute.
set(LUMORA_SANITIZED_APP_COMPILE_OPTIONS -O0)

option(LUMORA_UNITY_BUILD "Compile each target's sources in batches (one translation unit per batch)" ON)
set(LUMORA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
# The suites' sources instantiate much the same templates (GoogleTest's assertions over Qt's and the
# engine's types), which a unit compiles once whatever number of sources it holds: in batches of 16 a
# suite compiles in about two thirds of the CPU time it took in batches of 8.
set(LUMORA_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch below tests/")
# With Clang the sanitized tree's engine and app/ libraries use one each (see
# lumora_add_precompiled_header_hosts).
option(LUMORA_PRECOMPILED_HEADERS "Compile through shared precompiled headers" ON)

# The compiler cache. base_dir makes the absolute paths below the checkout relative, and hash_dir off
# keeps the build folder out of the key of objects with line tables (they name the build folder as "."),
# so a fresh clone in another folder hits what an earlier one stored. Users of a precompiled header need
# pch_defines and time_macros (ccache cannot see what the header's users define; no source uses the time
# macros), and include_file_mtime/ctime (the header is made moments before its users compile). A Clang
# header names its files by absolute path: its users are keyed on the checksum written beside it
# (pch_external_checksum, see cmake/lumora-pch-checksum.sh) rather than on its content. scripts/build.sh
# turns on the cache's inode cache.
find_program(CCACHE_PROGRAM ccache)
option(LUMORA_CCACHE "Compile through ccache when it is installed" ON)
if(CCACHE_PROGRAM AND LUMORA_CCACHE)
    set(lumora_ccache_pch_settings)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(lumora_ccache_pch_settings CCACHE_PCH_EXTSUM=true)
    endif()
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${lumora_ccache_pch_settings} ${CCACHE_PROGRAM})
endif()
# The linker. GNU ld spends most of a link of one of our test programs reading archives; mold (or lld)
# links the same program in a fraction of the time. LUMORA_LINKER names the linker for -fuse-ld (empty:
# the compiler's default).
find_program(LUMORA_MOLD_PROGRAM mold)
find_program(LUMORA_LLD_PROGRAM ld.lld)
if(LUMORA_MOLD_PROGRAM)
    set(lumora_linker_default mold)
elseif(LUMORA_LLD_PROGRAM)
    set(lumora_linker_default lld)
else()
    set(lumora_linker_default "")
endif()
set(LUMORA_LINKER ${lumora_linker_default} CACHE STRING "Linker for every program (-fuse-ld=...; empty: the default)")
if(LUMORA_LINKER)
    add_link_options(-fuse-ld=${LUMORA_LINKER})
endif()

# Line tables name the build folder "." rather than by its absolute path, so that an object fetched from
# the cache reads the same in every checkout.
add_compile_options(-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.)

# The headers nearly every source of ours includes, and the heavy ones of the test suites. They hold no
# cereal archive (an archive included into a source that registers polymorphic types binds them to it)
# and nothing of Qt Test that depends on which Qt modules a target links.
set(LUMORA_PCH_CORE_HEADERS
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional>
    <string> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QFuture> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QMap> <QMutex> <QObject> <QPointer> <QString> <QStringList>
    <QThread> <QUrl> <QUuid> <QVariant>)
set(LUMORA_PCH_GUI_HEADERS <QColor> <QImage> <QMatrix4x4> <QOpenGLExtraFunctions> <QPainter> <QPointF>)
set(LUMORA_PCH_CEREAL_HEADERS <cereal/cereal.hpp> <cereal/types/base_class.hpp> <cereal/types/memory.hpp>
    <cereal/types/polymorphic.hpp> <cereal/types/string.hpp> <cereal/types/vector.hpp>)
# No suite includes GoogleMock (the suites link it): it would add 14 MB to GCC's lumora_pch_test, which every
# suite unit loads.
set(LUMORA_PCH_TEST_HEADERS <gtest/gtest.h> <QSignalSpy> <QTemporaryDir>)

if(LUMORA_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A header that GCC silently leaves unused (a setting of its user differs where the header looks)
    # costs the whole saving: make that an error.
    add_compile_options(-Werror=invalid-pch)
endif()

# lumora_relative_path_definitions(<target> <NAME> <path> [<NAME> <path> ...])
# Gives the target's sources each path (a file or folder of the checkout or the build folder; generator
# expressions such as $<TARGET_FILE:helper> allowed) as the string macro NAME, written relative to the build
# folder. The test program finds the file from the build folder it runs in (testpaths::inBuildFolder in
# tests/support/TestProgramPaths.h). An absolute path would name the checkout's folder in every object that
# sees the macro, and a fresh clone in another folder would compile those again.
function(lumora_relative_path_definitions target)
    set(arguments ${ARGN})
    while(arguments)
        list(POP_FRONT arguments name path)
        target_compile_definitions(${target} PRIVATE
            "${name}=\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\"")
    endwhile()
endfunction()

# Writes content into file only when it differs, so that a new configure run rebuilds nothing.
function(lumora_write_if_changed file content)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${file} "${content}")
endfunction()

# The target's own sources, as absolute paths in the order of its list: those whose names end in one of the
# extensions given after EXTENSIONS (default: the C++ sources, cpp cc cxx). Generator expressions are left
# out. With IN_CHECKOUT, only the files of the checkout outside the build folder (not the sources a
# generator wrote).
function(lumora_target_source_paths target out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "IN_CHECKOUT" "" "EXTENSIONS")
    if(NOT arg_EXTENSIONS)
        set(arg_EXTENSIONS cpp cc cxx)
    endif()
    list(JOIN arg_EXTENSIONS "|" extensions)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(paths)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(${extensions})$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        if(arg_IN_CHECKOUT)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_checkout)
            cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE in_build)
            if(NOT in_checkout OR in_build)
                continue()
            endif()
        endif()
        list(APPEND paths ${path})
    endforeach()
    set(${out} ${paths} PARENT_SCOPE)
endfunction()

# Compiles the target's own sources in batches: one generated source per batch includes the batch's
# sources by their path below the checkout, found through the checkout as an include folder. (CMake's own
# UNITY_BUILD names each source by its absolute path, which would key every cached object on the folder
# of the checkout.) Sources made in the build folder, sources with compile settings of their own, sources
# marked SKIP_UNITY_BUILD_INCLUSION and sources that another target of the same folder compiles too (a
# batched source is marked HEADER_FILE_ONLY, for the whole folder) are compiled on their own. A batch holds only neighbours in
# the target's list and takes the place of its first source there, so that the objects link, and their
# static objects (test registrations among them) start, in the order of the list.
function(lumora_unity_build target)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(batch_size ${target} LUMORA_UNITY_BATCH_SIZE)
    if(NOT batch_size)
        cmake_path(IS_PREFIX lumora_tests_dir ${source_dir} NORMALIZE in_tests)
        if(in_tests)
            set(batch_size ${LUMORA_TEST_UNITY_BATCH_SIZE})
        else()
            set(batch_size ${LUMORA_UNITY_BATCH_SIZE})
        endif()
    endif()

    # Runs of neighbouring sources that can share a batch, each as a list "run_<n>" of absolute paths.
    set(run_count 0)
    set(run_open FALSE)
    set(batched)
    lumora_target_source_paths(${target} paths)
    foreach(path IN LISTS paths)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_checkout)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE in_build)
        set(alone FALSE)
        if(NOT in_checkout OR in_build OR "${source_dir}>${path}" IN_LIST lumora_shared_sources)
            set(alone TRUE)
        endif()
        foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS
                INCLUDE_DIRECTORIES COMPILE_FLAGS)
            get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(alone TRUE)
            endif()
        endforeach()
        if(alone)
            set(run_open FALSE)
        else()
            if(NOT run_open)
                math(EXPR run_count "${run_count} + 1")
                set(run_${run_count})
                set(run_open TRUE)
            endif()
            list(APPEND run_${run_count} ${path})
            list(APPEND batched ${path})
        endif()
    endforeach()

    if(run_count EQUAL 0)
        return()
    endif()
    # Each run in batches of nearly equal size, none above the batch size; a batch takes the place of its
    # first source.
    set(unity_dir ${binary_dir}/${target}_unity)
    set(batch_index 0)
    set(batch_files)
    set(compiled_alone)
    foreach(run RANGE 1 ${run_count})
        list(LENGTH run_${run} count)
        if(count LESS 2)
            list(APPEND compiled_alone ${run_${run}})
            continue()
        endif()
        math(EXPR batch_count "(${count} + ${batch_size} - 1) / ${batch_size}")
        set(index 0)
        foreach(batch RANGE 1 ${batch_count})
            math(EXPR end "${count} * ${batch} / ${batch_count}")
            math(EXPR batch_index "${batch_index} + 1")
            set(batch_file ${unity_dir}/batch_${batch_index}.cpp)
            list(APPEND batch_files ${batch_file})
            list(GET run_${run} ${index} first)
            set(batch_of_${first} ${batch_file})
            set(content "// Generated by lumora_unity_build: a batch of ${target}'s sources, compiled as one.\n")
            while(index LESS end)
                list(GET run_${run} ${index} path)
                cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
                string(APPEND content "#include \"${relative}\"\n")
                math(EXPR index "${index} + 1")
            endwhile()
            lumora_write_if_changed(${batch_file} "${content}")
        endforeach()
    endforeach()
    # Batches left over from an earlier configuration go.
    file(GLOB old_batch_files ${unity_dir}/batch_*.cpp)
    if(batch_files)
        list(REMOVE_ITEM old_batch_files ${batch_files})
    endif()
    if(old_batch_files)
        file(REMOVE ${old_batch_files})
    endif()
    if(batch_index EQUAL 0)
        return()
    endif()
    if(compiled_alone)
        list(REMOVE_ITEM batched ${compiled_alone})
    endif()

    set(new_sources)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "^\\$<")
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
            if(DEFINED batch_of_${path})
                list(APPEND new_sources ${batch_of_${path}})
            endif()
        endif()
        list(APPEND new_sources ${source})
    endforeach()
    # The batched sources stay in the target (for AUTOMOC and IDEs) but are compiled through the batches.
    set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    # GCC warns of a class whose member's type lies in an anonymous namespace unless the class is in the
    # file being compiled, which in a batch it never is.
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS
        $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    set_property(TARGET ${target} PROPERTY SOURCES ${new_sources})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Compiles the sources the QML cache compiler writes for the target's QML files (one per file, under
# <target folder>/.rcc/qmlcache/) in batches of LUMORA_UNITY_BATCH_SIZE, one translation unit per batch:
# each of those sources holds little besides the Qt headers it parses, and a batch of eight compiles in
# about a third of the time of its sources one by one. Each source keeps its code in a namespace named after
# its file, so they share a unit without a clash. A batch lies beside the sources and includes them by
# their path from there: the command reads the same in every checkout. The sources stay in the target, so
# that their cache compiler runs before the batches compile.
function(lumora_unity_build_qml_cache target)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(batch_size ${target} LUMORA_UNITY_BATCH_SIZE)
    if(NOT batch_size)
        set(batch_size ${LUMORA_UNITY_BATCH_SIZE})
    endif()
    set(cache_dir ${binary_dir}/.rcc/qmlcache)
    get_target_property(sources ${target} SOURCES)
    set(compiled)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        cmake_path(IS_PREFIX cache_dir ${source} NORMALIZE in_cache)
        if(in_cache AND source MATCHES "\\.cpp$" AND NOT source MATCHES "_qmlcache_loader\\.cpp$")
            list(APPEND compiled ${source})
        endif()
    endforeach()
    list(LENGTH compiled count)
    if(count LESS 2)
        return()
    endif()
    math(EXPR batch_count "(${count} + ${batch_size} - 1) / ${batch_size}")
    set(batch_files)
    set(index 0)
    foreach(batch RANGE 1 ${batch_count})
        math(EXPR end "${count} * ${batch} / ${batch_count}")
        set(batch_file ${cache_dir}/${target}_unity_batch_${batch}.cpp)
        list(APPEND batch_files ${batch_file})
        set(content "// Generated by lumora_unity_build_qml_cache: a batch of ${target}'s compiled QML, compiled as one.\n")
        while(index LESS end)
            list(GET compiled ${index} path)
            cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${cache_dir} OUTPUT_VARIABLE relative)
            string(APPEND content "#include \"${relative}\"\n")
            math(EXPR index "${index} + 1")
        endwhile()
        lumora_write_if_changed(${batch_file} "${content}")
    endforeach()
    file(GLOB old_batch_files ${cache_dir}/${target}_unity_batch_*.cpp)
    list(REMOVE_ITEM old_batch_files ${batch_files})
    if(old_batch_files)
        file(REMOVE ${old_batch_files})
    endif()
    set_source_files_properties(${compiled} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${batch_files})
endfunction()

# Every build target defined in the folder and below it.
function(lumora_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        lumora_collect_targets(${subdir} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The hosts of the shared precompiled headers: each compiles one empty source, and the targets reuse its
# header: lumora_pch for the libraries and programs, lumora_pch_test (unoptimised, as all test code) for
# the targets below tests/ that link GoogleTest. GCC takes a header only where every macro defined when it
# was made (__OPTIMIZE__ among them) is defined the same way, and no macro defined since is one the header
# tests. So the hosts link only what every user links (Qt Core, and GoogleTest for the suites) and see the other modules' headers through their include folders alone: the headers test
# none of the QT_<module>_LIB macros that differ between our targets.
#
# Clang refuses a header made at another optimisation level or with other sanitizers, and the sanitized
# tree's libraries mix them (the engine at -O1, the libraries the fuzzers link with their coverage, app/ at
# -O0): there lumora_pch is made at app/'s options for the libraries below app/, and lumora_pch_engine at
# the tree's own with the fuzzers' coverage for the engine. Clang headers are made outside the compiler
# cache: their compile runs through cmake/lumora-pch-checksum.sh, which writes the checksum that keys
# their users in the cache. The users name the header with -include-pch (lumora_use_clang_test_header,
# lumora_use_clang_library_header).
function(lumora_add_precompiled_header_hosts)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        lumora_add_header_host(lumora_pch)
    else()
        # The libraries' and programs' header, made at their options: in the sanitized tree those of the
        # libraries below app/ (LUMORA_SANITIZED_APP_COMPILE_OPTIONS), which alone use it there.
        if(LUMORA_SANITIZE)
            lumora_add_header_host(lumora_pch ${LUMORA_SANITIZED_APP_COMPILE_OPTIONS})
        else()
            lumora_add_header_host(lumora_pch)
        endif()
        lumora_make_clang_header_outside_cache(lumora_pch)
        if(LUMORA_SANITIZE)
            # The engine's header, at the tree's own optimisation and with the fuzzers' coverage when the
            # tree builds them: the libraries the fuzzers link compile with it (see LumoraFuzzing.cmake).
            if(LUMORA_FUZZING)
                lumora_add_header_host(lumora_pch_engine ${LUMORA_FUZZER_COVERAGE_OPTIONS})
            else()
                lumora_add_header_host(lumora_pch_engine)
            endif()
            lumora_make_clang_header_outside_cache(lumora_pch_engine)
        endif()
    endif()
    if(TARGET GTest::gtest)
        lumora_add_header_host(lumora_pch_test ${LUMORA_TEST_COMPILE_OPTIONS})
        target_link_libraries(lumora_pch_test PRIVATE GTest::gtest GTest::gmock)
        target_include_directories(lumora_pch_test SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
        target_precompile_headers(lumora_pch_test PRIVATE ${LUMORA_PCH_TEST_HEADERS})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            lumora_make_clang_header_outside_cache(lumora_pch_test)
        endif()
    endif()
endfunction()

# A header host: an object library of one empty source whose precompiled header holds the standard
# library, Qt and cereal headers, compiled with the options given after its name.
function(lumora_add_header_host host)
    add_library(${host} OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderHost.cpp)
    set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(${host} PRIVATE Qt6::Core)
    target_include_directories(${host} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::OpenGL,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:cereal::cereal,INTERFACE_INCLUDE_DIRECTORIES>)
    if(ARGN)
        target_compile_options(${host} PRIVATE ${ARGN})
    endif()
    target_precompile_headers(${host} PRIVATE ${LUMORA_PCH_CORE_HEADERS} ${LUMORA_PCH_GUI_HEADERS}
        ${LUMORA_PCH_CEREAL_HEADERS})
endfunction()

# A Clang header host compiles outside the compiler cache, through cmake/lumora-pch-checksum.sh, which
# writes the checksum that keys the header's users in the cache.
function(lumora_make_clang_header_outside_cache host)
    # No timestamps of the headers in the header: it is the same whenever their content is.
    target_compile_options(${host} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    set_target_properties(${host} PROPERTIES CXX_COMPILER_LAUNCHER
        "${PROJECT_SOURCE_DIR}/cmake/lumora-pch-checksum.sh;${PROJECT_SOURCE_DIR};${PROJECT_BINARY_DIR}")
endfunction()

# Makes the target's C++ sources compile through the Clang header of the host (lumora_pch or
# lumora_pch_engine), source by source: a source with an optimisation level of its own (Clang refuses a
# header made at another one) goes without. The sources AUTOMOC writes are not in the target's list at this
# point; its mocs_compilation.cpp is named here by the path it will have.
function(lumora_use_clang_library_header target host)
    set(header ${PROJECT_BINARY_DIR}/CMakeFiles/${host}.dir/cmake_pch.hxx.pch)
    get_target_property(binary_dir ${target} BINARY_DIR)
    lumora_target_source_paths(${target} paths)
    set(users)
    foreach(path IN LISTS paths)
        get_source_file_property(header_only ${path} TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
        get_source_file_property(options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        get_source_file_property(flags ${path} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
        if(header_only OR "${options};${flags}" MATCHES "(^|[^A-Za-z0-9_])-O")
            continue()
        endif()
        list(APPEND users ${path})
    endforeach()
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
        list(APPEND users ${binary_dir}/${target}_autogen/mocs_compilation.cpp)
    endif()
    if(NOT users)
        return()
    endif()
    set_property(SOURCE ${users} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -include-pch ${header})
    set_property(SOURCE ${users} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${header})
    add_dependencies(${target} ${host})
endfunction()

# Makes the target's C++ sources compile through lumora_pch_test's Clang header. CMake's own reuse would
# also pass the header's source by absolute path (-include <build>/.../cmake_pch.hxx), which keys every
# object on the build folder; -include-pch alone loads the same declarations, and ccache writes its path
# relative to the checkout.
function(lumora_use_clang_test_header target)
    # Where CMake puts the header of a target made in the top-level folder.
    set(header ${PROJECT_BINARY_DIR}/CMakeFiles/lumora_pch_test.dir/cmake_pch.hxx.pch)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-include-pch>"
        "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    lumora_target_source_paths(${target} compiled)
    if(compiled)
        set_property(SOURCE ${compiled} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${header})
    endif()
    # The sources AUTOMOC writes are not in the list: they wait for the header through the target.
    add_dependencies(${target} lumora_pch_test)
endfunction()

# Sets out to TRUE when one of the target's sources, or the header beside a source, declares a class or
# namespace for moc; AUTOMOC's mocs_compilation.cpp of any other target holds nothing.
function(lumora_target_declares_qt_types target out)
    set(${out} FALSE PARENT_SCOPE)
    lumora_target_source_paths(${target} paths EXTENSIONS cpp cc cxx h hpp)
    set(scanned)
    foreach(path IN LISTS paths)
        list(APPEND scanned ${path})
        if(path MATCHES "\\.(cpp|cc|cxx)$")
            cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
            list(APPEND scanned ${header})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES scanned)
    foreach(path IN LISTS scanned)
        if(EXISTS ${path})
            file(STRINGS ${path} declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
            if(declares)
                set(${out} TRUE PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
endfunction()

# AUTOMOC compiles a mocs_compilation.cpp for every target, which holds nothing when no source of the
# target (nor the header beside a source) declares a Q_OBJECT, Q_GADGET or Q_NAMESPACE: most test suites.
# Through a GCC precompiled header that empty source costs 3-6 CPU-seconds (loading a 200-250 MB header);
# without it, a few hundredths. Such a target's mocs_compilation.cpp goes without the header. (A source
# that gains a Q_OBJECT before the next configure run still builds: its moc code compiles without the header.)
function(lumora_skip_header_for_empty_moc target)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
        return()
    endif()
    lumora_target_declares_qt_types(${target} declares)
    if(declares)
        return()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Compile definitions whose values name a file of this checkout or build folder ("$<TARGET_FILE:...>", a
# data folder) key every object of the target on the checkout's folder. They move from the target to the
# sources that name the macro, so that only those miss the cache in another checkout. A macro that no
# source of the target names (a header would) stays on the target.
function(lumora_localize_path_definitions target)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
        return()
    endif()
    lumora_target_source_paths(${target} paths)
    set(kept)
    foreach(definition IN LISTS definitions)
        if(NOT definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
            list(APPEND kept "${definition}")
            continue()
        endif()
        set(name ${CMAKE_MATCH_1})
        # A path written relative to the build folder (lumora_relative_path_definitions) reads the same in
        # every checkout: it stays on the target, whose sources then share unity batches.
        if(CMAKE_MATCH_2 MATCHES "^\"\\$<PATH:RELATIVE_PATH,")
            list(APPEND kept "${definition}")
            continue()
        endif()
        string(FIND "${CMAKE_MATCH_2}" "${PROJECT_SOURCE_DIR}" in_checkout)
        string(FIND "${CMAKE_MATCH_2}" "${PROJECT_BINARY_DIR}" in_build)
        string(FIND "${CMAKE_MATCH_2}" "$<TARGET_FILE" target_file)
        if(in_checkout EQUAL -1 AND in_build EQUAL -1 AND target_file EQUAL -1)
            list(APPEND kept "${definition}")
            continue()
        endif()
        set(users)
        foreach(path IN LISTS paths)
            if(EXISTS ${path})
                file(STRINGS ${path} mentions REGEX "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)" LIMIT_COUNT 1)
                if(mentions)
                    list(APPEND users ${path})
                endif()
            endif()
        endforeach()
        if(users)
            set_property(SOURCE ${users} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
        else()
            list(APPEND kept "${definition}")
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${kept}")
endfunction()

# True when the target compiles a source of the checkout (Qt's resource targets compile only generated ones).
function(lumora_has_checkout_sources target out)
    lumora_target_source_paths(${target} paths IN_CHECKOUT)
    if(paths)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The sources that more than one target of the same folder compiles, as "<folder>><absolute path>".
function(lumora_find_shared_sources targets out)
    set(seen)
    set(shared)
    foreach(target IN LISTS targets)
        get_target_property(source_dir ${target} SOURCE_DIR)
        lumora_target_source_paths(${target} paths)
        set(own)
        foreach(path IN LISTS paths)
            list(APPEND own "${source_dir}>${path}")
        endforeach()
        list(REMOVE_DUPLICATES own)
        foreach(key IN LISTS own)
            if(key IN_LIST seen)
                list(APPEND shared "${key}")
            else()
                list(APPEND seen "${key}")
            endif()
        endforeach()
    endforeach()
    set(${out} ${shared} PARENT_SCOPE)
endfunction()

# Qt's resource compiler writes each file's modification time into the sources it makes (format version 2
# and later), and a fresh clone's files are all new; its comments name each file by absolute path. Every
# resource object (10 MB of shade materials among them) would miss the compiler cache in a fresh clone. So
# every rcc run of the build goes through cmake/lumora-rcc.sh, which writes format version 1 (no times) and
# names the files relative to the build folder or the checkout. A resource then has no modification time:
# the QML engine's disk cache, the one reader of it, takes the program's own time instead, as it does for
# any file without one.
function(lumora_write_resources_without_times)
    if(NOT TARGET Qt6::rcc)
        return()
    endif()
    get_target_property(rcc Qt6::rcc LOCATION)
    set(wrapper ${PROJECT_BINARY_DIR}/lumora-rcc)
    set(command "'${PROJECT_SOURCE_DIR}/cmake/lumora-rcc.sh' '${rcc}' '${PROJECT_SOURCE_DIR}' '${PROJECT_BINARY_DIR}'")
    lumora_write_if_changed(${wrapper}.in "#!/bin/sh\nexec ${command} \"$@\"\n")
    file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
        WORLD_EXECUTE)
    get_target_property(configurations Qt6::rcc IMPORTED_CONFIGURATIONS)
    foreach(configuration IN LISTS configurations)
        set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION_${configuration} ${wrapper})
    endforeach()
    set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION ${wrapper})
endfunction()

function(lumora_speed_up_targets)
    lumora_collect_targets(${PROJECT_SOURCE_DIR} targets)
    lumora_write_resources_without_times()
    set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
    set(lumora_tests_dir ${tests_dir})
    lumora_find_shared_sources("${targets}" lumora_shared_sources)
    # Qt Test gives every target that links it its source and build folders as macros (for QFINDTESTDATA
    # and QTEST_MAIN, which our GoogleTest suites do not use): they would key all their objects on the
    # checkout's folder.
    if(TARGET Qt6::Test)
        get_target_property(qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
        list(FILTER qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
        set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS "${qt_test_definitions}")
    endif()
    if(LUMORA_PRECOMPILED_HEADERS)
        lumora_add_precompiled_header_hosts()
    endif()
    set(app_dir ${PROJECT_SOURCE_DIR}/app)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(unity ${target} LUMORA_UNITY_BUILD)
        if(LUMORA_UNITY_BUILD AND NOT unity STREQUAL "OFF")
            lumora_unity_build_qml_cache(${target})
        endif()
        lumora_has_checkout_sources(${target} ours)
        if(NOT ours)
            continue()
        endif()
        lumora_localize_path_definitions(${target})
        get_target_property(source_dir ${target} SOURCE_DIR)
        cmake_path(IS_PREFIX app_dir ${source_dir} NORMALIZE in_app)
        if(LUMORA_SANITIZE AND in_app)
            target_compile_options(${target} PRIVATE ${LUMORA_SANITIZED_APP_COMPILE_OPTIONS})
        endif()
        if(LUMORA_UNITY_BUILD AND NOT unity STREQUAL "OFF")
            lumora_unity_build(${target})
        endif()
        get_target_property(pch ${target} LUMORA_PRECOMPILE_HEADERS)
        get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
        get_target_property(reused_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(LUMORA_PRECOMPILED_HEADERS AND NOT pch STREQUAL "OFF" AND NOT own_pch AND NOT reused_pch)
            get_target_property(source_dir ${target} SOURCE_DIR)
            cmake_path(IS_PREFIX tests_dir ${source_dir} NORMALIZE in_tests)
            get_target_property(libraries ${target} LINK_LIBRARIES)
            if(in_tests AND TARGET lumora_pch_test AND "GTest::gtest" IN_LIST libraries)
                if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
                    lumora_use_clang_test_header(${target})
                else()
                    target_precompile_headers(${target} REUSE_FROM lumora_pch_test)
                    lumora_skip_header_for_empty_moc(${target})
                endif()
            elseif(in_tests)
                # Test code without GoogleTest (helper programs, harness libraries) matches neither header.
            elseif(TARGET lumora_pch AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
                # In the sanitized tree the libraries below app/ take lumora_pch, and the others
                # lumora_pch_engine where their coverage matches its (the fuzz entry points and the
                # engine libraries no fuzzer links go without).
                get_target_property(options ${target} COMPILE_OPTIONS)
                set(coverage OFF)
                if(options AND "${LUMORA_FUZZER_COVERAGE_OPTIONS}" IN_LIST options)
                    set(coverage ON)
                endif()
                if(NOT LUMORA_SANITIZE OR in_app)
                    lumora_use_clang_library_header(${target} lumora_pch)
                elseif(coverage STREQUAL LUMORA_FUZZING AND NOT "-fsanitize=fuzzer" IN_LIST options)
                    lumora_use_clang_library_header(${target} lumora_pch_engine)
                endif()
            elseif(TARGET lumora_pch)
                target_precompile_headers(${target} REUSE_FROM lumora_pch)
                lumora_skip_header_for_empty_moc(${target})
            endif()
        endif()
    endforeach()
endfunction()
