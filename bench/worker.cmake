# runCLI against a bare posix_spawn + waitpid of the same trivial CLI.
if(TARGET worker_frame)
  add_executable(bench_ok_cli ${CMAKE_CURRENT_LIST_DIR}/ok_cli.cpp)
  add_executable(runcli_bench ${CMAKE_CURRENT_LIST_DIR}/runcli_bench.cpp)
  target_link_libraries(runcli_bench PRIVATE worker_frame)
  target_compile_definitions(runcli_bench PRIVATE OK_CLI="$<TARGET_FILE:bench_ok_cli>")
  add_dependencies(runcli_bench bench_ok_cli)
endif()
