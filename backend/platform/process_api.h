#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/win32_values.h"

namespace lumenor {

struct ProcessEntry {
  win::Pid pid = 0;
  win::Pid parent = 0;
  std::string image;  // executable file name, e.g. "explorer.exe"
};

// The pid of a started process, or the operating system's error text.
using SpawnResult = std::variant<win::Pid, std::string>;
// The exit code of a finished process, or the operating system's error text.
using RunResult = std::variant<int, std::string>;

class ProcessApi {
 public:
  virtual ~ProcessApi() = default;
  // Empty when the snapshot cannot be taken.
  virtual std::vector<ProcessEntry> snapshot() = 0;
  // Starts exe (searched on the path) with the argument list and keeps no handle.
  virtual SpawnResult spawn(const std::string& exe, const std::vector<std::string>& args,
                            std::uint32_t flags) = 0;
  // Starts exe and waits for it to finish.
  virtual RunResult run(const std::string& exe, const std::vector<std::string>& args,
                        std::uint32_t flags) = 0;
  virtual win::Pid own_pid() = 0;
};

}  // namespace lumenor
