#pragma once
// The shell links seam: the folders shortcuts live in, the shortcut files themselves and the
// icons of their targets.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_values.h"
#include "text/expected.h"

namespace lumenor {

struct LinkData {
  std::string target;  // raw, environment references unexpanded; empty without a file target
  std::string args;
  bool operator==(const LinkData&) const = default;
};

struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // top-down rows, 4 bytes a pixel as the bitmap holds them
  bool operator==(const IconPixels&) const = default;
};

// A program started through the shell. The process handle it holds keeps the pid from naming
// another process while the shell waits for the program's window.
struct ShellStarted {
  win::Pid pid = 0;               // 0 when the shell gave no process (it handed the start to another one)
  std::shared_ptr<void> process;  // null where there is no handle to hold (the sim)
};

class ShellLinks {
 public:
  virtual ~ShellLinks() = default;
  // Enters a single-threaded apartment on the calling thread; true when it must be left.
  virtual bool enter_apartment() = 0;
  virtual void leave_apartment() = 0;
  // The names of the folder's entries in the file system's order; empty when it cannot be read.
  virtual std::vector<std::string> folder_entries(const std::string& folder) = 0;
  // The shortcut file loaded read-only; none when it cannot be loaded.
  virtual std::optional<LinkData> load(const std::string& path) = 0;
  // The shell's large icon of the path as pixels; none when any step fails.
  virtual std::optional<IconPixels> icon(const std::string& path) = 0;
  // Starts the file as Explorer starts it (ShellExecuteEx with no verb, on a thread in a
  // single-threaded apartment of its own): for a shortcut its target with environment
  // references expanded, its arguments as one string, its "Start in" folder, and the elevation
  // prompt of a program that asks for one. elevated asks for elevation ("runas"). The error
  // code is Windows' (1223 when the user declines).
  virtual Expected<ShellStarted> open(const std::string& file, const std::string& parameters,
                                      bool elevated) = 0;
};

}  // namespace lumenor
