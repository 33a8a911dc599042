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

foreach(support test_support_server test_support_client)
  # A sanitizer report of a program that the support code started fails the
  # running test.
  target_link_libraries(${support} PUBLIC GTest::gtest)
  target_include_directories(${support} PUBLIC ${BF_SUPPORT_DIR})
  target_compile_definitions(${support} PRIVATE ${BF_SUPPORT_DEFINES})
  target_compile_options(${support} PRIVATE ${BF_TEST_CODE_OPTIONS})
endforeach()
