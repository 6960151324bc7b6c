#pragma once
// Making the shell the logon shell and undoing it, and the Explorer commands.
#include <optional>
#include <string>
#include <vector>

#include "platform/process_api.h"
#include "state/shell.h"
#include "text/result.h"

namespace lumenor::registration {

inline constexpr const char* winlogon_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// True when the parent of own_pid in the snapshot is winlogon.exe (any ASCII case).
bool parent_is_winlogon(const std::vector<ProcessEntry>& snapshot, win::Pid own_pid);

Result install_shell(Shell& shell, std::optional<std::string> exe);
Result uninstall_shell(Shell& shell);
Result is_running_as_shell(Shell& shell);
Result restore_explorer(Shell& shell);
Result kill_explorer(Shell& shell);

}  // namespace lumenor::registration
