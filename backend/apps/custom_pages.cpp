#include "apps/custom_pages.h"

#include <algorithm>
#include <set>

#include "text/text.h"

#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/rescue.h"
#include "window_manager/search.h"
#include "window_manager/workspaces.h"

namespace lumenor::apps {

using namespace win;

namespace {

// Writes the list as it is now; the last of racing changes writes last, so the file ends as the
// latest list.
Status save_pages(Shell& shell) {
  std::lock_guard lock(shell.custom_pages_file);
  return persistence::save_custom_pages(shell.data_dir, shell.state.custom_pages.get());
}

}  // namespace

Json custom_page_record(const CustomPage& page) {
  return {{"id", page.id}, {"name", page.name}, {"exe", page.exe}, {"args", page.args}};
}

Result list_custom_pages(Shell& shell) {
  Json out = Json::array();
  for (const CustomPage& p : shell.state.custom_pages.get()) out.push_back(custom_page_record(p));
  return Result::success(std::move(out));
}

Result add_custom_page(Shell& shell, std::string name, std::string exe, std::string args) {
  // A bare name is searched for when the page starts; a path can be looked at now, so the user
  // learns at once why nothing would start.
  const bool is_path = exe.find_first_of("\\/") != std::string::npos;
  const bool missing = is_path && !shell.platform.files.exists(exe);
  CustomPage page;
  {
    auto pages = shell.state.custom_pages.lock();
    std::vector<std::uint8_t> used;
    for (const CustomPage& p : *pages) used.push_back(p.id);
    const auto id = next_free_id(used, page::first_custom, page::first_custom);
    if (!id) return Error{"no free custom page id: all 251 are in use"};
    page = {*id, std::move(name), std::move(exe), std::move(args), shell.state.next_page_serial++};
    pages->push_back(page);
  }
  const Status saved = save_pages(shell);
  shell.emit(event::custom_pages_changed);
  if (!saved.ok()) return saved;
  Json answer = custom_page_record(page);
  answer["missing"] = missing;
  return Result::success(std::move(answer));
}

Result remove_custom_page(Shell& shell, std::uint8_t id) {
  // The page leaves the list first: a launch still waiting checks the list under the lock
  // when it adopts, so after this point none adds to the tables cleared below.
  std::erase_if(*shell.state.custom_pages.lock(), [id](const CustomPage& p) { return p.id == id; });
  const Status saved = save_pages(shell);
  const std::vector<WorkspaceRef> workspaces = shell.state.snapshot();
  const Desktop desktop = shell.desktop();
  for (const WorkspaceRef& ws : workspaces) {
    std::vector<Hwnd> shown;
    {
      auto managed = ws->windows.lock();
      std::erase_if(*managed, [&](const auto& entry) {
        const bool of_page = entry.second.kind == SlotKind::custom && entry.second.page == id;
        if (of_page) shown.push_back(entry.second.window);
        return of_page;
      });
    }
    for (Hwnd h : shown) wm::give_back(desktop, h, SlotKind::custom, wm::GiveBack::release);
    { ws->custom_instances.lock()->erase(id); }
  }
  bool current_reset = false;
  for (const WorkspaceRef& ws : workspaces) {
    auto current = ws->current_page.lock();
    if (*current != id) continue;
    *current = page::dashboard;
    if (ws->id == shell.state.current_workspace.get()) current_reset = true;
  }
  if (current_reset) shell.emit(event::page_changed, page::dashboard);
  shell.emit(event::custom_pages_changed);
  wm::request_layout(shell);
  return saved;
}

}  // namespace lumenor::apps

