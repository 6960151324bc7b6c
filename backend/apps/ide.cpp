#include "apps/ide.h"

#include "apps/install_search.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/search.h"
#include "window_manager/workspaces.h"

namespace lumenor::apps {

using namespace win;
using namespace std::chrono_literals;

namespace {

// Bounds only the wait for a window of the spawned process itself; the wait by image name that may
// follow is called without it.
constexpr auto kOwnWindowTimeout = 8s;

void emit_active(Host& host, std::size_t index) { emit(host, event::ide_active_changed, index); }

}  // namespace

std::string ide_title(const std::optional<std::string>& folder) {
  if (!folder) return "VSCode";
  std::string path = *folder;
  auto is_separator = [](char c) { return c == '\\' || c == '/'; };
  // Trailing separators and "." components name the same folder.
  for (;;) {
    while (!path.empty() && is_separator(path.back())) path.pop_back();
    // "C:\src\app\.\" loses its last separator, then the dot, then the separator before it, which
    // leaves "app" as the title. The test for a separator before the dot keeps "v1." and ".."
    // whole.
    if (path == "." || (path.size() > 1 && path.back() == '.' && is_separator(path[path.size() - 2])))
      path.pop_back();
    else
      break;
  }
  const auto cut = path.find_last_of("\\/");
  const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  // A bare drive, a root or a parent reference has no name of its own.
  if (last.empty() || last == ".." || last.back() == ':') return "VSCode";
  return last;
}

Result ide_new(Shell& shell, std::optional<std::string> folder) {
  // The target stays this workspace even if another becomes current during the waits.
  return ide_new_in(shell, shell.state.current(), std::move(folder));
}

Result ide_new_in(Shell& shell, const WorkspaceRef& ws, std::optional<std::string> folder) {
  const Platform& seams = shell.platform;
  const auto editor = locate_code_editor(seams.files, seams.environment);
  if (!editor) return Error{"VSCode (Code.exe) not found"};
  const wm::Exclusions exclusions = ws->ide_handles();
  std::vector<std::string> args = {"--new-window"};
  if (folder) args.push_back(*folder);
  const SpawnResult started = seams.processes.spawn(*editor, args, 0);
  if (!started) return Error{"failed to launch VSCode: " + started.error().message};
  wm::WaitResult window = wm::wait_for_process_window(seams.windows, seams.processes, seams.clock, *started,
                                                      exclusions, kOwnWindowTimeout);
  // The editor often hands a new window to an instance that already runs.
  if (!window)
    window = wm::wait_for_image_window(seams.windows, seams.processes, seams.clock, "Code.exe", exclusions);
  if (!window) return window.error();
  const Hwnd h = *window;
  const Desktop desktop = shell.desktop();
  if (!wm::adoption_restyle(desktop, h, true)) return Error{wm::refused_restyle};
  std::size_t index = 0;
  {
    auto list = ws->ide_instances.lock();
    index = list->items.size();
    list->items.push_back({ide_title(folder), folder, h, ws->id});
  }
  if (!wm::still_open(shell.state, desktop, ws, {h}, SlotKind::ide)) return Error{wm::kClosedDuringWait};
  ws->ide_instances.lock()->show(index);
  emit_active(shell.host, index);
  wm::request_layout(shell);
  return Result::success(h);
}

Result ide_list(Shell& shell) {
  const WorkspaceRef ws = shell.state.current();
  Json list = Json::array();
  // Items and active index come from one read, so the reported index belongs to the reported list.
  const auto ides = ws->ide_instances.get();
  for (const IdeInstance& ide : ides.items)
    list.push_back({{"hwnd", ide.window},
                    {"folder", ide.folder ? Json(*ide.folder) : Json(nullptr)},
                    {"title", ide.title},
                    {"workspace", ide.workspace}});
  return Result::success(Json{{"list", std::move(list)}, {"active", ides.active}});
}

Result ide_set_active(Shell& shell, std::size_t index) {
  const WorkspaceRef ws = shell.state.current();
  // An index that show() turns down still ends in success, but without an event or a new layout.
  if (!ws->ide_instances.lock()->show(index)) return Result::success();
  emit_active(shell.host, index);
  wm::request_layout(shell);
  return Result::success();
}

Result ide_close(Shell& shell, std::size_t index) {
  const WorkspaceRef ws = shell.state.current();
  std::optional<Hwnd> h;
  {
    // Only the handle is fetched under the lock; the close is posted after its release. An index
    // past the end posts nothing.
    auto list = ws->ide_instances.lock();
    if (index < list->items.size()) h = list->items[index].window;
  }
  // The sweep drops the instance once its window is really gone.
  if (h) shell.platform.windows.post_close(*h);
  wm::request_layout(shell);
  return Result::success();
}

void next_ide_instance(Shell& shell) {
  const WorkspaceRef ws = shell.state.current();
  std::optional<std::size_t> next;
  {
    auto list = ws->ide_instances.lock();
    // With three instances and index 2 active, show(3) is turned down, next stays empty and the UI
    // is asked for a new window.
    if (list->show(list->active + 1)) next = list->active;
  }
  if (next) {
    emit_active(shell.host, *next);
    wm::request_layout(shell);
    return;
  }
  shell.emit(event::ide_request_new);
}

Result ide_cycle(Shell& shell) {
  next_ide_instance(shell);
  return Result::success();
}

}  // namespace lumenor::apps
