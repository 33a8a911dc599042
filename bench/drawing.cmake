# Drawing benchmarks (run under xvfb-run): mesh recording, blocks and map props.
add_executable(bench_drawing drawing_bench.cpp bench_window.cpp)
target_link_libraries(bench_drawing PRIVATE client_game benchmark::benchmark)
target_compile_definitions(bench_drawing PRIVATE BF_GAME_DIR="${BF_GAME_DIR}")
