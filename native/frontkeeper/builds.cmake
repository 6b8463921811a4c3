# The builds of the pinning library, one row each, and the only place they are listed. A build's
# behaviour follows from its row alone: its rule and each of its features become compile
# definitions of their own, its exports are the functions its features bring, and the targets,
# version scripts, install rules, packages and test parameters are all made from these rows. No
# row's place in the table means anything, so adding one changes nothing for the others.
#
# Read by native/frontkeeper/CMakeLists.txt (the libraries, and the tests' table through
# test_table.cmake) and by cmake/Install.cmake (install rules, packages and the list that
# scripts/check_install.sh checks). Besides the rules, features and functions below, it sets:
#   frontkeeper_builds                 the names, in table order
#   frontkeeper_<name>_library         the library's target and file name (lib<library>.so)
#   frontkeeper_<name>_prefix          what every exported C function's name starts with
#   frontkeeper_<name>_rule            the level and front rule (window_policy.cpp)
#   frontkeeper_<name>_features        its features, from frontkeeper_features
#   frontkeeper_<name>_functions       the C functions it exports, without the prefix
#   frontkeeper_<name>_header          its public C header
#   frontkeeper_<name>_title           the title it gives the bound panel
#   frontkeeper_<name>_description     its pkg-config description

# full          pinned, brush or a scoped partner in front engages the policy
# brush_gated   only the pin and the brush engage; the renderer counts while a brush runs
# scope_less    no partners; raised only while the host is active
# pin_floating  no partners; a pinned panel floats also while the host is inactive
# direct        no maintenance: set writes the level and the hide setting itself
set(frontkeeper_rules full brush_gated scope_less pin_floating direct)

# focus_and_order  remembering the focus window, raising the panel, reading its front state
# engagement       the brush flag, the observers, the guard timer, the maintenance pass and the
#                  diagnostics
# renderer_scope   the renderer as a partner: its scope, its process in front, the workspace
#                  observer, its diagnostics keys
# picker_scope     the picker as a partner beside a scoped renderer
set(frontkeeper_features focus_and_order engagement renderer_scope picker_scope)

# Every C function a build can export, in version script order, with what brings it; "always"
# marks the ones every build has.
set(frontkeeper_functions
  bind:always release:always set:always brush_active:engagement renderer_scope:renderer_scope
  picker_scope:picker_scope keep_front:engagement status:always level:always
  capture_focus:focus_and_order raise:focus_and_order front_state:focus_and_order
  minimized:focus_and_order diagnostics:engagement)

set(frontkeeper_builds "")

