#include "registration/registration.h"

#include <algorithm>

#include "registration/explorer.h"
#include "text/lower.h"
#include "text/text.h"

namespace lumenor::registration {

namespace {

std::unique_ptr<RegistryKey> user_winlogon(RegistryApi& registry) {
  return registry.create_key(RegistryRoot::current_user, winlogon_key, win::key_write);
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
  return is_logon_start(snapshot, own, processes.own_path(), shell_in_force(registry));
}

Result install_shell(Shell& shell, std::optional<std::string> exe) {
  if (!exe) exe = shell.platform.processes.own_path();
  // Writing a guess would leave a machine that starts no shell at the next logon.
  if (!exe) return Error{"failed to determine the path of the running program"};
  if (exe->find('"') != std::string::npos) return Error{"a program path has no quotes: " + *exe};
  auto key = user_winlogon(shell.platform.registry);
  if (!key) return Error{"failed to open the user's Winlogon registry key"};
  // Quoted: Winlogon splits an unquoted value at its first space.
  if (!key->set_string("Shell", "\"" + *exe + "\"")) return Error{"failed to write Shell registry value"};
  return Result::success();
}

Result uninstall_shell(Shell& shell) {
  auto key = user_winlogon(shell.platform.registry);
  if (!key) return Error{"failed to open the user's Winlogon registry key"};
  const Error not_removed{"failed to remove the Shell registry value"};
  if (!key->delete_value("Shell")) return not_removed;
  // A value Explorer's start set aside would bring this program back: it is removed as well.
  auto note = shell.platform.registry.create_key(RegistryRoot::current_user, note_key, win::key_write);
  if (!note || !note->delete_value(note_value)) return not_removed;
  return Result::success();
}

Result is_running_as_shell(Shell& shell) {
  return Result::success(started_at_logon(shell.platform.processes, shell.platform.registry));
}

Result restore_explorer(Shell& shell) {
  const bool started = start_explorer(shell.platform.processes, shell.platform.registry);
  // A command's worker may wait: the shell keeps running.
  settle_shell_value(shell.platform);
  return Result::success(started);
}

Result kill_explorer(Shell& shell) { return Result::success(end_explorer(shell.platform.processes)); }

}  // namespace lumenor::registration
