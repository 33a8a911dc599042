# Drawing: images, shaders, shape helpers, text, voxel meshes, the asset
# catalogue and the world's client drawing. Windows open under Xvfb.
bf_test(test_drawing VARIANT client
  SOURCES drawing_image_test.cpp drawing_shapes_test.cpp
          drawing_text_test.cpp drawing_text_fuzz_test.cpp drawing_mesh_test.cpp drawing_world_test.cpp
  LIBS test_drawing_fixture LABELS drawing gl COST 15)

bf_test(test_contactsheet VARIANT client
  SOURCES drawing_contactsheet_test.cpp LIBS test_drawing_fixture
  LABELS drawing gl COST 15)
target_compile_definitions(test_contactsheet PRIVATE
  CONTACTSHEET_EXE="$<TARGET_FILE:contactsheet>")
add_dependencies(test_contactsheet contactsheet)
