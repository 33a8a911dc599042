# Physics world benchmarks: one sub-step of a busy world, model shapes, block ordinals.
add_executable(bench_world world_bench.cpp)
target_link_libraries(bench_world PRIVATE core_server benchmark::benchmark)
target_compile_definitions(bench_world PRIVATE
  BF_GAME_DIR="${BF_GAME_DIR}"
  BF_WORLD_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/world")
