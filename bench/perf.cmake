# Figures against the budgets (scripts/bench.sh): real server processes and the
# raw-library floor, snapshot coding and model shapes, an in-process server,
# and client frames under xvfb-run.
set(BF_PERF_DEFINES
  BF_GAME_DIR="${BF_GAME_DIR}"
  BF_SERVER_EXE="$<TARGET_FILE:server>")

# floor.cpp: the raw floor process that both the server and the floor figures run.
add_executable(bench_perf_server perf_server.cpp floor.cpp)
target_link_libraries(bench_perf_server PRIVATE test_support_server benchmark::benchmark)
target_include_directories(bench_perf_server PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_perf_server PRIVATE ${BF_PERF_DEFINES})
add_dependencies(bench_perf_server server game_dir game_data)

add_executable(bench_perf_floor perf_floor.cpp floor.cpp)
target_link_libraries(bench_perf_floor PRIVATE test_support_server benchmark::benchmark)
target_include_directories(bench_perf_floor PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_perf_floor PRIVATE ${BF_PERF_DEFINES})
add_dependencies(bench_perf_floor server game_dir game_data)

add_executable(bench_perf_core perf_core.cpp)
target_link_libraries(bench_perf_core PRIVATE client_game benchmark::benchmark)
target_compile_definitions(bench_perf_core PRIVATE ${BF_PERF_DEFINES})
add_dependencies(bench_perf_core game_data)

add_executable(bench_perf_join perf_join.cpp)
target_link_libraries(bench_perf_join PRIVATE test_support_server benchmark::benchmark)
target_include_directories(bench_perf_join PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_perf_join PRIVATE ${BF_PERF_DEFINES})
add_dependencies(bench_perf_join server game_dir game_data)

add_executable(bench_perf_client perf_client.cpp bench_window.cpp)
target_link_libraries(bench_perf_client PRIVATE client_game benchmark::benchmark)
target_compile_definitions(bench_perf_client PRIVATE ${BF_PERF_DEFINES})
add_dependencies(bench_perf_client game_data)
