# What `cmake --install` lays out, under the GNU directories, and the Debian packages CPack makes.
#
#   the programs the plug-in starts   libexec/tavisk/query-worker,
#                                     libexec/tavisk/view-picker/ (the program, resources/ beside it)
#   the libraries it loads            lib/lib*.so.1 (with sonames) and their links
#   their C headers                   include/tavisk/
#   pkg-config and CMake packages     lib/pkgconfig/, lib/cmake/TaviskNative/
#   the stand-ins (component          libexec/tavisk/stand-ins/: d5-sim, plugin-sim, renderer-sim,
#   "stand-ins", not by default)      host-sim
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(tavisk_libexec ${CMAKE_INSTALL_LIBEXECDIR}/tavisk)

# Every frontkeeper build of the table, then swatchward, each with its public header, its
# pkg-config description and an export that a program linked against it can call.
include(${PROJECT_SOURCE_DIR}/native/frontkeeper/builds.cmake)
set(tavisk_libraries "")
set(tavisk_headers "")
foreach(build ${frontkeeper_builds})
  set(library ${frontkeeper_${build}_library})
  list(APPEND tavisk_libraries ${library})
  list(APPEND tavisk_headers ${PROJECT_SOURCE_DIR}/native/frontkeeper/${frontkeeper_${build}_header})
  set(tavisk_${library}_header ${frontkeeper_${build}_header})
  set(tavisk_${library}_description "${frontkeeper_${build}_description}")
  set(tavisk_${library}_probe ${frontkeeper_${build}_prefix}status)
endforeach()
list(APPEND tavisk_libraries swatchward)
list(APPEND tavisk_headers ${PROJECT_SOURCE_DIR}/native/swatchward/swatchward.h)
list(REMOVE_DUPLICATES tavisk_headers)
set(tavisk_swatchward_header swatchward.h)
set(tavisk_swatchward_description "Tavisk colour panel guard (zq_guard_ functions), loaded into a GTK host")
set(tavisk_swatchward_probe zq_guard_active)
foreach(library ${tavisk_libraries})
  if(NOT TARGET ${library})
    message(FATAL_ERROR "the shipped library ${library} is not defined")
  endif()
endforeach()

# The programs: the plug-in starts them, nobody types their names, so they live in libexec. The
# picker keeps its cursor images beside it, where it looks for them.
install(TARGETS query-worker RUNTIME DESTINATION ${tavisk_libexec} COMPONENT native)
install(TARGETS view-picker RUNTIME DESTINATION ${tavisk_libexec}/view-picker COMPONENT native)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/picker/resources/ DESTINATION ${tavisk_libexec}/view-picker/resources
  COMPONENT native)

foreach(library ${tavisk_libraries})
  set_target_properties(${library} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tavisk>)
endforeach()
install(TARGETS ${tavisk_libraries} EXPORT TaviskNativeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT native)
install(FILES ${tavisk_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavisk COMPONENT native)

# One pkg-config file for each library, found relative to itself so that the tree can be installed
# under any prefix.
file(RELATIVE_PATH pc_up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
foreach(library ${tavisk_libraries})
  set(pc_library ${library})
  string(REPLACE "_" "-" pc_name ${library})
  set(pc_description "${tavisk_${library}_description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc_name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc_name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT native)
endforeach()

# What scripts/check_install.sh checks in the installed tree and the packages, one library a line:
# name, soname, file, an export to call, its header.
set(installed_libraries "")
foreach(library ${tavisk_libraries})
  string(APPEND installed_libraries "${library} $<TARGET_SONAME_FILE_NAME:${library}> $<TARGET_FILE_NAME:${library}> "
    "${tavisk_${library}_probe} ${tavisk_${library}_header}\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/installed_libraries.txt CONTENT "${installed_libraries}")

set(tavisk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TaviskNative)
install(EXPORT TaviskNativeTargets NAMESPACE Tavisk:: DESTINATION ${tavisk_cmake_dir} COMPONENT native)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/TaviskNativeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TaviskNativeConfig.cmake INSTALL_DESTINATION ${tavisk_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TaviskNativeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TaviskNativeConfig.cmake ${CMAKE_BINARY_DIR}/TaviskNativeConfigVersion.cmake
  DESTINATION ${tavisk_cmake_dir} COMPONENT native)

# The stand-ins, for trying the native side without the renderer, the plug-in or the host.
install(TARGETS d5-sim plugin-sim renderer-sim host-sim RUNTIME DESTINATION ${tavisk_libexec}/stand-ins
  COMPONENT stand-ins EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavisk-native)
set(CPACK_PACKAGE_VENDOR "Vexo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Native side of the Tavisk material panel")
set(CPACK_PACKAGE_CONTACT "Tavisk native team <tavisk-native@vexo.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL native stand-ins)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_NATIVE_PACKAGE_NAME tavisk-native)
set(CPACK_DEBIAN_STAND-INS_PACKAGE_NAME tavisk-native-stand-ins)
set(CPACK_DEBIAN_STAND-INS_PACKAGE_DEPENDS "tavisk-native (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_STAND-INS_DESCRIPTION "Stand-ins for the D5 command-line tool, the plug-in, the renderer and the host")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
