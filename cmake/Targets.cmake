# Helpers shared by the project's CMake files.

set(RD_ALL_LIBRARIES "" CACHE INTERNAL "")

# rd_glob_library(name FOLDERS ... [EXCLUDE files...] DEPS ...): a static library over every
# .cpp under the given folders. A library whose folders hold no source yet is an interface
# target, so dependants link it unchanged once sources arrive.
function(rd_glob_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE;DEPS" ${ARGN})
    set(sources "")
    foreach(folder ${ARG_FOLDERS})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
        list(APPEND sources ${found})
    endforeach()
    foreach(ex ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${ex})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        if(RD_UNITY)
            # Batches of 8 spread a cold build over every core; test objects compile meanwhile
            # (they wait for no library, only their links do).
            set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    set(RD_ALL_LIBRARIES ${name} ${RD_ALL_LIBRARIES} CACHE INTERNAL "")
endfunction()

# rd_link_check(library): the program <library>_link_check, built with everything else, of every
# object of the library (whole archive) and the libraries it links: one that calls a function of
# a higher library has an undefined reference and fails to link.
function(rd_link_check library)
    set(main ${PROJECT_BINARY_DIR}/generated/LinkCheckMain.cpp)
    if(NOT EXISTS ${main})
        file(WRITE ${main} "int main() { return 0; }\n")
    endif()
    add_executable(${library}_link_check ${main})
    target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# rd_unity_groups(target sources...): the target is compiled in unity groups of at most eight
# sources, each group within one folder two levels below the project's top folder (tests/rir/load
# with its sub-folders, say), so a file added there changes only that folder's groups. A unity
# source merges the anonymous namespaces of its files: their names must be unique within the
# folder.
function(rd_unity_groups target)
    set(previous "")
    set(count 0)
    set(chunk 0)
    list(SORT ARGN)
    foreach(source ${ARGN})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
        string(REPLACE "/" ";" parts ${rel})
        list(LENGTH parts depth)
        if(depth GREATER 3)
            list(SUBLIST parts 0 3 parts)
        else()
            list(SUBLIST parts 0 2 parts)
        endif()
        string(JOIN "_" key ${parts})
        if(NOT key STREQUAL previous)
            set(previous ${key})
            set(count 0)
            set(chunk 0)
        elseif(count EQUAL 8)
            set(count 0)
            math(EXPR chunk "${chunk} + 1")
        endif()
        math(EXPR count "${count} + 1")
        string(MAKE_C_IDENTIFIER "${key}_${chunk}" group)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endforeach()
    # A fixture in an anonymous namespace used as a test's base is reported when it is outside the
    # main file, as every test source is in a unity build.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# rd_test(name SOURCES ... DEPS ...): one GoogleTest executable, discovered by CTest when it runs.
function(rd_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
    if(RD_UNITY)
        rd_unity_groups(${name} ${ARG_SOURCES})
    endif()
    # In Debug builds (the sanitizer build among them) the tests' own sources are not optimised:
    # the code they test is (-O1), and optimising test bodies (gtest's macros expand into large
    # functions) costs two to three times their compile for little speed.
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
    # A test that skips is reported as skipped, not as passed. Listing the tests of a sanitizer
    # build on a busy machine takes longer than the default 5 s.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
                         PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    rd_tests_environment(${name}_TESTS SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy)
endfunction()

# rd_tests_environment(list VAR=value...): the environment of the tests that gtest_discover_tests
# names in its TEST_LIST variable list, set when CTest reads them. gtest_discover_tests passes its
# PROPERTIES on as words, so a list value given there keeps only its first element.
function(rd_tests_environment list)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_environment.cmake)
    set(RD_TESTS_LIST ${list})
    set(RD_TESTS_ENVIRONMENT "${ARGN}")
    file(CONFIGURE OUTPUT ${file} @ONLY CONTENT
         "if(@RD_TESTS_LIST@)\n    set_tests_properties(\${@RD_TESTS_LIST@} PROPERTIES ENVIRONMENT [==[@RD_TESTS_ENVIRONMENT@]==])\nendif()\n")
    # Read after the include file of the discovery, which sets the list.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# rd_embed_text(target FILES...): each file (GLSL sources and the like) becomes a generated
# header under the build tree at the file's own path plus ".h", holding its text as
# `kEmbedded<FileName>`; include it as "folder/File.glsl.h".
function(rd_embed_text target)
    foreach(file ${ARGN})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
        set(out ${PROJECT_BINARY_DIR}/embedded/${rel}.h)
        add_custom_command(OUTPUT ${out}
                           COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
                           DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
                           VERBATIM)
        target_sources(${target} PRIVATE ${out})
    endforeach()
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/embedded)
endfunction()
