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

# tavisk_add_test(NAME [TIMED] SOURCES ... [LIBS ...] [LABELS ...])
# One GoogleTest executable; its cases are discovered when ctest runs, not at build time, so a
# sanitizer build never runs test binaries while compiling. Every test executable joins the target
# test_programs, with what it runs through its dependencies: all that the sanitizer build compiles.
# Executables labelled "tsan" also join tsan_tests, which is all the ThreadSanitizer build compiles;
# those labelled "appkit" join appkit_tests, all that the AppKit build compiles.
# Cases that start X servers (label "x11") or bound a time (TIMED) hold the lock "desktop", so that
# a parallel run never has two of them starving each other; the quick unit tests run beside them.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
  add_custom_target(test_programs)
  add_custom_target(appkit_tests)
endif()

function(tavisk_add_test name)
  cmake_parse_arguments(ARG "TIMED" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tavisk_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  # Discovery at test time drops every label after the first, so several labels travel as one
  # comma-joined label; `ctest -L` matches labels as regular expressions, so `-L tsan` still finds
  # "worker,tsan". No labels means no LABELS at all: an empty value would vanish from the list and
  # leave LABELS to swallow the next property's name.
  set(properties "")
  if(ARG_LABELS)
    list(JOIN ARG_LABELS "," joined_labels)
    list(APPEND properties LABELS "${joined_labels}")
  endif()
  if(ARG_TIMED OR "x11" IN_LIST ARG_LABELS)
    list(APPEND properties RESOURCE_LOCK desktop)
  endif()
  # Under LeakSanitizer, the caches that fontconfig, pango, GTK and Xlib keep for the life of the
  # process are not ours to free.
  list(APPEND properties ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  add_dependencies(test_programs ${name})
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  if("appkit" IN_LIST ARG_LABELS)
    add_dependencies(appkit_tests ${name})
  endif()
endfunction()
