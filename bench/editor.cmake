# Voxel editor frames (run under xvfb-run): the editor's own update and draw
# with its start-up model, after a refused model and at its largest floor.
add_executable(bench_editor editor_bench.cpp ${CMAKE_SOURCE_DIR}/tests/support/screen_png.cpp)
# The picture writer says each picture it saves as a step of a running test
# (none here).
target_link_libraries(bench_editor PRIVATE client_game benchmark::benchmark GTest::gtest)
target_include_directories(bench_editor PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_editor PRIVATE BF_GAME_DIR="${BF_GAME_DIR}" BF_SCREENS_DIR="${CMAKE_BINARY_DIR}/tests/screens")
add_dependencies(bench_editor game_dir game_data)
