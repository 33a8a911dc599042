# The generated data set: every file the programs load exists, loads with the game's own
# loaders and decodes; two generator runs give the same bytes.
pkg_check_modules(BF_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
bf_test(test_data VARIANT core-server SOURCES data_test.cpp
  LIBS PkgConfig::VORBISFILE PkgConfig::BF_FREETYPE
  WORKDIR ${BF_GAME_DIR} TIMEOUT 300 COST 15)
target_compile_definitions(test_data PRIVATE BF_DATAGEN_EXE="$<TARGET_FILE:datagen>")
add_dependencies(test_data game_data)
