# frontkeeper in the real host on Xvfb with openbox and 50 other windows: the CPU and the X requests
# of one maintenance pass, and the host's idle CPU with and without the library. The host is the
# build's: host-sim with the GTK library, or host-appkit with the AppKit one in the AppKit build.
if(TAVISK_APP_BACKEND STREQUAL "appkit")
  set(panel_bench_host host-appkit)
else()
  set(panel_bench_host host-sim)
endif()
add_executable(panel_x11_bench ${CMAKE_CURRENT_LIST_DIR}/panel_x11_bench.cpp)
target_link_libraries(panel_x11_bench PRIVATE tavisk_test_support nlohmann_json::nlohmann_json)
target_compile_definitions(panel_x11_bench PRIVATE
  HOST_PROGRAM="$<TARGET_FILE:${panel_bench_host}>"
  HOST_NAME="${panel_bench_host}"
  RENDERER_SIM="$<TARGET_FILE:renderer-sim>"
  FRONTKEEPER_PATH="$<TARGET_FILE:frontkeeper>")
add_dependencies(panel_x11_bench ${panel_bench_host} renderer-sim frontkeeper)