# frontkeeper_build(<name> <library> <prefix> <rule> <feature>...
#                   [TITLE <text>] [HEADER <file>] [DESCRIPTION <text>])
function(frontkeeper_build name library prefix rule)
  cmake_parse_arguments(ARG "" "TITLE;HEADER;DESCRIPTION" "" ${ARGN})
  set(features ${ARG_UNPARSED_ARGUMENTS})
  set(where "frontkeeper build ${name}")
  if(NOT name MATCHES "^[a-z][a-z0-9_]*$" OR NOT library MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${where}: names are lower case words joined by _")
  endif()
  if(name IN_LIST frontkeeper_builds)
    message(FATAL_ERROR "${where}: listed twice")
  endif()
  foreach(other ${frontkeeper_builds})
    if(frontkeeper_${other}_library STREQUAL library)
      message(FATAL_ERROR "${where}: library ${library} is already build ${other}")
    endif()
  endforeach()
  if(NOT prefix MATCHES "^[a-z][a-z0-9_]*_$")
    message(FATAL_ERROR "${where}: the prefix ${prefix} must be a C identifier ending in _")
  endif()
  if(NOT rule IN_LIST frontkeeper_rules)
    message(FATAL_ERROR "${where}: no rule ${rule}; the rules are ${frontkeeper_rules}")
  endif()
  foreach(feature ${features})
    if(NOT feature IN_LIST frontkeeper_features)
      message(FATAL_ERROR "${where}: no feature ${feature}; the features are ${frontkeeper_features}")
    endif()
  endforeach()
  # The picker counts only while the renderer it works for is scoped.
  if("picker_scope" IN_LIST features AND NOT "renderer_scope" IN_LIST features)
    message(FATAL_ERROR "${where}: picker_scope needs renderer_scope")
  endif()
  if(ARG_TITLE MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${where}: the title holds a quote or a backslash")
  endif()

  set(functions "")
  foreach(entry ${frontkeeper_functions})
    string(REPLACE ":" ";" pair ${entry})
    list(GET pair 0 function)
    list(GET pair 1 brought_by)
    if(brought_by STREQUAL "always" OR brought_by IN_LIST features)
      list(APPEND functions ${function})
    endif()
  endforeach()

  if(NOT DEFINED ARG_TITLE)
    set(ARG_TITLE "Tavisk")
  endif()
  if(NOT DEFINED ARG_HEADER)
    set(ARG_HEADER frontkeeper.h)
  endif()
  if(NOT DEFINED ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "Tavisk panel pinning, ${library} build (${prefix} functions), loaded into a GTK host")
  endif()

  set(frontkeeper_builds ${frontkeeper_builds} ${name} PARENT_SCOPE)
  set(frontkeeper_${name}_library ${library} PARENT_SCOPE)
  set(frontkeeper_${name}_prefix ${prefix} PARENT_SCOPE)
  set(frontkeeper_${name}_rule ${rule} PARENT_SCOPE)
  set(frontkeeper_${name}_features ${features} PARENT_SCOPE)
  set(frontkeeper_${name}_functions ${functions} PARENT_SCOPE)
  set(frontkeeper_${name}_header ${ARG_HEADER} PARENT_SCOPE)
  set(frontkeeper_${name}_title "${ARG_TITLE}" PARENT_SCOPE)
  set(frontkeeper_${name}_description "${ARG_DESCRIPTION}" PARENT_SCOPE)
endfunction()

# brush_gated -> BrushGated (UPPER) or brushGated (LOWER): a table name as C++ spells it.
function(frontkeeper_camel_case out first_letter name)
  string(REPLACE "_" ";" words ${name})
  set(camel "")
  foreach(word ${words})
    string(SUBSTRING ${word} 0 1 head)
    string(SUBSTRING ${word} 1 -1 tail)
    if(camel OR first_letter STREQUAL "UPPER")
      string(TOUPPER ${head} head)
    endif()
    string(APPEND camel ${head}${tail})
  endforeach()
  set(${out} ${camel} PARENT_SCOPE)
endfunction()

#                 name          library                   prefix   rule          features
frontkeeper_build(full          frontkeeper               zq_pin_  full          focus_and_order engagement renderer_scope picker_scope)
frontkeeper_build(renderer      frontkeeper_renderer      zq_pin_  full          focus_and_order engagement renderer_scope)
frontkeeper_build(brush_gated   frontkeeper_brush_gated   zq_pin_  brush_gated   focus_and_order engagement renderer_scope)
frontkeeper_build(scope_less    frontkeeper_scope_less    zq_pin_  scope_less    focus_and_order engagement)
frontkeeper_build(lighting      frontkeeper_lighting      wv_pin_  scope_less    focus_and_order engagement
  TITLE "Vexo 工作台 · 灯光"
  HEADER frontkeeper_lighting.h
  DESCRIPTION "Tavisk panel pinning for the lighting panel (wv_pin_ functions), loaded into a GTK host")
frontkeeper_build(pin_floating  frontkeeper_pin_floating  zq_pin_  pin_floating  focus_and_order engagement)
frontkeeper_build(direct        frontkeeper_direct        zq_pin_  direct        focus_and_order)
frontkeeper_build(minimal       frontkeeper_minimal       zq_pin_  direct)
