# runCLI against a bare spawn and wait of the same trivial CLI.
add_executable(bench_ok_cli ${CMAKE_CURRENT_LIST_DIR}/ok_cli.cpp)
add_executable(runcli_bench ${CMAKE_CURRENT_LIST_DIR}/runcli_bench.cpp)
target_link_libraries(runcli_bench PRIVATE worker_core)
target_compile_definitions(runcli_bench PRIVATE OK_CLI="$<TARGET_FILE:bench_ok_cli>")
add_dependencies(runcli_bench bench_ok_cli)
# A whole cold check of the query-worker against d5-sim, against the floor of process starts.
add_executable(check_bench ${CMAKE_CURRENT_LIST_DIR}/check_bench.cpp)
target_link_libraries(check_bench PRIVATE tavisk_base)
target_compile_definitions(check_bench PRIVATE
  QUERY_WORKER="$<TARGET_FILE:query-worker>"
  D5_SIM="$<TARGET_FILE:d5-sim>")
add_dependencies(check_bench query-worker d5-sim)
# The pick's user-facing waits through plugin-sim, against one bare d5-sim execute spawn.
add_executable(pick_latency_bench ${CMAKE_CURRENT_LIST_DIR}/pick_latency_bench.cpp)
target_link_libraries(pick_latency_bench PRIVATE tavisk_base nlohmann_json::nlohmann_json)
target_compile_definitions(pick_latency_bench PRIVATE
  PLUGIN_SIM="$<TARGET_FILE:plugin-sim>"
  QUERY_WORKER="$<TARGET_FILE:query-worker>"
  D5_SIM="$<TARGET_FILE:d5-sim>")
add_dependencies(pick_latency_bench plugin-sim query-worker d5-sim)
