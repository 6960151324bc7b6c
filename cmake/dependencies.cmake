# Defines lumenor::deps, the third-party libraries of the backend.
add_library(lumenor_deps INTERFACE)
add_library(lumenor::deps ALIAS lumenor_deps)
find_package(Threads REQUIRED)
target_link_libraries(lumenor_deps INTERFACE Threads::Threads)

if(MINGW AND CMAKE_CROSSCOMPILING)
  # Header-only use of the Linux packages' headers, without exposing the rest of
  # /usr/include to the Windows compiler.
  set(deps_include "${CMAKE_BINARY_DIR}/deps-include")
  foreach(dir boost nlohmann spdlog fmt stb)
    if(NOT EXISTS "${deps_include}/${dir}")
      file(MAKE_DIRECTORY "${deps_include}")
      file(CREATE_LINK "/usr/include/${dir}" "${deps_include}/${dir}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(lumenor_deps SYSTEM INTERFACE "${deps_include}" "${deps_include}/stb")
  target_compile_definitions(lumenor_deps INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY
                                                    _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(lumenor_deps INTERFACE ws2_32 mswsock bcrypt -static)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(spdlog REQUIRED)
  find_package(Boost 1.74 REQUIRED)
  # Debian keeps the stb headers in a folder of their own, vcpkg beside the others. The tests
  # decode the shell's PNGs with stb_image.
  find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
  target_include_directories(lumenor_deps SYSTEM INTERFACE "${STB_INCLUDE_DIR}")
  target_link_libraries(lumenor_deps INTERFACE nlohmann_json::nlohmann_json spdlog::spdlog Boost::headers)
  if(WIN32)
    target_compile_definitions(lumenor_deps INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_libraries(lumenor_deps INTERFACE ws2_32 mswsock bcrypt)
  endif()
endif()
