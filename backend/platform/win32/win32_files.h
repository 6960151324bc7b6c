/*
 * Answers path checks and directory listings straight from Win32, keeping no state between calls.
 */
#pragma once
#include "platform/file_system.h"

namespace lumenor::win32 {

class Win32Files final : public FileSystem {
 public:
  bool exists(const std::string& path) override;
  std::optional<std::vector<DirEntry>> list(const std::string& dir) override;
};

}  // namespace lumenor::win32
