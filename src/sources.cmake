# Every source file of both programs, listed once. Included by src/CMakeLists.txt
# and by the fuzz build (tests/fuzz), so neither keeps a copy.
# Paths are relative to this folder; BF_SRC_DIR is set to it.
set(BF_SRC_DIR ${CMAKE_CURRENT_LIST_DIR})

# The wire protocol and name checks on their own: part of the core, listed
# apart for the fuzz build's client-side message target.
set(CORE_PROTOCOL_SOURCES
  core/datastream.cpp
  core/packet.cpp
  core/color.cpp
  core/files.cpp
)

# Shared core: compiled twice, for the server (core_server) and with
# BF_CLIENT defined into the client library. Grep for BF_CLIENT to see every
# place where the two programs differ.
set(CORE_SOURCES
  ${CORE_PROTOCOL_SOURCES}
  core/network.cpp
  core/timer.cpp
  core/world.cpp
  core/world_objects.cpp
  core/world_character.cpp
  core/world_entity.cpp
  core/world_compound.cpp
  core/collision.cpp
  core/voxel.cpp
  core/voxel_palette.cpp
  core/map.cpp
  core/tool.cpp
  core/debug.cpp
)

# Client drawing of the core's models: the drawing halves of core modules
# (the BF_CLIENT members their headers declare) and the world mesh.
set(CLIENT_RENDER_SOURCES
  client/render/world_draw.cpp
  client/render/world_mesh.cpp
  client/render/voxel_mesh.cpp
  client/render/map_draw.cpp
  client/render/tool_draw.cpp
  client/render/color_draw.cpp
)

# Dedicated server.
set(SERVER_SOURCES
  server/server.cpp
  server/server_rules.cpp
  server/server_objects.cpp
  server/server_peer.cpp
  server/server_master.cpp
  server/script.cpp
)

# The client platform's file readers that need no window: settings and sound
# decoding (part of the platform, listed apart for the fuzz build).
set(CLIENT_FILE_SOURCES
  client/platform/configfile.cpp
  client/platform/audio.cpp
  client/platform/tinythread.cpp
)

# Client platform: application loop, drawing, images, text, assets, settings, sound.
set(CLIENT_PLATFORM_SOURCES
  ${CLIENT_FILE_SOURCES}
  client/platform/run.cpp
  client/platform/draw.cpp
  client/platform/image.cpp
  client/platform/shader.cpp
  client/platform/fonts.cpp
  client/platform/assets.cpp
  client/platform/audiomanager.cpp
)

# Client game: scenes, widgets, main menu, game scene, heads-up display.
set(CLIENT_GAME_SOURCES
  client/scene.cpp
  client/scenes.cpp
  client/gui.cpp
  client/gui_text.cpp
  client/menu.cpp
  client/game.cpp
  client/game_net.cpp
  client/game_input.cpp
  client/game_draw.cpp
  client/game_entities.cpp
  client/hud.cpp
  client/hud_draw.cpp
)

# Content editors.
set(EDITOR_SOURCES
  client/editor/commoneditor.cpp
  client/editor/mapeditor.cpp
  client/editor/mapeditor_draw.cpp
  client/editor/voxeditor.cpp
  client/editor/voxeditor_draw.cpp
  client/editor/voxeditor_edit.cpp
  client/editor/voxeditor_lod.cpp
)

# The client's start: creates the four scenes (it names the editors' classes,
# so it is built with the editors) and picks the first one. The program's
# main() is client/main.cpp, outside the library.
set(CLIENT_START_SOURCES
  client/client_main.cpp
)

# Include folders: a build sees its own folder and those below it, never one
# above. The server's targets and either build of the core see no client
# folder; the client's layers run core <- platform <- render <- game <- editors.
set(CORE_INCLUDE_DIRS ${BF_SRC_DIR}/core)
set(SERVER_INCLUDE_DIRS ${BF_SRC_DIR}/server)
set(PLATFORM_INCLUDE_DIRS ${BF_SRC_DIR}/client/platform)
set(RENDER_INCLUDE_DIRS ${BF_SRC_DIR}/client/render)
set(GAME_INCLUDE_DIRS ${BF_SRC_DIR}/client)
set(EDITOR_INCLUDE_DIRS ${BF_SRC_DIR}/client/editor)
# Every client folder but render's, for code that sees the whole client (tests).
set(CLIENT_INCLUDE_DIRS ${GAME_INCLUDE_DIRS} ${PLATFORM_INCLUDE_DIRS} ${EDITOR_INCLUDE_DIRS})

# Libraries and definitions of the core in either build.
set(CORE_DEFS GLM_FORCE_CTOR_INIT GLM_ENABLE_EXPERIMENTAL)
