# libFuzzer targets. They are built in the sanitized tree (Clang with -DLUMORA_SANITIZE=ON
# -DLUMORA_BUILD_FUZZERS=ON; scripts/build.sh --sanitize makes it in build-sanitize/), beside the
# sanitized test suites, so the code is compiled once for both; in any other build lumora_add_fuzzer does
# nothing. The fuzz entry points compile and link with -fsanitize=fuzzer; the libraries they link, and
# only those, get libFuzzer's coverage instrumentation (fuzzer-no-link), so that coverage reaches into the
# code under test. The test suites that link those libraries run that instrumentation idle (the
# sanitizer runtime's empty coverage hooks).
option(LUMORA_BUILD_FUZZERS "Build the libFuzzer targets (needs clang and LUMORA_SANITIZE)" OFF)

set(LUMORA_FUZZING OFF)
# libFuzzer's coverage instrumentation without its main: the options of the libraries the fuzzers link.
set(LUMORA_FUZZER_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
if(LUMORA_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(WARNING "LUMORA_BUILD_FUZZERS needs clang (-DCMAKE_CXX_COMPILER=clang++): no fuzzer is built")
    elseif(NOT LUMORA_SANITIZE)
        message(WARNING "LUMORA_BUILD_FUZZERS needs LUMORA_SANITIZE (the fuzzers report through the sanitizers): "
            "no fuzzer is built")
    else()
        set(LUMORA_FUZZING ON)
        add_custom_target(lumora_fuzzers)
        # The names of the fuzzers, one a line, for scripts/fuzz.sh.
        set(LUMORA_FUZZER_LIST ${CMAKE_BINARY_DIR}/fuzzers.txt)
        file(WRITE ${LUMORA_FUZZER_LIST} "")
        cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lumora_instrument_fuzzed_libraries)
    endif()
endif()

# lumora_add_fuzzer(<name> SOURCES ... LIBS ...)
# One libFuzzer executable, built into <build>/fuzzers/<name>. Its seed corpus is fuzz/corpus/<name>/,
# an optional dictionary fuzz/<name>.dict.
function(lumora_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT LUMORA_FUZZING)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    set_property(GLOBAL APPEND PROPERTY LUMORA_FUZZER_TARGETS ${name})
    add_dependencies(lumora_fuzzers ${name})
    file(APPEND ${LUMORA_FUZZER_LIST} "${name}\n")
endfunction()

# Gives every library of ours that a fuzzer links, directly or through another, the coverage
# instrumentation. Runs once all targets exist.
function(lumora_instrument_fuzzed_libraries)
    get_property(fuzzers GLOBAL PROPERTY LUMORA_FUZZER_TARGETS)
    set(pending)
    foreach(fuzzer IN LISTS fuzzers)
        get_target_property(libraries ${fuzzer} LINK_LIBRARIES)
        if(libraries)
            list(APPEND pending ${libraries})
        endif()
    endforeach()
    set(seen)
    while(pending)
        list(POP_FRONT pending library)
        if(library MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(library ${CMAKE_MATCH_1})
        endif()
        if(NOT TARGET "${library}")
            continue()
        endif()
        get_target_property(aliased ${library} ALIASED_TARGET)
        if(aliased)
            set(library ${aliased})
        endif()
        get_target_property(imported ${library} IMPORTED)
        if(imported OR library IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${library})
        get_target_property(type ${library} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            target_compile_options(${library} PRIVATE ${LUMORA_FUZZER_COVERAGE_OPTIONS})
            get_target_property(libraries ${library} LINK_LIBRARIES)
            if(libraries)
                list(APPEND pending ${libraries})
            endif()
        endif()
        get_target_property(libraries ${library} INTERFACE_LINK_LIBRARIES)
        if(libraries)
            list(APPEND pending ${libraries})
        endif()
    endwhile()
endfunction()
