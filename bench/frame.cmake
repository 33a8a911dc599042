# The real game-scene frame (run under xvfb-run): AO off and on, the world pass
# and the floor drawn from static buffers, with the two images compared.
add_executable(bench_frame frame_bench.cpp frame_floor.cpp)
target_link_libraries(bench_frame PRIVATE client_game benchmark::benchmark)
target_compile_definitions(bench_frame PRIVATE BF_GAME_DIR="${BF_GAME_DIR}"
  BF_SCREENS_DIR="${CMAKE_BINARY_DIR}/tests/screens")
add_dependencies(bench_frame game_dir game_data)
