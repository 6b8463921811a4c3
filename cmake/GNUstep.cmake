# GNUstep's AppKit and Foundation for the Objective-C++ backend on Linux, compiled with GCC's
# Objective-C++ and the GNU runtime: the target tavisk_gnustep_gui carries what gnustep-config asks
# for. Its headers are system headers, so that our warnings stay on our own code.
find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags OUTPUT_VARIABLE gnustep_objc_flags
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GNUSTEP_CONFIG} --gui-libs OUTPUT_VARIABLE gnustep_gui_libs
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(gnustep_objc_flags UNIX_COMMAND "${gnustep_objc_flags}")
separate_arguments(gnustep_gui_libs UNIX_COMMAND "${gnustep_gui_libs}")

set(gnustep_includes "")
set(gnustep_definitions "")
set(gnustep_options "")
foreach(flag ${gnustep_objc_flags})
  if(flag MATCHES "^-I(.+)$")
    # "-I." and the per-user folders that do not exist add nothing.
    if(NOT CMAKE_MATCH_1 STREQUAL "." AND IS_DIRECTORY "${CMAKE_MATCH_1}")
      list(APPEND gnustep_includes "${CMAKE_MATCH_1}")
    endif()
  elseif(flag MATCHES "^-D(.+)$")
    list(APPEND gnustep_definitions "${CMAKE_MATCH_1}")
  elseif(flag MATCHES "^-f")
    list(APPEND gnustep_options "${flag}")
  endif()
  # -MMD, -MP, -g, -O2, -Wall and the like are the build's own business.
endforeach()
list(REMOVE_DUPLICATES gnustep_definitions)

set(gnustep_link "")
foreach(flag ${gnustep_gui_libs})
  if(flag MATCHES "^-l")
    list(APPEND gnustep_link "${flag}")
  elseif(flag MATCHES "^-L(.+)$")
    if(IS_DIRECTORY "${CMAKE_MATCH_1}")
      list(APPEND gnustep_link "${flag}")
    endif()
  endif()
endforeach()

add_library(tavisk_gnustep_gui INTERFACE)
target_include_directories(tavisk_gnustep_gui SYSTEM INTERFACE ${gnustep_includes})
target_compile_definitions(tavisk_gnustep_gui INTERFACE ${gnustep_definitions})
target_compile_options(tavisk_gnustep_gui INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX,OBJC>:${gnustep_options}>)
target_link_libraries(tavisk_gnustep_gui INTERFACE ${gnustep_link})
