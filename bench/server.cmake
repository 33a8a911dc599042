# Dedicated server benchmark: one loop pass's work next to a raw Bullet step.
add_executable(bench_server server_bench.cpp)
target_include_directories(bench_server PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(bench_server PRIVATE test_support_server benchmark::benchmark)
target_compile_definitions(bench_server PRIVATE
  BF_GAME_DIR="${BF_GAME_DIR}"
  BF_SERVER_EXE="$<TARGET_FILE:server>")
add_dependencies(bench_server game_dir game_data)
