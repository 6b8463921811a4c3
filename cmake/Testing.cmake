# tavisk_add_test(NAME [TIMED] SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; its cases are discovered when ctest runs, not at build time, so a
# sanitizer build never runs test binaries while compiling. Every test executable joins the target
# test_programs, with what it runs through its dependencies: all that the sanitizer build compiles.
# Executables labelled "tsan" also join tsan_tests, which is all the ThreadSanitizer build compiles.
# Cases that start X servers (label "x11") or bound a time (TIMED) hold the lock "desktop", so that
# a parallel run never has two of them starving each other; the quick unit tests run beside them.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
  add_custom_target(test_programs)
endif()

# One precompiled header serves every test program: GoogleTest, nlohmann-json and the standard
# headers the tests share take most of each test source's compile time. It is built once, in a
# program of its own that is compiled like the tests (an executable, so position-independent in the
# same way), and the tests reuse it.
if(NOT TARGET tavisk_test_pch)
  add_executable(tavisk_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(tavisk_test_pch PRIVATE GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads
                                                nlohmann_json::nlohmann_json)
  # GLib's compile flags bring -pthread to some tests, and the shared header must see the macros
  # they see.
  target_compile_options(tavisk_test_pch PRIVATE -pthread)
  target_precompile_headers(tavisk_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp>
    <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map>
    <memory> <optional> <set> <sstream> <string> <thread> <vector>)
endif()

function(tavisk_add_test name)
  cmake_parse_arguments(ARG "TIMED" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM tavisk_test_pch)
  # Discovery at test time drops every label after the first, so several labels travel as one
  # comma-joined label; `ctest -L` matches labels as regular expressions, so `-L tsan` still finds
  # "worker,tsan".
  list(JOIN ARG_LABELS "," joined_labels)
  set(properties LABELS "${joined_labels}")
  if(ARG_TIMED OR "x11" IN_LIST ARG_LABELS)
    list(APPEND properties RESOURCE_LOCK desktop)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  add_dependencies(test_programs ${name})
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
endfunction()
