#include "registration/startup_programs.h"

#include <utility>

#include "platform/command_line.h"
#include "platform/paths.h"
#include "shortcuts/shortcuts.h"
#include "text/text.h"

#include <spdlog/spdlog.h>

namespace lumenor::registration {

namespace {

constexpr RegistryRoot HKLM = RegistryRoot::local_machine;
constexpr RegistryRoot HKCU = RegistryRoot::current_user;

std::string root_name(RegistryRoot root) { return root == HKLM ? "HKLM\\" : "HKCU\\"; }

std::string approval_key(const char* list) { return std::string(approved_key) + "\\" + list; }

struct RunSource {
  RegistryRoot root;
  const char* key;
  const char* approvals;  // the StartupApproved list that can disable its values
};

constexpr RunSource kRun[] = {{HKLM, run_key, "Run"}, {HKLM, run32_key, "Run32"}, {HKCU, run_key, "Run"}};
constexpr RunSource kRunOnce[] = {
    {HKLM, run_once_key, nullptr}, {HKLM, run_once32_key, nullptr}, {HKCU, run_once_key, nullptr}};

class Starts {
 public:
  explicit Starts(const Platform& platform) : platform_(platform) {}

  // Starts a command line and notes how it went.
  void command(std::string source, std::string name, std::string line, bool expand) {
    if (expand) line = expand_references(line, platform_.environment);
    const auto split =
        split_run_command(line, [this](const std::string& path) { return platform_.files.exists(path); });
    Status started = Error{"empty command"};
    if (!split.program.empty()) {
      const SpawnResult spawned = platform_.processes.spawn(split.program, split.args, 0);
      started = spawned ? Status{} : Status{spawned.error()};
    }
    note(std::move(source), std::move(name), std::move(line), std::move(started));
  }
  void shortcut(std::string source, std::string name, const std::string& path) {
    note(std::move(source), std::move(name), path, launch_startup_shortcut(platform_, path));
  }
  const StartupStart& last() const { return done_.back(); }
  std::vector<StartupStart> take() { return std::move(done_); }

 private:
  void note(std::string source, std::string name, std::string command, Status started) {
    if (started.ok())
      spdlog::info("startup program started: {} ({}): {}", name, source, command);
    else
      spdlog::warn("startup program did not start: {} ({}): {}: {}", name, source, command,
                   started.error().message);
    done_.push_back({std::move(source), std::move(name), std::move(command), std::move(started)});
  }

  const Platform& platform_;
  std::vector<StartupStart> done_;
};

bool run_once_deferred(std::string_view name) {
  // "*" (run in safe mode too) and "!" (delete after) may both lead the name.
  for (const char c : name) {
    if (c == '!') return true;
    if (c != '*') return false;
  }
  return false;
}

}  // namespace

SplitCommand split_run_command(std::string_view line, const std::function<bool(const std::string&)>& exists) {
  line = text::trim(line);
  SplitCommand out;
  if (line.empty()) return out;
  std::size_t rest = 0;
  if (line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    out.program =
        std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    rest = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    // Without a file at any prefix, the first word, as CreateProcess falls back to it.
    rest = line.find_first_of(" \t");
    bool found = false;
    for (std::size_t space = rest; !found; space = line.find_first_of(" \t", space + 1)) {
      const std::string prefix(line.substr(0, space));
      if (exists(prefix) || exists(prefix + ".exe")) {
        rest = space;
        found = true;
      }
      if (space == std::string_view::npos) break;
    }
    if (rest == std::string_view::npos) rest = line.size();
    out.program = std::string(line.substr(0, rest));
  }
  out.args = split_windows_arguments(line.substr(rest));
  return out;
}

std::string expand_references(std::string_view text, EnvironmentApi& env) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string name(text.substr(open + 1, close - open - 1));
    const auto value = name.empty() ? std::nullopt : env.variable(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // Kept, and its closing % may open the next reference.
      out.append(text.substr(open, close - open));
      i = close;
    }
  }
  out.append(text.substr(i));
  return out;
}

bool disabled(const std::optional<std::vector<std::uint8_t>>& approval) {
  return approval && !approval->empty() && approval->front() == 0x03;
}

bool claim_logon_session(RegistryApi& registry, const std::optional<std::string>& session_id) {
  if (!session_id || session_id->empty()) return false;
  return registry.create_volatile_key(HKCU, std::string(logon_sessions_key) + "\\" + *session_id) ==
         KeyMade::created;
}

Status launch_startup_shortcut(const Platform& platform, const std::string& path) {
  const auto started = shortcuts::start_shortcut(platform.links, path);
  if (!started) return started.error();
  return {};
}

std::vector<StartupStart> run_startup_programs(const Platform& platform, std::stop_token stop) {
  RegistryApi& registry = platform.registry;
  Starts starts(platform);
  for (const RunSource& s : kRun) {
    const std::string source = root_name(s.root) + s.key;
    for (const RegistryValue& v : registry.string_values(s.root, s.key)) {
      if (stop.stop_requested()) return starts.take();
      if (disabled(registry.binary_value(s.root, approval_key(s.approvals), v.name))) {
        spdlog::info("startup program disabled, not started: {} ({})", v.name, source);
        continue;
      }
      starts.command(source, v.name, v.data, v.expand);
    }
  }
  for (const RunSource& s : kRunOnce) {
    const std::string source = root_name(s.root) + s.key;
    for (const RegistryValue& v : registry.string_values(s.root, s.key)) {
      if (stop.stop_requested()) return starts.take();
      const bool after = run_once_deferred(v.name);
      // Deleted first, so a program that brings the machine down is not started again and again.
      if (!after && !registry.delete_value(s.root, s.key, v.name)) {
        spdlog::warn("startup program not started: its RunOnce value cannot be deleted: {} ({})", v.name,
                     source);
        continue;
      }
      starts.command(source, v.name, v.data, v.expand);
      // One that did not start stays for the next logon.
      if (after && starts.last().started.ok() && !registry.delete_value(s.root, s.key, v.name))
        spdlog::warn("the RunOnce value of a started program cannot be deleted: {} ({})", v.name, source);
    }
  }
  const std::vector<std::string> folders = paths::startup_folders(platform.environment);
  const bool entered = platform.links.enter_apartment();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // The user's folder first, approved under HKCU; the common one under HKLM.
    const RegistryRoot approvals = folders.size() == 2 && i == 0 ? HKCU : HKLM;
    for (const std::string& entry : platform.links.folder_entries(folders[i])) {
      if (stop.stop_requested()) break;
      if (!shortcuts::shortcut_name(entry)) continue;
      if (disabled(registry.binary_value(approvals, approval_key("StartupFolder"), entry))) {
        spdlog::info("startup shortcut disabled, not started: {} ({})", entry, folders[i]);
        continue;
      }
      starts.shortcut(folders[i], entry, folders[i] + "\\" + entry);
    }
  }
  if (entered) platform.links.leave_apartment();
  return starts.take();
}

std::jthread start_logon_duties(Platform platform, std::optional<std::string> session_id) {
  return std::jthread([platform, session_id = std::move(session_id)](std::stop_token stop) {
    if (!claim_logon_session(platform.registry, session_id)) {
      spdlog::info("startup programs: already started in this logon session");
      return;
    }
    const auto starts = run_startup_programs(platform, stop);
    std::size_t failed = 0;
    for (const StartupStart& s : starts) failed += !s.started.ok();
    spdlog::info("startup programs: {} started, {} failed", starts.size() - failed, failed);
  });
}

}  // namespace lumenor::registration
