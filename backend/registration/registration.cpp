/*
 * Decides whether this process was launched as the logon shell, and writes the Winlogon Shell
 * value that gives it that role or hands it back to Explorer. The decision itself works only on a
 * process snapshot, a path and a registry value passed in; started_at_logon gathers these from the
 * live system. The command handlers take what they need from the Shell's platform and wrap the
 * outcome in a Result.
 */
#include "registration/registration.h"

#include <algorithm>

#include "registration/explorer.h"
#include "text/lower.h"
#include "text/text.h"

namespace lumenor::registration {

namespace {

Result write_shell_value(RegistryApi& registry, const std::string& value) {
  auto key = registry.create_key(RegistryRoot::local_machine, winlogon_key, win::KEY_WRITE);
  if (!key) return Result::failure("failed to open Winlogon registry key (admin required)");
  if (!key->set_string("Shell", value)) return Result::failure("failed to write Shell registry value");
  return Result::success();
}

const ProcessEntry* find(const std::vector<ProcessEntry>& snapshot, win::Pid pid) {
  auto it =
      std::find_if(snapshot.begin(), snapshot.end(), [pid](const ProcessEntry& p) { return p.pid == pid; });
  // The pointer points into snapshot, so it is valid only while that vector lives unchanged.
  return it == snapshot.end() ? nullptr : &*it;
}

// Paths as Windows compares them, and the quotes a path with spaces may be written in.
bool same_path(std::string_view own, std::string_view value) {
  std::string unquoted;
  for (const char c : text::trim(value))
    if (c != '"') unquoted += c;
  // An empty value never matches, so a blank Shell entry cannot pass for this program.
  return !unquoted.empty() && text::to_lower_unicode(own) == text::to_lower_unicode(unquoted);
}

}  // namespace

bool is_logon_start(const std::vector<ProcessEntry>& snapshot, win::Pid own_pid,
                    const std::optional<std::string>& own_path,
                    const std::optional<std::string>& shell_value) {
  const ProcessEntry* own = find(snapshot, own_pid);
  if (!own) return false;
  // A parent still in the snapshot settles the answer alone: when that is explorer.exe, the result
  // is false even if the Shell value names this program.
  if (const ProcessEntry* parent = find(snapshot, own->parent))
    return text::iequals_ascii(parent->image, "winlogon.exe") ||
           text::iequals_ascii(parent->image, "userinit.exe");
  return own_path && shell_value && same_path(*own_path, *shell_value);
}

bool started_at_logon(ProcessApi& processes, RegistryApi& registry) {
  const auto snapshot = processes.snapshot();
  const win::Pid own = processes.own_pid();
  std::optional<std::string> shell_value;
  for (RegistryValue& v : registry.string_values(RegistryRoot::local_machine, winlogon_key))
    if (text::iequals_ascii(v.name, "Shell")) shell_value = std::move(v.data);
  return is_logon_start(snapshot, own, processes.own_path(), shell_value);
}

Result install_shell(Shell& shell, std::optional<std::string> exe) {
  if (!exe) exe = shell.platform.processes.own_path();
  // Writing a guess would leave a machine that starts no shell at the next logon.
  if (!exe) return Result::failure("failed to determine the path of the running program");
  return write_shell_value(shell.platform.registry, *exe);
}

Result uninstall_shell(Shell& shell) { return write_shell_value(shell.platform.registry, "explorer.exe"); }

Result is_running_as_shell(Shell& shell) {
  return Result::success(started_at_logon(shell.platform.processes, shell.platform.registry));
}

// Success means the command ran; whether Explorer started is the boolean inside it.
Result restore_explorer(Shell& shell) { return Result::success(start_explorer(shell.platform.processes)); }

Result kill_explorer(Shell& shell) { return Result::success(end_explorer(shell.platform.processes)); }

}  // namespace lumenor::registration
