# The view-picker's tick and idle CPU on a real X server (Xvfb) with 50 other windows.
add_executable(picker_x11_bench ${CMAKE_CURRENT_LIST_DIR}/picker_x11_tick.cpp)
target_link_libraries(picker_x11_bench PRIVATE tavisk_test_support picker_core platform_x11 platform_atspi)
target_compile_definitions(picker_x11_bench PRIVATE
  VIEW_PICKER="$<TARGET_FILE:view-picker>"
  RENDERER_SIM="$<TARGET_FILE:renderer-sim>"
  RESOURCES="${PROJECT_SOURCE_DIR}/picker/resources")
add_dependencies(picker_x11_bench view-picker renderer-sim)
