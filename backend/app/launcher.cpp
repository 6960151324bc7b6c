#include "app/launcher.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "app/core_commands.h"

#include <spdlog/spdlog.h>

#include "apps/pages.h"
#include "platform/paths.h"
#include "shortcuts/shortcuts.h"
#include "state/persistence.h"
#include "text/text.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/task_view.h"
#include "window_manager/workspaces.h"

namespace lumenor::launcher {

namespace {

constexpr const char* kChoicesFile = "launcher.json";
// Start Menu folders nest a few deep; a loop of links must not walk for ever.
constexpr int kMaxDepth = 4;

struct Item {
  std::string id;
  std::string kind;
  std::string name;
  std::string detail;
};

struct Choice {
  std::uint64_t count = 0;
  std::uint64_t last = 0;  // the order of the latest choice among all choices
};

struct Action {
  const char* id;
  const char* name;
};

constexpr Action kActions[] = {
    {"action:new-terminal", "New terminal tab"}, {"action:open-file", "Open a file in the editor"},
    {"action:task-view", "Task view"},           {"action:lock", "Lock"},
    {"action:quit", "Quit the shell"},
};

constexpr const char* kPageNames[] = {"DASHBOARD", "IDE", "IM", "DESKTOP"};

bool has_extension(std::string_view name, std::string_view ext) {
  return name.size() > ext.size() && text::iequals_ascii(name.substr(name.size() - ext.size()), ext);
}

bool is_shortcut_file(std::string_view name) {
  return has_extension(name, ".lnk") || has_extension(name, ".url");
}

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// A shortcut file anywhere under folder, each once by the name the Start Menu shows.
void walk(ShellLinks& links, const std::string& folder, int depth, std::vector<Item>& out) {
  for (const std::string& entry : links.folder_entries(folder)) {
    const std::string path = folder + "\\" + entry;
    if (is_shortcut_file(entry))
      out.push_back({"program:" + path, "program", stem(entry), folder});
    else if (depth < kMaxDepth && !has_extension(entry, ".ini"))
      walk(links, path, depth + 1, out);
  }
}

std::vector<Item> programs(Shell& shell) {
  std::vector<Item> found;
  for (const std::string& root : paths::start_menu_folders(shell.platform.environment))
    walk(shell.platform.links, root, 0, found);
  // The user's and the common Start Menu merge: one entry per name, the user's first.
  std::map<std::string, Item> by_name;
  for (Item& item : found) by_name.try_emplace(text::to_lower_ascii(item.name), std::move(item));
  std::vector<Item> out;
  out.reserve(by_name.size());
  for (auto& [name, item] : by_name) out.push_back(std::move(item));
  return out;
}

std::vector<Item> desktop_shortcuts(Shell& shell) {
  std::vector<Item> out;
  for (const std::string& folder : paths::desktop_folders(shell.platform.environment))
    for (const std::string& entry : shell.platform.links.folder_entries(folder))
      if (has_extension(entry, ".lnk"))
        out.push_back({"shortcut:" + folder + "\\" + entry, "shortcut", stem(entry), folder});
  return out;
}

std::vector<Item> places(Shell& shell) {
  std::vector<Item> out;
  for (std::size_t i = 0; i < std::size(kPageNames); ++i)
    out.push_back({"page:" + std::to_string(i + 1), "page", kPageNames[i], "PAGE " + std::to_string(i + 1)});
  for (const CustomPage& p : shell.state.custom_pages.get())
    out.push_back({"page:" + std::to_string(p.id), "page", p.name, "PAGE " + std::to_string(p.id)});
  for (const WorkspaceRef& w : shell.state.snapshot())
    out.push_back({"workspace:" + std::to_string(w->id), "workspace", w->name.get(), "WORKSPACE"});
  for (const Action& a : kActions) out.push_back({a.id, "action", a.name, "LUMENOR"});
  return out;
}

std::map<std::string, Choice> load_choices(Shell& shell) {
  std::map<std::string, Choice> out;
  const auto doc = persistence::load_settings(shell.data_dir, kChoicesFile);
  if (!doc || !doc->is_object()) return out;
  for (const auto& [id, value] : doc->items()) {
    if (!value.is_object()) continue;
    const Json count = value.value("count", Json());
    const Json last = value.value("last", Json());
    if (count.is_number_unsigned() && last.is_number_unsigned())
      out[id] = {count.get<std::uint64_t>(), last.get<std::uint64_t>()};
  }
  return out;
}

Status count_choice(Shell& shell, const std::string& id) {
  std::lock_guard lock(shell.launcher_file);
  auto choices = load_choices(shell);
  std::uint64_t latest = 0;
  for (const auto& [key, c] : choices) latest = std::max(latest, c.last);
  Choice& c = choices[id];
  ++c.count;
  c.last = latest + 1;
  Json doc = Json::object();
  for (const auto& [key, value] : choices) doc[key] = {{"count", value.count}, {"last", value.last}};
  return persistence::save_settings(shell.data_dir, kChoicesFile, doc);
}

std::optional<std::uint8_t> number_after(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = id.substr(prefix.size());
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

Result start(Shell& shell, const std::string& id, bool elevated) {
  // A shortcut starts as the desktop page starts one, and its window lands on that page.
  if (id.starts_with("program:")) return wm::launch_app(shell, id.substr(8), "", elevated);
  if (id.starts_with("shortcut:")) return wm::launch_app(shell, id.substr(9), "", elevated);
  if (const auto page = number_after(id, "page:")) return apps::set_current_page(shell, *page);
  if (const auto ws = number_after(id, "workspace:")) return wm::workspace_switch(shell, *ws);
  if (id == "action:task-view") return wm::task_view_open(shell);
  if (id == "action:quit") return quit_app(shell);
  if (id == "action:lock")
    return shell.platform.controls.lock_workstation() ? Result::success()
                                                      : Error{"the session could not be locked"};
  // Carried out by the UI.
  if (id == "action:new-terminal" || id == "action:open-file") return Result::success();
  return Error{"no launcher item " + id};
}

}  // namespace

Result launcher_items(Shell& shell) {
  std::vector<Item> items = programs(shell);
  for (auto* more : {&desktop_shortcuts, &places})
    for (Item& item : more(shell)) items.push_back(std::move(item));
  const auto choices = load_choices(shell);
  const auto choice = [&](const Item& item) {
    const auto it = choices.find(item.id);
    return it == choices.end() ? Choice{} : it->second;
  };
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    const Choice ca = choice(a), cb = choice(b);
    return ca.count != cb.count ? ca.count > cb.count : ca.last > cb.last;
  });
  Json list = Json::array();
  for (const Item& item : items)
    list.push_back(
        {{"id", item.id}, {"kind", item.kind}, {"name", item.name}, {"detail", item.detail}, {"icon", ""}});
  return Result::success(std::move(list));
}

