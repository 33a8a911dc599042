# Frames over maps of many props (run under xvfb-run): the map editor's and
# the game's, over the shipped map and over maps of 100 and 400 props.
add_executable(bench_props props_bench.cpp)
target_link_libraries(bench_props PRIVATE client_game benchmark::benchmark)
target_compile_definitions(bench_props PRIVATE BF_GAME_DIR="${BF_GAME_DIR}"
  BF_SCREENS_DIR="${CMAKE_BINARY_DIR}/bench/screens")
add_dependencies(bench_props game_dir game_data)
