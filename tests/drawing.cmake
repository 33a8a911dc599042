# Drawing: images, shaders, shape helpers, text, voxel meshes, the asset
# catalogue and the world's client drawing. Windows open under Xvfb.
bf_test(test_drawing VARIANT client
  SOURCES drawing_fixture.cpp drawing_image_test.cpp drawing_shapes_test.cpp
          drawing_text_test.cpp drawing_mesh_test.cpp drawing_world_test.cpp
  LABELS drawing gl)
