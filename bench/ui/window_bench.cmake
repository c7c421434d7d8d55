# The main-window driver of the CPU figures and the screenshots (window_run, window_shot).
add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
target_link_libraries(window_bench PRIVATE velmora_ui velmora_app_widgets velmora_panels velmora_bench_support)
velmora_warnings(window_bench)