namespace lumenor::apps {

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr auto kCloseGrace = 500ms;

std::optional<CustomPage> find_page(Guarded<std::vector<CustomPage>>& custom_pages, std::uint8_t id) {
  auto pages = custom_pages.lock();
  const auto it =
      std::find_if(pages->begin(), pages->end(), [id](const CustomPage& p) { return p.id == id; });
  if (it == pages->end()) return std::nullopt;
  return *it;
}

std::string no_page(std::uint8_t id) { return "no custom page " + std::to_string(id); }

// Windows of the page's program are known by this image name.
std::string process_name(const std::string& exe) {
  std::string name = text::file_name(exe);
  return name.empty() ? exe : name;
}

std::vector<Hwnd> instances_of(Workspace& ws, std::uint8_t id) {
  auto lists = ws.custom_instances.lock();
  const auto it = lists->find(id);
  return it == lists->end() ? std::vector<Hwnd>{} : it->second.items;
}

// Every window ws holds, so that a search never takes one twice.
wm::Exclusions held_by(Workspace& ws) {
  wm::Exclusions out = ws.instance_handles();
  for (Hwnd h : ws.managed_handles()) out.push_back(h);
  return out;
}

// Removes the page's instances which matches; a page left without any loses its entry.
template <class Which>
void remove_instances(std::map<std::uint8_t, InstanceList<Hwnd>>& lists, std::uint8_t id, Which which) {
  const auto list = lists.find(id);
  if (list == lists.end()) return;
  list->second.remove_if(which);
  if (list->second.items.empty()) lists.erase(list);
}

enum class Adoption { adopted, taken, page_gone };

// Tested and inserted under one hold of ws's tables, with the page list inside: the window is
// not an instance yet (two launches may find the same one) and the page is still the one the
// launch started for (not removed, nor added again under its id).
Adoption adopt_instance(Shell& shell, Workspace& ws, const CustomPage& page, Hwnd h) {
  const std::string key = "custom-" + std::to_string(page.id);
  {
    auto managed = ws.windows.lock();
    auto lists = ws.custom_instances.lock();
    for (const auto& [id, list] : *lists)
      if (std::find(list.items.begin(), list.items.end(), h) != list.items.end()) return Adoption::taken;
    {
      auto pages = shell.state.custom_pages.lock();
      if (std::none_of(pages->begin(), pages->end(),
                       [&](const CustomPage& p) { return p.id == page.id && p.serial == page.serial; }))
        return Adoption::page_gone;
    }
    managed->insert_or_assign(key, ManagedWindow{key, h, SlotKind::custom, page.id, ws.id});
    (*lists)[page.id].add(h);
  }
  // Never restyled, but kept in front of the shell: recorded like every other window.
  wm::journal_window(shell.journal, shell.platform.windows, shell.platform.processes, h);
  wm::request_layout(shell);
  return Adoption::adopted;
}

Result adopted(Shell& shell, const WorkspaceRef& ws, const CustomPage& page, Hwnd h, Adoption how) {
  if (how == Adoption::page_gone) return Error{no_page(page.id)};
  if (!wm::still_open(shell.state, shell.desktop(), ws, {h}, SlotKind::custom))
    return Error{wm::kClosedDuringWait};
  return Result::success(h);
}

}  // namespace

void prune_custom_instances(WindowsApi& windows, Workspace& ws, std::uint8_t id) {
  std::set<Hwnd> unusable;
  for (Hwnd h : instances_of(ws, id))
    if (!wm::usable_window(windows, h)) unusable.insert(h);
  remove_instances(*ws.custom_instances.lock(), id, [&](Hwnd h) { return unusable.count(h) > 0; });
}

void cycle_custom_instance(Shell& shell, std::uint8_t id) {
  const WorkspaceRef ws = shell.state.current();
  prune_custom_instances(shell.platform.windows, *ws, id);
  bool moved = false;
  {
    auto lists = ws->custom_instances.lock();
    if (auto list = lists->find(id); list != lists->end() && !list->second.items.empty())
      moved = list->second.show((list->second.active + 1) % list->second.items.size());
  }
  if (!moved) return;
  shell.emit(event::custom_active_changed, id);
  wm::request_layout(shell);
}

Result launch_custom_page(Shell& shell, std::uint8_t id) {
  return launch_custom_page_in(shell, shell.state.current(), id);
}

