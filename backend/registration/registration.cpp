#include "registration/registration.h"

#include <algorithm>

#include "app/explorer.h"
#include "text/text.h"

namespace lumenor::registration {

namespace {

Result write_shell_value(Shell& shell, const std::string& value) {
  auto key = shell.platform.registry.create_key(RegistryRoot::local_machine, winlogon_key, win::KEY_WRITE);
  if (!key) return Result::failure("failed to open Winlogon registry key (admin required)");
  if (!key->set_string("Shell", value)) return Result::failure("failed to write Shell registry value");
  return Result::success();
}

const ProcessEntry* find(const std::vector<ProcessEntry>& snapshot, win::Pid pid) {
  auto it =
      std::find_if(snapshot.begin(), snapshot.end(), [pid](const ProcessEntry& p) { return p.pid == pid; });
  return it == snapshot.end() ? nullptr : &*it;
}

}  // namespace

bool parent_is_winlogon(const std::vector<ProcessEntry>& snapshot, win::Pid own_pid) {
  const ProcessEntry* own = find(snapshot, own_pid);
  if (!own) return false;
  const ProcessEntry* parent = find(snapshot, own->parent);
  return parent && text::iequals_ascii(parent->image, "winlogon.exe");
}

Result install_shell(Shell& shell, std::optional<std::string> exe) {
  if (!exe) exe = shell.platform.processes.own_path();
  // Writing a guess would leave a machine that starts no shell at the next logon.
  if (!exe) return Result::failure("failed to determine the path of the running program");
  return write_shell_value(shell, *exe);
}

Result uninstall_shell(Shell& shell) { return write_shell_value(shell, "explorer.exe"); }

Result is_running_as_shell(Shell& shell) {
  ProcessApi& processes = shell.platform.processes;
  return Result::success(parent_is_winlogon(processes.snapshot(), processes.own_pid()));
}

Result restore_explorer(Shell& shell) { return Result::success(start_explorer(shell.platform.processes)); }

Result kill_explorer(Shell& shell) { return Result::success(end_explorer(shell.platform.processes)); }

}  // namespace lumenor::registration
