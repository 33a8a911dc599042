# GUI widgets and the editor camera.
bf_test(test_gui VARIANT client SOURCES gui_test.cpp)
