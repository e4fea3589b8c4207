# Every third-party library comes from a Debian package (tools/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(SDL2 CONFIG REQUIRED)
find_package(glm CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)

pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Bullet ships no imported targets and a relative include dir.
find_package(Bullet CONFIG REQUIRED)
if(NOT TARGET Bullet::Bullet)
  add_library(Bullet::Bullet INTERFACE IMPORTED)
  target_include_directories(Bullet::Bullet INTERFACE ${BULLET_ROOT_DIR}/${BULLET_INCLUDE_DIR})
  target_link_libraries(Bullet::Bullet INTERFACE BulletDynamics BulletCollision LinearMath)
  target_compile_definitions(Bullet::Bullet INTERFACE ${BULLET_DEFINITIONS})
endif()

if(NOT TARGET Imgui::Imgui)
  add_library(Imgui::Imgui INTERFACE IMPORTED)
  target_link_libraries(Imgui::Imgui INTERFACE PkgConfig::IMGUI)
  target_include_directories(Imgui::Imgui INTERFACE /usr/include/imgui/backends)
endif()

if(BRAWN_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()
if(BRAWN_BUILD_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()
