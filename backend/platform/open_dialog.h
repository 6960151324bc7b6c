#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumenor {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "exe"
};

struct DialogOptions {
  bool directory = false;
  std::vector<DialogFilter> filters;
};

// The native open dialog: the chosen path, or none when the user cancels.
std::optional<std::string> show_open_dialog(const DialogOptions& options);

}  // namespace lumenor
