# Game scene benchmarks (run under xvfb-run): the client's update and one snapshot.
add_executable(bench_game game_bench.cpp)
target_link_libraries(bench_game PRIVATE client_game benchmark::benchmark)
target_compile_definitions(bench_game PRIVATE BF_GAME_DIR="${BF_GAME_DIR}")
add_dependencies(bench_game game_dir game_data)
