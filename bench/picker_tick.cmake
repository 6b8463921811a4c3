# The view-picker's tick: CPU per idle and per capturing tick on the simulated desktop.
add_executable(picker_tick_bench ${CMAKE_CURRENT_LIST_DIR}/picker_tick.cpp)
target_link_libraries(picker_tick_bench PRIVATE picker_core platform_sim_desktop)
target_include_directories(picker_tick_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/sim/desktop)
