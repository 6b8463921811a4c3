# frontkeeper in the real host (host-sim) on Xvfb with openbox and 50 other windows: the CPU and
# the X requests of one maintenance pass, and the host's idle CPU with and without the library.
add_executable(panel_x11_bench ${CMAKE_CURRENT_LIST_DIR}/panel_x11_bench.cpp)
target_link_libraries(panel_x11_bench PRIVATE tavisk_test_support nlohmann_json::nlohmann_json)
target_compile_definitions(panel_x11_bench PRIVATE
  HOST_SIM="$<TARGET_FILE:host-sim>"
  RENDERER_SIM="$<TARGET_FILE:renderer-sim>"
  FRONTKEEPER_PATH="$<TARGET_FILE:frontkeeper>")
add_dependencies(panel_x11_bench host-sim renderer-sim frontkeeper)
