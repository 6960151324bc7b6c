/*
 * Gives a test a randomly named folder that lives as long as its TempDir, and text helpers that
 * open files in binary mode, so line endings come back as written. The destructor swallows removal
 * errors, since it must not throw.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"

namespace lumenor::test {

// A fresh folder under the system temp folder, removed with everything in it.
struct TempDir {
  TempDir() : path(std::filesystem::temp_directory_path() / ("lumenor-test-" + sys::random_hex(8))) {
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace lumenor::test
