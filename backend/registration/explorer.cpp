#include "registration/explorer.h"

#include <algorithm>
#include <variant>

#include "text/text.h"
#include "window_manager/search.h"

namespace lumenor {

using namespace std::chrono_literals;

namespace registration {

std::optional<std::string> shell_value(RegistryApi& registry, RegistryRoot root) {
  for (RegistryValue& v : registry.string_values(root, winlogon_key))
    if (text::iequals_ascii(v.name, "Shell")) return std::move(v.data);
  return std::nullopt;
}

std::optional<std::string> shell_in_force(RegistryApi& registry) {
  if (auto user = shell_value(registry, RegistryRoot::current_user)) return user;
  return shell_value(registry, RegistryRoot::local_machine);
}

bool names_explorer(const std::string& value) {
  std::string unquoted;
  for (const char c : text::trim(value))
    if (c != '"') unquoted += c;
  const std::string lower = text::to_lower_ascii(unquoted);
  const std::string name = "explorer.exe";
  return lower == name || (lower.size() > name.size() && lower.ends_with("\\" + name));
}

namespace {

std::optional<std::string> noted(RegistryApi& registry) {
  for (RegistryValue& v : registry.string_values(RegistryRoot::current_user, note_key))
    if (text::iequals_ascii(v.name, note_value)) return std::move(v.data);
  return std::nullopt;
}

}  // namespace

}  // namespace registration

bool end_explorer(ProcessApi& processes) {
  const RunResult r = processes.run("taskkill", {"/F", "/IM", "explorer.exe"}, win::create_no_window);
  return r && *r == 0;
}

bool start_explorer(ProcessApi& processes, RegistryApi& registry) {
  using namespace registration;
  const auto in_force = shell_in_force(registry);
  // A value already set aside (an earlier start not settled yet) stays the one to put back.
  if (in_force && !names_explorer(*in_force) && !noted(registry)) {
    const std::string before = shell_value(registry, RegistryRoot::current_user).value_or("");
    // The note first: a crash between the two writes still leaves the value to put back.
    auto note = registry.create_key(RegistryRoot::current_user, note_key, win::key_write);
    auto user = registry.create_key(RegistryRoot::current_user, winlogon_key, win::key_write);
    // Should the second fail, Explorer starts all the same, and the note puts back what is there.
    if (note && user && note->set_string(note_value, before)) (void)user->set_string("Shell", "explorer.exe");
  }
  const bool started = processes.spawn("explorer.exe", {}, win::create_no_window).has_value();
  if (!started) put_back_shell_value(registry);
  return started;
}

void put_back_shell_value(RegistryApi& registry) {
  using namespace registration;
  const auto before = noted(registry);
  if (!before) return;
  auto user = registry.create_key(RegistryRoot::current_user, winlogon_key, win::key_write);
  if (!user) return;
  const bool restored = before->empty() ? user->delete_value("Shell") : user->set_string("Shell", *before);
  if (!restored) return;  // the note stays for the next try
  // A note left behind only puts back the same value again.
  if (auto note = registry.create_key(RegistryRoot::current_user, note_key, win::key_write))
    (void)note->delete_value(note_value);
}

void settle_shell_value(Platform& platform) {
  if (!registration::noted(platform.registry)) return;
  const auto deadline = platform.clock.now() + 10s;
  for (;;) {
    const auto windows = wm::windows_by_image_name(platform.windows, platform.processes, {"explorer.exe"});
    if (!windows.empty() || platform.clock.now() >= deadline) break;
    platform.clock.sleep(150ms);
  }
  put_back_shell_value(platform.registry);
}

void end_explorer_for_startup(Platform& platform) {
  const auto deadline = platform.clock.now() + 3s;
  for (;;) {
    end_explorer(platform.processes);
    const auto snapshot = platform.processes.snapshot();
    const bool running = std::any_of(snapshot.begin(), snapshot.end(), [](const ProcessEntry& p) {
      return text::iequals_ascii(p.image, "explorer.exe");
    });
    // Checked after the kill, so at least one attempt is made; at the deadline it returns even if
    // explorer still runs.
    if (!running || platform.clock.now() >= deadline) return;
    platform.clock.sleep(50ms);
  }
}

}  // namespace lumenor
