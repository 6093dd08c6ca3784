# libFuzzer targets. They are built only in a tree configured with clang and
# -DLUMORA_BUILD_FUZZERS=ON (scripts/fuzz.sh makes one in build-fuzz/); in any other build
# lumora_add_fuzzer does nothing. Included before the engine so that everything in a fuzzing tree
# is instrumented and coverage reaches into the libraries under test.
option(LUMORA_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)

set(LUMORA_FUZZING OFF)
if(LUMORA_BUILD_FUZZERS)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(LUMORA_FUZZING ON)
        # Without the vptr check: the engine's object registries (ManagedArray) list each object from
        # their own constructor, before the derived part exists, and the check reports that at start-up
        # in every program that links the engine.
        add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
            -fno-sanitize-recover=undefined -fno-omit-frame-pointer
            -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/sanitizer-ignorelist.txt)
        add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
        add_custom_target(lumora_fuzzers)
        # The names of the fuzzers, one a line, for scripts/fuzz.sh.
        set(LUMORA_FUZZER_LIST ${CMAKE_BINARY_DIR}/fuzzers.txt)
        file(WRITE ${LUMORA_FUZZER_LIST} "")
    else()
        message(WARNING "LUMORA_BUILD_FUZZERS needs clang (-DCMAKE_CXX_COMPILER=clang++): no fuzzer is built")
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
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    add_dependencies(lumora_fuzzers ${name})
    file(APPEND ${LUMORA_FUZZER_LIST} "${name}\n")
endfunction()
