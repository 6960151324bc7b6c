#include "apps/im.h"

#include <algorithm>
#include <set>

#include "apps/install_search.h"
#include "state/bounded_table.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/search.h"
#include "window_manager/workspaces.h"

namespace lumenor::apps {

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr auto kLaunchTimeout = 25s;
constexpr auto kPollInterval = 200ms;

}  // namespace

const std::vector<ImKind>& im_kinds() {
  // Built on the first call and constant from then on, so the pointers im_kind returns into it
  // stay valid.
  static const std::vector<ImKind> kinds = {
      {"wechat", SlotKind::we_chat, {"Weixin.exe", "WeChat.exe"}, false},
      {"qq", SlotKind::qq, {"QQ.exe"}, false},
      {"wecom", SlotKind::we_com, {"WXWork.exe"}, true},
  };
  return kinds;
}

const ImKind* im_kind(std::string_view wire) {
  for (const ImKind& k : im_kinds())
    if (k.wire == wire) return &k;
  return nullptr;
}

std::optional<std::string> installed_im_executable(FileSystem& files, EnvironmentApi& environment,
                                                   const ImKind& kind) {
  for (const std::string& name : kind.executables)
    if (auto path = find_executable(files, environment, name)) return path;
  return std::nullopt;
}

std::optional<std::string> im_executable(Guarded<std::map<std::string, std::string>>& configured,
                                         FileSystem& files, EnvironmentApi& environment, const ImKind& kind) {
  {
    // A configured path is returned without a look at the disk, so it wins even over an installed
    // program found elsewhere.
    auto paths = configured.lock();
    if (auto it = paths->find(std::string(kind.wire)); it != paths->end()) return it->second;
  }
  return installed_im_executable(files, environment, kind);
}

std::vector<Hwnd> adopt_im_windows(const Desktop& desktop, Workspace& ws, const ImKind& kind,
                                   const std::vector<Hwnd>& candidates) {
  std::vector<Hwnd> fresh;
  {
    // Tested and inserted under one hold: the sweep and a launch racing for a new window
    // must not both take it.
    auto table = ws.windows.lock();
    // Starts with the workspace's windows of every kind and grows with each one taken, so a handle
    // listed twice among the candidates is adopted once.
    std::set<Hwnd> held;
    for (const auto& [key, w] : *table) held.insert(w.window);
    // The count of this kind is the first number tried. If only qq-1 is left after qq-0 went away,
    // n starts at 1, finds qq-1 in use and gives the new window qq-2.
    std::size_t n = std::count_if(table->begin(), table->end(),
                                  [&](const auto& entry) { return entry.second.kind == kind.slot_kind; });
    for (Hwnd h : candidates) {
      if (!held.insert(h).second) continue;
      // A key still in use is skipped, so no managed window is silently replaced.
      std::string key;
      do key = std::string(kind.wire) + "-" + std::to_string(n++);
      while (table->count(key));
      table->insert_or_assign(key, ManagedWindow{key, h, kind.slot_kind, page::im, ws.id});
      fresh.push_back(h);
    }
  }
  // A window that refuses the restyle (an elevated program's) is not left half-adopted.
  std::vector<Hwnd> refused;
  // Restyled with the table unlocked; the entries stored above already keep another thread from
  // taking the same windows.
  for (Hwnd h : fresh)
    if (!wm::adoption_restyle(desktop, h, true)) refused.push_back(h);
  if (!refused.empty()) {
    const auto is_refused = [&](Hwnd h) {
      return std::find(refused.begin(), refused.end(), h) != refused.end();
    };
    // Matched by handle rather than key, so an entry that has come to hold another window under
    // the same key stays.
    std::erase_if(*ws.windows.lock(), [&](const auto& entry) { return is_refused(entry.second.window); });
    std::erase_if(fresh, is_refused);
  }
  return fresh;
}

void toggle_im_view(Shell& shell) {
  const WorkspaceRef ws = shell.state.current();
  bool full = false;
  {
    auto view = ws->im_view.lock();
    // Flipped and read under one lock, so the event names the value just stored: from split
    // (false) the flag becomes true and "wecom" is sent.
    full = *view = !*view;
  }
  shell.emit(event::im_toggle, full ? "wecom" : "split");
  wm::request_layout(shell);
}

Result im_launch(Shell& shell, std::string wire) {
  const ImKind* kind = im_kind(wire);
  if (!kind) return Error{"unknown im kind: " + wire};
  const WorkspaceRef ws = shell.state.current();
  WindowsApi& windows = shell.platform.windows;
  ProcessApi& processes = shell.platform.processes;
  std::vector<Hwnd> found = wm::windows_by_image_name(windows, processes, kind->executables);
  if (found.empty()) {
    const auto path =
        im_executable(shell.state.im_paths, shell.platform.files, shell.platform.environment, *kind);
    if (!path) return Error{wire + " not running and no path configured (set via im_set_paths)"};
    const SpawnResult started = processes.spawn(*path, {}, 0);
    if (!started) return Error{"failed to launch " + wire + ": " + started.error().message};
    const Pid pid = *started;
    Clock& clock = shell.platform.clock;
    const auto deadline = clock.now() + kLaunchTimeout;
    for (;;) {
      if (clock.now() > deadline) return Error{"timed out waiting for " + wire + " window"};
      found = wm::windows_by_image_name(windows, processes, kind->executables);
      if (!found.empty()) break;
      // A launcher under another name: its own window, or one of its children's.
      if (auto own = wm::first_window_of_process(windows, processes, pid, {})) {
        found = {*own};
        break;
      }
      clock.sleep(kPollInterval);
    }
  }
  const Desktop desktop = shell.desktop();
  const std::vector<Hwnd> taken = adopt_im_windows(desktop, *ws, *kind, found);
  if (!wm::still_open(shell.state, desktop, ws, taken, kind->slot_kind)) return Error{wm::kClosedDuringWait};
  wm::request_layout(shell);
  return Result::success(taken.empty() ? Json(nullptr) : Json(taken.front()));
}

Result im_toggle(Shell& shell) {
  toggle_im_view(shell);
  return Result::success();
}

Result im_set_paths(Shell& shell, std::map<std::string, std::string> paths) {
  auto table = shell.state.im_paths.lock();
  const auto kind = [](const auto& entry) -> const std::string& { return entry.first; };
  if (Status bounded = check_bound(*table, paths, kind, kMaxImPaths, "IM paths"); !bounded.ok())
    return bounded;
  for (auto& [kind, path] : paths) (*table)[kind] = std::move(path);
  return Result::success();
}

Result kill_im_processes(Shell& shell) {
  const RunResult r = shell.platform.processes.run(
      "taskkill", {"/F", "/IM", "Weixin.exe", "/IM", "WeChat.exe", "/IM", "QQ.exe"}, win::create_no_window);
  return Result::success(r && *r == 0);
}

}  // namespace lumenor::apps
