# Voxel models, maps, collision descriptors and map queries, debug values.
# The voxel and map tests run against both builds of the core.
foreach(variant server client)
  bf_test(test_model_voxel_${variant} VARIANT core-${variant} SOURCES voxel_test.cpp)
endforeach()
foreach(variant server client)
  bf_test(test_model_map_${variant} VARIANT core-${variant} SOURCES map_test.cpp)
endforeach()
bf_test(test_model_collision VARIANT core-server SOURCES collision_test.cpp)
bf_test(test_model_debug VARIANT core-server SOURCES debug_test.cpp)
# Client drawing of maps (a window under Xvfb).
bf_test(test_model_map_drawing VARIANT client
  SOURCES map_draw_test.cpp LIBS test_drawing_fixture LABELS gl)
