# Benchmark of frontkeeper's maintenance pass on the simulated application.
add_executable(frontkeeper_pass_bench ${CMAKE_CURRENT_LIST_DIR}/frontkeeper_pass_bench.cpp)
target_link_libraries(frontkeeper_pass_bench PRIVATE platform_sim_app benchmark::benchmark ${CMAKE_DL_LIBS})
target_compile_definitions(frontkeeper_pass_bench PRIVATE FRONTKEEPER_PATH="$<TARGET_FILE:frontkeeper_sim>")
add_dependencies(frontkeeper_pass_bench frontkeeper_sim)
