#pragma once
// The editor's open tabs, kept across restarts: the paths only (the files are read again).
#include <string>
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::files {

// The paths as last stored; none when there is no data folder or the file is not a list.
Result editor_tabs(Shell& shell);
// Replaces the stored list, atomically; at most kMaxTabs paths are kept.
Result set_editor_tabs(Shell& shell, std::vector<std::string> paths);

inline constexpr std::size_t kMaxTabs = 64;

}  // namespace lumenor::files
