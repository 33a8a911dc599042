# Every library comes from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Bullet: CMake's own module (Debian's config file has a broken include path).
find_package(Bullet REQUIRED)
add_library(bf_bullet INTERFACE)
target_include_directories(bf_bullet SYSTEM INTERFACE ${BULLET_INCLUDE_DIRS})
target_link_libraries(bf_bullet INTERFACE ${BULLET_LIBRARIES})

find_package(PhysFS REQUIRED)
add_library(bf_physfs INTERFACE)
target_include_directories(bf_physfs SYSTEM INTERFACE ${PHYSFS_INCLUDE_DIR})
target_link_libraries(bf_physfs INTERFACE ${PHYSFS_LIBRARY})

pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
find_package(glm REQUIRED)
find_package(RapidJSON REQUIRED)
add_library(bf_rapidjson INTERFACE)
target_include_directories(bf_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})

# Debian's own Python 3, never a pyenv one that may also be on PATH.
set(ENV{PKG_CONFIG_PATH} "/usr/lib/x86_64-linux-gnu/pkgconfig:/usr/lib/pkgconfig:/usr/share/pkgconfig")
pkg_check_modules(PYEMBED REQUIRED IMPORTED_TARGET python3-embed)

# Client-only libraries.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(GLEW REQUIRED)
find_package(glfw3 REQUIRED)
find_package(OpenAL REQUIRED)
add_library(bf_openal INTERFACE)
target_include_directories(bf_openal SYSTEM INTERFACE ${OPENAL_INCLUDE_DIR})
target_link_libraries(bf_openal INTERFACE ${OPENAL_LIBRARY})
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(FTGL REQUIRED IMPORTED_TARGET ftgl)
# The text layer asks FreeType itself which characters the font has.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_path(SOIL_INCLUDE_DIR SOIL/image_helper.h REQUIRED)
find_library(SOIL_LIBRARY SOIL REQUIRED)
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
find_package(GTest REQUIRED)
