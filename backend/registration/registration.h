#pragma once
// Making the shell the logon shell and undoing it, and the Explorer commands.
#include <optional>
#include <string>
#include <vector>

#include "platform/process_api.h"
#include "platform/registry_api.h"
#include "registration/explorer.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::registration {

// Winlogon starts userinit.exe, which starts the Shell value's program and exits at once. So a
// logon start is one whose parent in the snapshot is winlogon.exe or userinit.exe (any ASCII
// case), or whose parent is gone while the Shell value names own_path (case and quotes ignored).
bool is_logon_start(const std::vector<ProcessEntry>& snapshot, win::Pid own_pid,
                    const std::optional<std::string>& own_path,
                    const std::optional<std::string>& shell_value);
// The same test on the running process, its snapshot and the Shell value in force (the user's,
// else the machine's).
bool started_at_logon(ProcessApi& processes, RegistryApi& registry);

// The shell of the current user only: the user's Winlogon Shell value names the program,
// quoted; the machine's value, and so every other account, is left alone, and no elevation is
// needed.
Result install_shell(Shell& shell, std::optional<std::string> exe);
// Removes the user's Shell value, so the machine's (normally Explorer) applies again.
Result uninstall_shell(Shell& shell);
Result is_running_as_shell(Shell& shell);
Result restore_explorer(Shell& shell);
Result kill_explorer(Shell& shell);

}  // namespace lumenor::registration
