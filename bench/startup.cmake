# The client program's start to its first game frame after joining a real
# server; starts its own X server (scripts/bench.sh runs it as it is).
add_executable(bench_startup startup_bench.cpp)
target_link_libraries(bench_startup PRIVATE test_support_server benchmark::benchmark X11)
target_include_directories(bench_startup PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_startup PRIVATE
  BF_GAME_DIR="${BF_GAME_DIR}"
  BF_SERVER_EXE="$<TARGET_FILE:server>"
  BF_CLIENT_EXE="$<TARGET_FILE:client>")
add_dependencies(bench_startup client server game_dir game_data)