Result launcher_icons(Shell& shell) {
  std::vector<Item> items = programs(shell);
  for (Item& item : desktop_shortcuts(shell)) items.push_back(std::move(item));
  ShellLinks& links = shell.platform.links;
  const bool entered = links.enter_apartment();
  Json icons = Json::object();
  for (const Item& item : items) {
    const auto link = links.load(item.id.substr(item.id.find(':') + 1));
    if (!link || link->target.empty()) continue;
    if (auto pixels = links.icon(link->target)) {
      std::string url = shortcuts::icon_data_url(std::move(*pixels));
      if (!url.empty()) icons[item.id] = std::move(url);
    }
  }
  if (entered) links.leave_apartment();
  return Result::success(std::move(icons));
}

Result launcher_start(Shell& shell, std::string id, bool elevated) {
  Result result = start(shell, id, elevated);
  if (!result.ok) return result;
  // The start stands even when its count cannot be kept: the log says why.
  if (auto saved = count_choice(shell, id); !saved.ok())
    spdlog::warn("the launcher's choices: {}", saved.error().message);
  return Result::success();
}

Result launcher_run(Shell& shell, std::string text) {
  const std::string line(text::trim(text));
  if (line.empty()) return Error{"nothing to run"};
  std::string program, rest;
  if (line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    if (close == std::string::npos) return Error{"unclosed quote in " + line};
    program = line.substr(1, close - 1);
    rest = line.substr(close + 1);
  } else {
    const std::size_t space = line.find_first_of(" \t");
    program = line.substr(0, space);
    if (space != std::string::npos) rest = line.substr(space + 1);
  }
  const Result started = wm::launch_app(shell, program, std::string(text::trim(rest)), std::nullopt);
  return started.ok ? Result::success() : started;
}

Result launcher_shown(Shell& shell, bool open) {
  if (open) {
    const Desktop desktop = shell.desktop();
    wm::hide_all_external_windows(desktop, shell.state.snapshot());
    wm::raise_main_window(desktop);
  } else {
    wm::request_layout(shell);
  }
  return Result::success();
}

}  // namespace lumenor::launcher
