# The program's translations: i18n/lmx_<language>.ts, made and kept current by lupdate from the C++ and QML
# sources, compiled to .qm by lrelease when the shell library builds and carried in it as
# ":/i18n/lmx_<language>.qm" (LMApplicationController::setLanguage loads them from there). English is the
# sources' own language and has no file.
#
# Included by app/shell/CMakeLists.txt, so that the compiled files belong to the shell library's resources.
#
#   cmake --build build --target update_translations
#
# brings every .ts file up to date with the sources: new texts come in unfinished, texts that left the
# sources are dropped. Locations stay out of the files, so an update changes only what changed in the texts.
# The suite's translation check (tests/i18n) runs the same lupdate over the same sources.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

set(lumora_languages ar es fr pt ru)
set(lumora_ts_files)
foreach(language IN LISTS lumora_languages)
    list(APPEND lumora_ts_files ${PROJECT_SOURCE_DIR}/i18n/lmx_${language}.ts)
endforeach()

# Every source of the program that may hold a user-visible text. The cloud client layer stands in for the
# back-end's client kit and shows the user no text of its own.
file(GLOB_RECURSE lumora_translated_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/app/*.qml
    ${PROJECT_SOURCE_DIR}/engine/*.cpp ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/engine/*.qml)
list(FILTER lumora_translated_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/app/(protocol|backend|cloudclient)/")
list(SORT lumora_translated_sources)
set(lumora_translation_include_dirs ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/engine)
set(lumora_lupdate_options -locations none)

qt_add_translations(lmx_shell
    TS_FILES ${lumora_ts_files}
    SOURCES ${lumora_translated_sources}
    INCLUDE_DIRECTORIES ${lumora_translation_include_dirs}
    LUPDATE_OPTIONS ${lumora_lupdate_options} -no-obsolete
    LRELEASE_OPTIONS -silent)

# The same lupdate input as one list file (include folders as "-I <folder>" lines, then the sources), for the
# translation check.
list(TRANSFORM lumora_translation_include_dirs PREPEND "-I" OUTPUT_VARIABLE lumora_lupdate_list)
list(APPEND lumora_lupdate_list ${lumora_translated_sources})
list(JOIN lumora_lupdate_list "\n" lumora_lupdate_list)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/i18n/lupdate-sources.lst CONTENT "${lumora_lupdate_list}\n")
set_property(GLOBAL PROPERTY LUMORA_LANGUAGES ${lumora_languages})
set_property(GLOBAL PROPERTY LUMORA_LUPDATE_OPTIONS ${lumora_lupdate_options})
