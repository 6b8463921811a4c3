# Compiles a target's sources as one unit. Each source of a test program or a stand-in instantiates
# and emits the same GoogleTest and nlohmann-json code again, so one unit takes about a quarter of
# the time of its parts. Such sources therefore keep their file-local names distinct. The shipped
# programs and libraries are compiled file by file.
function(tavisk_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# Test code is compiled without optimisation in every build: the code under test keeps its build's
# flags, and a test body gains nothing at run time from -O3 or -O1 while they double its compile
# time (GoogleTest's and nlohmann-json's templates, instrumented under the sanitizers). The last -O
# on the command line wins, and target options come after the build type's flags.
function(tavisk_test_code target)
  target_compile_options(${target} PRIVATE -O0)
  tavisk_unity_build(${target})
endfunction()

# The cases of an executable that the GoogleTest filter names, with the labels and properties given.
# Discovery at test time drops every label after the first, so several labels travel as one
# comma-joined label; `ctest -L` matches labels as regular expressions, so `-L tsan` still finds
# "worker,tsan". No labels means no LABELS at all: an empty value would vanish from the list and
# leave LABELS to swallow the next property's name.
function(tavisk_discover_tests name filter labels)
  set(properties ${ARGN})
  if(labels)
    list(JOIN labels "," joined_labels)
    list(APPEND properties LABELS "${joined_labels}")
  endif()
  gtest_discover_tests(${name}
    TEST_FILTER "${filter}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# tavisk_add_test(NAME [TIMED] [TIMED_CASES filter] SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; its cases are discovered when ctest runs, not at build time, so a
# sanitizer build never runs test binaries while compiling. Every test executable joins the target
# test_programs, with what it runs through its dependencies: all that the sanitizer build compiles.
# Executables labelled "tsan" also join tsan_tests, which is all the ThreadSanitizer build compiles;
# those labelled "appkit" join appkit_tests, all that the AppKit build compiles.
# Cases that bound a time carry the label "timed" and hold the lock "desktop": all of an executable
# marked TIMED, or those of its cases that the GoogleTest filter TIMED_CASES names. The test command
# runs them after the rest, one at a time and alone. Every other case, those on X servers of their
# own included, may run beside any other, but for the AppKit build's desktop cases (below).
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
  add_custom_target(test_programs)
  add_custom_target(appkit_tests)
endif()

# GoogleTest and nlohmann-json, parsed again for every test program, were up to half a program's
# compile time under clang; one precompiled header per build serves them all. Clang takes it only
# where it was compiled alike, so it is compiled as a test program is (a position-independent
# executable, with -pthread, which some programs get from pkg-config); the support libraries, compiled
# as libraries, parse the headers themselves. So do GCC's builds and the AppKit build, whose test
# programs include Objective-C++.
option(TAVISK_TEST_PCH "Test programs share one precompiled header (clang)" ON)
if(TAVISK_TEST_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT TAVISK_APP_BACKEND STREQUAL "appkit"
   AND NOT TARGET tavisk_test_headers)
  add_executable(tavisk_test_headers EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/support/test_headers.cpp)
  target_compile_options(tavisk_test_headers PRIVATE -O0 -pthread)
  target_link_libraries(tavisk_test_headers PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
  target_precompile_headers(tavisk_test_headers PRIVATE <gtest/gtest.h> <nlohmann/json.hpp> <filesystem> <thread>)
endif()

function(tavisk_add_test name)
  cmake_parse_arguments(ARG "TIMED" "TIMED_CASES" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tavisk_test_code(${name})
  if(TARGET tavisk_test_headers)
    target_compile_options(${name} PRIVATE -pthread)
    target_precompile_headers(${name} REUSE_FROM tavisk_test_headers)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  # Under LeakSanitizer, the caches that fontconfig, pango, GTK and Xlib keep for the life of the
  # process are not ours to free.
  set(environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  # GNUstep applications on X servers of their own, eight at once, still now and then miss a change
  # of the desktop (the renderer in front, a client above) within the case's generous waits, so
  # they take turns, as every desktop case did before.
  set(untimed_properties ${environment})
  if("appkit" IN_LIST ARG_LABELS AND "x11" IN_LIST ARG_LABELS)
    list(APPEND untimed_properties RESOURCE_LOCK gnustep)
  endif()
  set(timed_labels ${ARG_LABELS} timed)
  if(ARG_TIMED)
    tavisk_discover_tests(${name} "*" "${timed_labels}" RESOURCE_LOCK desktop ${environment})
  elseif(ARG_TIMED_CASES)
    tavisk_discover_tests(${name} "${ARG_TIMED_CASES}" "${timed_labels}" RESOURCE_LOCK desktop ${environment})
    tavisk_discover_tests(${name} "-${ARG_TIMED_CASES}" "${ARG_LABELS}" ${untimed_properties})
  else()
    tavisk_discover_tests(${name} "*" "${ARG_LABELS}" ${untimed_properties})
  endif()
  add_dependencies(test_programs ${name})
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  if("appkit" IN_LIST ARG_LABELS)
    add_dependencies(appkit_tests ${name})
  endif()
endfunction()
