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

# rd_test(name SOURCES ... DEPS ...): one GoogleTest executable, discovered by CTest when it runs.
function(rd_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
    # A test that skips is reported as skipped, not as passed.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy"
                                    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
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
