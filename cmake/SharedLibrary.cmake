# Libraries that the plug-in loads into the host application, and their test-only twins.

# Exports exactly the named C functions of <target>; everything else stays hidden: a version script
# for GNU ld, an exported-symbols list (C names with their leading underscore) for Apple's linker.
function(_tavisk_export_only target)
  if(APPLE)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    set(text "")
    foreach(name ${ARGN})
      string(APPEND text "_${name}\n")
    endforeach()
    file(WRITE ${list_file} "${text}")
    target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${list_file}")
  else()
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    set(text "{\n  global:\n")
    foreach(name ${ARGN})
      string(APPEND text "    ${name};\n")
    endforeach()
    string(APPEND text "  local: *;\n};\n")
    file(WRITE ${list_file} "${text}")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${list_file}")
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    OBJCXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${list_file})
endfunction()

# tavisk_shipped_library(<target> EXPORTS <symbol>...)
# A SHARED library as a host loads it: the named exports only, no run path into the build tree,
# and linked no-delete, so a host that dlcloses it keeps the library's observers, timers and hooks
# valid. Outside the sanitizer builds every symbol must resolve at link time, so a shipped library
# never leans on something only a test host provides.
function(tavisk_shipped_library target)
  cmake_parse_arguments(ARG "" "" "EXPORTS" ${ARGN})
  _tavisk_export_only(${target} ${ARG_EXPORTS})
  # Apple's linker refuses undefined symbols by default, and dyld never unloads an image that holds
  # Objective-C code, which both libraries do; GNU ld is told both.
  if(NOT APPLE)
    target_link_options(${target} PRIVATE "LINKER:-z,nodelete")
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${target} PRIVATE "LINKER:-z,defs")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
endfunction()

# tavisk_test_library(<target> EXPORTS <symbol>...)
# The same library built against a stand-in platform for the tests: the same exports, but
# unloadable, so that each test can load a fresh copy with a fresh state.
function(tavisk_test_library target)
  cmake_parse_arguments(ARG "" "" "EXPORTS" ${ARGN})
  _tavisk_export_only(${target} ${ARG_EXPORTS})
endfunction()
