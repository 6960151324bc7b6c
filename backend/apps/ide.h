#pragma once
#include <optional>
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::apps {

// The tab title of an editor window opened on folder: the folder's last component.
std::string ide_title(const std::optional<std::string>& folder);

// The next instance of the current workspace becomes active; past the last one the UI is
// asked for a new one instead (no wrap-around).
void next_ide_instance(Shell& shell);

Result ide_new(Shell& shell, std::optional<std::string> folder);
// The same into the workspace ws, current or not.
Result ide_new_in(Shell& shell, const WorkspaceRef& ws, std::optional<std::string> folder);
Result ide_list(Shell& shell);
Result ide_set_active(Shell& shell, std::size_t index);
Result ide_close(Shell& shell, std::size_t index);
Result ide_cycle(Shell& shell);

}  // namespace lumenor::apps
