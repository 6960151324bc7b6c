#include "app/rescue_start.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/replace_file.h"
#include "registration/explorer.h"
#include "text/log.h"
#include "text/text.h"
#include "window_manager/rescue.h"

namespace lumenor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "rescue-";
constexpr std::string_view kSuffix = ".json";
// The one record of earlier versions, which named no start time.
constexpr const char* kSingleRecord = "rescue.json";

// The image is compared as well because a pid can be reused by another program; an empty image
// matches on the pid alone.
bool running(ProcessApi& processes, win::Pid pid, const std::string& image) {
  const auto snapshot = processes.snapshot();
  return std::any_of(snapshot.begin(), snapshot.end(), [&](const ProcessEntry& p) {
    return p.pid == pid && (image.empty() || text::iequals_ascii(p.image, image));
  });
}

// Empty when the path is unknown, which makes running() go by the pid alone.
std::string own_image(ProcessApi& processes) {
  const auto path = processes.own_path();
  return path ? text::file_name(*path) : std::string();
}

void remove_file(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  files::remove_leftover_temporaries(file);
}

std::optional<std::uint64_t> number(std::string_view digits) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

struct Record {
  fs::path file;
  std::optional<win::Pid> pid;           // from the name; none for the single record
  std::optional<std::uint64_t> started;  // from the name
};

// "rescue-PID-STARTED.json", "rescue-PID.json" and "rescue.json"; nothing else is read.
std::optional<Record> record_named(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name == kSingleRecord) return Record{file, std::nullopt, std::nullopt};
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return std::nullopt;
  const std::string_view middle =
      std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const auto dash = middle.find('-');
  const auto pid = number(middle.substr(0, dash));
  if (!pid || *pid > UINT32_MAX) return std::nullopt;
  if (dash == std::string_view::npos) return Record{file, static_cast<win::Pid>(*pid), std::nullopt};
  const auto started = number(middle.substr(dash + 1));
  if (!started) return std::nullopt;
  return Record{file, static_cast<win::Pid>(*pid), started};
}

std::vector<Record> records(const fs::path& dir) {
  std::vector<Record> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (auto r = record_named(it->path())) out.push_back(std::move(*r));
  return out;
}

}  // namespace

fs::path journal_file(const fs::path& data_dir, win::Pid shell, std::optional<std::uint64_t> started) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "-" + a number.
  std::string name(kPrefix);
  name.append(std::to_string(shell));
  if (started) {
    name.push_back('-');
    name.append(std::to_string(*started));
  }
  name.append(kSuffix);
  return data_dir / name;
}

Recovery recover_records(Platform& platform, const fs::path& data_dir) {
  ProcessApi& processes = platform.processes;
  const std::string image = own_image(processes);
  Recovery out;
  for (const Record& r : records(data_dir)) {
    const auto journal = read_journal(r.file);
    // Written whole or not at all, so a damaged one was never a journal.
    if (!journal) {
      remove_file(r.file);
      continue;
    }
    const win::Pid shell = r.pid.value_or(journal->shell);
    // A pid alone may have been taken by another process since: only a copy of this program
    // keeps the record alive then.
    const bool alive =
        r.started ? processes.start_time(shell) == r.started : running(processes, shell, image);
    if (alive) {
      out.other_shell_running = true;
      continue;
    }
    out.windows += wm::give_back_journal(platform.windows, processes, *journal);
    out.shells.push_back(shell);
    remove_file(r.file);
  }
  // A shell that ended uncleanly left the work area short of its bar; a running one keeps it.
  if (!out.shells.empty() && !out.other_shell_running && platform.tray)
    (void)platform.tray->set_work_area(platform.tray->primary_monitor());
  return out;
}

std::size_t recover_left_windows(Platform& platform, const fs::path& data_dir) {
  return recover_records(platform, data_dir).windows;
}

int run_watchdog(Platform& platform, win::Pid shell, const fs::path& data_dir) {
  ProcessApi& processes = platform.processes;
  // Not to be waited on, yet running: nothing here may touch its windows.
  if (!processes.wait_for_exit(shell) && running(processes, shell, {})) return 1;
  const Recovery recovered = recover_records(platform, data_dir);
  // No record of its shell: the shell ended cleanly.
  if (std::find(recovered.shells.begin(), recovered.shells.end(), shell) == recovered.shells.end()) {
    // The Explorer it started has had the Shell value it needed.
    settle_shell_value(platform);
    return 0;
  }
  log::warn("shell " + std::to_string(shell) +
            " ended without its shut-down: " + std::to_string(recovered.windows) + " windows given back");
  const auto snapshot = processes.snapshot();
  if (!recovered.other_shell_running &&
      std::none_of(snapshot.begin(), snapshot.end(),
                   [](const ProcessEntry& p) { return text::iequals_ascii(p.image, "explorer.exe"); }))
    start_explorer(processes, platform.registry);
  settle_shell_value(platform);
  return 0;
}

bool start_watchdog(ProcessApi& processes) {
  const auto path = processes.own_path();
  if (!path) return false;
  // For a shell with pid 4120 the arguments are "--watchdog" and "4120".
  return processes.spawn(*path, {kWatchdogOption, std::to_string(processes.own_pid())}, 0).has_value();
}

}  // namespace lumenor