Result launch_custom_page_in(Shell& shell, const WorkspaceRef& ws, std::uint8_t id) {
  for (Hwnd h : instances_of(*ws, id))
    if (shell.platform.windows.is_window(h)) return Result::success(h);
  const auto page = find_page(shell.state.custom_pages, id);
  if (!page) return Error{no_page(id)};
  if (auto open = wm::first_window_by_image_name(shell.platform.windows, shell.platform.processes,
                                                 process_name(page->exe), held_by(*ws)))
    if (const Adoption how = adopt_instance(shell, *ws, *page, *open); how != Adoption::taken)
      return adopted(shell, ws, *page, *open, how);
  return launch_custom_new_in(shell, ws, id);
}

Result launch_custom_new(Shell& shell, std::uint8_t id) {
  return launch_custom_new_in(shell, shell.state.current(), id);
}

Result launch_custom_new_in(Shell& shell, const WorkspaceRef& ws, std::uint8_t id) {
  const auto page = find_page(shell.state.custom_pages, id);
  if (!page) return Error{no_page(id)};
  const std::string name = process_name(page->exe);
  const Platform& seams = shell.platform;
  prune_custom_instances(seams.windows, *ws, id);
  wm::Exclusions exclusions = held_by(*ws);
  for (Hwnd h : wm::windows_by_image_name(seams.windows, seams.processes, {name})) {
    if (std::find(exclusions.begin(), exclusions.end(), h) != exclusions.end()) continue;
    if (const Adoption how = adopt_instance(shell, *ws, *page, h); how != Adoption::taken)
      return adopted(shell, ws, *page, h, how);
  }
  const SpawnResult started = seams.processes.spawn(page->exe, text::split_whitespace(page->args), 0);
  if (!started) return Error{"failed to launch " + page->exe + ": " + started.error().message};
  for (;;) {
    const wm::WaitResult window =
        wm::wait_for_image_window(seams.windows, seams.processes, seams.clock, name, exclusions);
    if (!window) return window.error();
    const Hwnd h = *window;
    const Adoption how = adopt_instance(shell, *ws, *page, h);
    if (how != Adoption::taken) return adopted(shell, ws, *page, h, how);
    // Another launch of the page took this window first: this one waits for the next.
    exclusions.push_back(h);
  }
}

Result cycle_custom(Shell& shell, std::uint8_t id) {
  cycle_custom_instance(shell, id);
  return Result::success();
}

Result set_custom_active(Shell& shell, std::uint8_t id, std::size_t index) {
  const WorkspaceRef ws = shell.state.current();
  bool set = false;
  {
    auto lists = ws->custom_instances.lock();
    if (auto list = lists->find(id); list != lists->end()) set = list->second.show(index);
  }
  if (!set) return Result::success();
  shell.emit(event::custom_active_changed, id);
  wm::request_layout(shell);
  return Result::success();
}

Result close_custom(Shell& shell, std::uint8_t id, std::size_t index) {
  const WorkspaceRef ws = shell.state.current();
  std::optional<Hwnd> h;
  {
    auto lists = ws->custom_instances.lock();
    if (auto list = lists->find(id); list != lists->end() && index < list->second.items.size())
      h = list->second.items[index];
  }
  if (h) {
    WindowsApi& windows = shell.platform.windows;
    windows.post_close(*h);
    shell.platform.clock.sleep(kCloseGrace);
    // A window that asked to save stays, and so does its instance.
    if (!windows.is_window(*h)) {
      std::erase_if(*ws->windows.lock(), [&](const auto& entry) {
        const ManagedWindow& w = entry.second;
        return w.kind == SlotKind::custom && w.page == id && w.window == *h;
      });
      // By handle: the list may have changed during the grace period.
      remove_instances(*ws->custom_instances.lock(), id, [&](Hwnd each) { return each == *h; });
    }
  }
  shell.emit(event::custom_active_changed, id);
  wm::request_layout(shell);
  return Result::success();
}

Result custom_state(Shell& shell, std::uint8_t id) {
  const WorkspaceRef ws = shell.state.current();
  InstanceList<Hwnd> instances;
  {
    auto lists = ws->custom_instances.lock();
    if (auto it = lists->find(id); it != lists->end()) instances = it->second;
  }
  Json list = Json::array();
  for (Hwnd h : instances.items) list.push_back(h);
  return Result::success(Json{{"list", std::move(list)}, {"active", instances.active}});
}

}  // namespace lumenor::apps
