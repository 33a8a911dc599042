# Test support compiled once per build of the core, for the tests and the
# benchmarks alike: test_support_server holds the real-server and scripted
# player helpers over the server's build (with the in-process server fixture
# and the stand-in master server); test_support_client the same helpers over
# the client's build of the core, which the in-process game tests link. Both
# carry the window driver's screen reader for the tests that drive a real
# client.
set(BF_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(BF_SUPPORT_DEFINES
  BF_GAME_DIR="${BF_GAME_DIR}"
  BF_SERVER_EXE="$<TARGET_FILE:server>"
  BF_CLIENT_EXE="$<TARGET_FILE:client>")

add_library(test_support_server STATIC
  ${BF_SUPPORT_DIR}/ports.cpp
  ${BF_SUPPORT_DIR}/serverprocess.cpp
  ${BF_SUPPORT_DIR}/testclient.cpp
  ${BF_SUPPORT_DIR}/server_fixture.cpp
  ${BF_SUPPORT_DIR}/masterlistener.cpp
  ${BF_SUPPORT_DIR}/window_driver.cpp)
target_link_libraries(test_support_server PUBLIC server_game X11)

add_library(test_support_client STATIC
  ${BF_SUPPORT_DIR}/ports.cpp
  ${BF_SUPPORT_DIR}/serverprocess.cpp
  ${BF_SUPPORT_DIR}/testclient.cpp
  ${BF_SUPPORT_DIR}/window_driver.cpp)
target_link_libraries(test_support_client PUBLIC client_game X11)

# Fixtures that several test executables share, compiled once per build
# instead of once per executable; each links the build of the core its
# fixture is written for. They are built only for the tests that link them,
# so a build of the benchmarks alone leaves them out.
add_library(test_game_fixture STATIC EXCLUDE_FROM_ALL ${BF_SUPPORT_DIR}/game_fixture.cpp)
target_link_libraries(test_game_fixture PUBLIC client_game)
add_library(test_screen_png STATIC EXCLUDE_FROM_ALL ${BF_SUPPORT_DIR}/screen_png.cpp)
target_link_libraries(test_screen_png PUBLIC client_game)
target_compile_definitions(test_screen_png PRIVATE BF_SCREENS_DIR="${CMAKE_BINARY_DIR}/tests/screens")
add_library(test_drawing_fixture STATIC EXCLUDE_FROM_ALL ${BF_SUPPORT_DIR}/drawing_fixture.cpp)
target_link_libraries(test_drawing_fixture PUBLIC client_game)
add_library(test_audio_files STATIC EXCLUDE_FROM_ALL ${BF_SUPPORT_DIR}/audio_files.cpp)
target_link_libraries(test_audio_files PUBLIC PkgConfig::VORBISENC vorbis ogg)
add_library(test_chars_fixture_server STATIC EXCLUDE_FROM_ALL ${BF_SUPPORT_DIR}/characters_fixture.cpp)
target_link_libraries(test_chars_fixture_server PUBLIC core_server)
add_library(test_chars_fixture_client STATIC EXCLUDE_FROM_ALL ${BF_SUPPORT_DIR}/characters_fixture.cpp)
target_link_libraries(test_chars_fixture_client PUBLIC client_game)

# The headers nearly every test includes (GoogleTest, the standard library,
# glm), parsed once per build: test_support_server compiles them, and every
# other target of test code reuses its precompiled header, which is valid
# because test code is built with the same options everywhere. The game's own
# headers stay out, so that a change to one rebuilds only what includes it.
target_precompile_headers(test_support_server PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdio> <cstdlib> <filesystem>
  <fstream> <functional> <map> <memory> <set> <sstream> <string> <thread> <vector>
  <glm/glm.hpp> <glm/gtc/matrix_transform.hpp>)

set(BF_TEST_FIXTURES test_support_client test_game_fixture test_screen_png test_drawing_fixture
  test_chars_fixture_server test_chars_fixture_client)
foreach(support test_support_server test_audio_files ${BF_TEST_FIXTURES})
  # A sanitizer report of a program that the support code started fails the
  # running test.
  target_link_libraries(${support} PUBLIC GTest::gtest)
  target_include_directories(${support} PUBLIC ${BF_SUPPORT_DIR})
  target_compile_definitions(${support} PRIVATE ${BF_SUPPORT_DEFINES})
  target_compile_options(${support} PRIVATE ${BF_TEST_CODE_OPTIONS})
endforeach()
foreach(support ${BF_TEST_FIXTURES})
  target_precompile_headers(${support} REUSE_FROM test_support_server)
endforeach()
