# The pick's latency as the user feels it (key to "activate", armed to overlay and "begin", approval
# to "ready", click to "click"), each beside its floor from the same event: on Xvfb with openbox and
# 50 other windows, view-picker under plugin-sim with query-worker and d5-sim, renderer-sim.
pkg_check_modules(PICK_ROAD_X11 REQUIRED IMPORTED_TARGET x11 xi xtst)
add_executable(pick_road_latency ${CMAKE_CURRENT_LIST_DIR}/pick_road_latency.cpp)
target_link_libraries(pick_road_latency PRIVATE tavisk_test_support picker_core tavisk_base PkgConfig::PICK_ROAD_X11 Threads::Threads)
target_compile_definitions(pick_road_latency PRIVATE
  PLUGIN_SIM="$<TARGET_FILE:plugin-sim>"
  VIEW_PICKER="$<TARGET_FILE:view-picker>"
  QUERY_WORKER="$<TARGET_FILE:query-worker>"
  D5_SIM="$<TARGET_FILE:d5-sim>"
  RENDERER_SIM="$<TARGET_FILE:renderer-sim>")
add_dependencies(pick_road_latency plugin-sim view-picker query-worker d5-sim renderer-sim)
