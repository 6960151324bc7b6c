#include "apps/resume.h"

#include <algorithm>
#include <condition_variable>
#include <set>

#include "apps/custom_pages.h"
#include "apps/ide.h"
#include "text/lower.h"
#include "text/text.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/rescue.h"
#include "window_manager/search.h"

#include <spdlog/spdlog.h>

namespace lumenor::resume {

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr auto kKeepEvery = 1s;
// A shell that just ended may still have its watchdog giving its windows back.
constexpr auto kOtherShellGrace = 5s;

bool same_program(const Identity& a, const Identity& b) {
  return !a.program.empty() && text::to_lower_unicode(a.program) == text::to_lower_unicode(b.program) &&
         a.window_class == b.window_class;
}

bool holds_stable_part(const Identity& recorded, const Identity& now) {
  return recorded.stable.empty() ||
         text::to_lower_unicode(now.title).find(text::to_lower_unicode(recorded.stable)) != std::string::npos;
}

// The part of the title that stays: the IDE's folder name; nothing for the others, whose
// titles follow what they show.
std::string stable_part(Holder holder, const std::optional<std::string>& folder) {
  if (holder == Holder::ide && folder) return apps::ide_title(folder);
  return {};
}

std::optional<Identity> identify(const Platform& seams, Hwnd h, std::string stable) {
  const Pid pid = seams.windows.window_thread_process(h).process;
  if (pid == 0) return std::nullopt;
  auto program = seams.processes.image_path(pid);
  if (!program || program->empty()) return std::nullopt;
  return Identity{*program, seams.windows.class_name(h), seams.windows.window_text(h), std::move(stable), h};
}

// Another copy of the program that is not this one or a child of it (its watchdog).
bool other_shell_running(ProcessApi& processes) {
  const auto own_path = processes.own_path();
  if (!own_path) return false;
  const std::string own_image = text::file_name(*own_path);
  const Pid self = processes.own_pid();
  const wm::ProcessMap snapshot = wm::process_snapshot(processes);
  for (const auto& [pid, p] : snapshot)
    if (pid != self && text::iequals_ascii(p.image, own_image) && !wm::is_descendant(pid, self, snapshot))
      return true;
  return false;
}

std::optional<std::uint32_t> desktop_number(const std::string& key) {
  constexpr std::string_view prefix = "desktop-";
  if (key.rfind(prefix, 0) != 0 || key.size() == prefix.size()) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : key.substr(prefix.size())) {
    if (c < '0' || c > '9' || n > 100000000) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

std::optional<CustomPage> page_with(Shell& shell, std::uint8_t id, const std::string& program) {
  auto pages = shell.state.custom_pages.lock();
  for (const CustomPage& p : *pages)
    if (p.id == id && text::to_lower_unicode(p.exe) == text::to_lower_unicode(program)) return p;
  return std::nullopt;
}

Placement placement(Holder holder, std::uint8_t ws, std::uint8_t page, SlotKind kind, std::string key) {
  Placement p;
  p.holder = holder;
  p.workspace = ws;
  p.page = page;
  p.kind = kind;
  p.slot_key = std::move(key);
  return p;
}

// Takes one matched window back; false when it refused or its place is gone.
bool take_one(Shell& shell, const Placement& p, Hwnd h) {
  const WorkspaceRef ws = shell.state.by_id(p.workspace);
  if (!ws) return false;
  const Desktop desktop = shell.desktop();
  switch (p.holder) {
    case Holder::ide: {
      if (!wm::adoption_restyle(desktop, h, true)) return false;
      ws->ide_instances.lock()->items.push_back({apps::ide_title(p.folder), p.folder, h, ws->id});
      return true;
    }
    case Holder::custom: {
      if (!page_with(shell, p.page, p.page_program)) return false;
      // Never restyled, as when the page adopts it; kept in the journal like the others.
      wm::journal_window(shell.journal, shell.platform.windows, shell.platform.processes, h);
      const std::string key = "custom-" + std::to_string(p.page);
      auto managed = ws->windows.lock();
      auto lists = ws->custom_instances.lock();
      managed->insert_or_assign(key, ManagedWindow{key, h, SlotKind::custom, p.page, ws->id});
      (*lists)[p.page].items.push_back(h);
      return true;
    }
    case Holder::managed:
      break;
  }
  const bool desktop_app = p.kind == SlotKind::desktop_app;
  if (!wm::adoption_restyle(desktop, h, !desktop_app)) return false;
  if (desktop_app) {
    // Where the window is now, which is where it was given back.
    if (const auto now = shell.platform.windows.window_rect(h))
      ws->slot_rects.lock()->insert_or_assign(
          p.slot_key, SlotReport{p.slot_key, {now->x, now->y, now->width, now->height}, p.kind, p.page});
    if (const auto n = desktop_number(p.slot_key)) {
      std::uint32_t next = shell.desktop_slot_counter.load();
      while (next <= *n && !shell.desktop_slot_counter.compare_exchange_weak(next, *n + 1)) {
      }
    }
  }
  ws->windows.lock()->insert_or_assign(p.slot_key, ManagedWindow{p.slot_key, h, p.kind, p.page, ws->id});
  return true;
}

// The new index of the taken-back window that had index `was`; none when it was not taken.
std::optional<std::size_t> new_index(const std::vector<std::size_t>& taken_orders, std::size_t was) {
  const auto it = std::find(taken_orders.begin(), taken_orders.end(), was);
  if (it == taken_orders.end()) return std::nullopt;
  return static_cast<std::size_t>(it - taken_orders.begin());
}

}  // namespace

std::vector<std::optional<std::size_t>> match(const std::vector<Placement>& record,
                                              const std::vector<OpenWindow>& open) {
  std::vector<std::optional<std::size_t>> out(record.size());
  std::vector<bool> used(open.size(), false);
  using Rule = bool (*)(const Identity& recorded, const Identity& now);
  const Rule rules[] = {
      [](const Identity& r, const Identity& n) { return r.handle != 0 && r.handle == n.handle; },
      [](const Identity& r, const Identity& n) { return r.title == n.title; },
      [](const Identity&, const Identity&) { return true; },
  };
  for (const Rule rule : rules) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (out[i]) continue;
      const Identity& recorded = record[i].who;
      for (std::size_t j = 0; j < open.size(); ++j) {
        if (used[j] || !same_program(recorded, open[j].who) || !holds_stable_part(recorded, open[j].who) ||
            !rule(recorded, open[j].who))
          continue;
        out[i] = j;
        used[j] = true;
        break;
      }
    }
  }
  return out;
}

Record describe(Shell& shell, Mode mode) {
  Record record;
  record.mode = mode;
  const Platform& seams = shell.platform;
  std::map<std::uint8_t, std::string> page_programs;
  {
    auto pages = shell.state.custom_pages.lock();
    for (const CustomPage& p : *pages) page_programs[p.id] = p.exe;
  }
  auto add = [&](Placement p, Hwnd h) {
    if (auto who = identify(seams, h, stable_part(p.holder, p.folder))) {
      p.who = std::move(*who);
      record.windows.push_back(std::move(p));
    }
  };
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    // Copies first: the window calls are made with no lock held.
    const auto managed = ws->managed_windows();
    const auto ides = ws->ide_instances.get();
    const auto customs = ws->custom_instances.get();
    std::size_t taskbar = 0;
    for (const ManagedWindow& w : managed) {
      // A custom page's windows are kept with its instances, below.
      if (w.kind == SlotKind::custom) continue;
      Placement p = placement(Holder::managed, ws->id, w.page, w.kind, w.slot_key);
      if (w.kind == SlotKind::desktop_app) p.order = taskbar++;
      add(std::move(p), w.window);
    }
    for (std::size_t i = 0; i < ides.items.size(); ++i) {
      Placement p = placement(Holder::ide, ws->id, page::ide, SlotKind::ide, "ide");
      p.folder = ides.items[i].folder;
      p.order = i;
      add(std::move(p), ides.items[i].window);
    }
    if (!ides.items.empty()) record.ide_active[ws->id] = ides.active;
    for (const auto& [id, list] : customs) {
      const auto program = page_programs.find(id);
      if (program == page_programs.end()) continue;
      for (std::size_t i = 0; i < list.items.size(); ++i) {
        Placement p = placement(Holder::custom, ws->id, id, SlotKind::custom, "custom-" + std::to_string(id));
        p.order = i;
        p.page_program = program->second;
        add(std::move(p), list.items[i]);
      }
      if (!list.items.empty()) record.custom_active[{ws->id, id}] = list.active;
    }
  }
  return record;
}

TakenBack take_back(Shell& shell, const Record& record) {
  if (record.windows.empty()) return {};
  const Platform& seams = shell.platform;
  const auto give_up_at = seams.clock.now() + kOtherShellGrace;
  while (other_shell_running(seams.processes)) {
    if (seams.clock.now() >= give_up_at) {
      spdlog::warn("resume: another copy of the shell runs; its windows are its own, none is taken back");
      return {};
    }
    seams.clock.sleep(100ms);
  }

  std::set<Hwnd> held;
  if (const auto main = shell.state.main_window()) held.insert(*main);
  for (const WorkspaceRef& ws : shell.state.snapshot())
    for (const auto& [h, kind] : ws->held_windows()) held.insert(h);
  const Pid self = seams.processes.own_pid();
  std::vector<OpenWindow> open;
  for (Hwnd h : wm::visible_windows(seams.windows)) {
    if (held.count(h) || !wm::usable_window(seams.windows, h)) continue;
    if (seams.windows.window_thread_process(h).process == self) continue;
    if (auto who = identify(seams, h, {})) open.push_back({h, std::move(*who)});
  }

  // Lists are rebuilt in their old order, whatever order the record lists them in.
  std::vector<std::size_t> order(record.windows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Placement &x = record.windows[a], &y = record.windows[b];
    return std::tie(x.workspace, x.holder, x.page, x.order) <
           std::tie(y.workspace, y.holder, y.page, y.order);
  });
  std::vector<Placement> sorted;
  for (std::size_t i : order) sorted.push_back(record.windows[i]);
  const auto matched = match(sorted, open);

  TakenBack out;
  std::map<std::uint8_t, std::vector<std::size_t>> ide_orders;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::size_t>> custom_orders;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (!matched[i]) {
      spdlog::info("resume: no open window for \"{}\" ({})", sorted[i].who.title, sorted[i].who.program);
      out.gone.push_back(sorted[i]);
      continue;
    }
    const Placement& p = sorted[i];
    if (!take_one(shell, p, open[*matched[i]].handle)) continue;
    ++out.taken;
    if (p.holder == Holder::ide) ide_orders[p.workspace].push_back(p.order);
    if (p.holder == Holder::custom) custom_orders[{p.workspace, p.page}].push_back(p.order);
  }
  for (const auto& [ws_id, orders] : ide_orders) {
    const WorkspaceRef ws = shell.state.by_id(ws_id);
    const auto active = record.ide_active.find(ws_id);
    if (!ws) continue;
    if (active != record.ide_active.end())
      if (const auto index = new_index(orders, active->second)) ws->ide_instances.lock()->show(*index);
    if (ws == shell.state.current()) shell.emit(event::ide_active_changed, ws->ide_instances.get().active);
  }
  for (const auto& [where, orders] : custom_orders) {
    const WorkspaceRef ws = shell.state.by_id(where.first);
    if (!ws) continue;
    const auto active = record.custom_active.find(where);
    const auto index =
        active == record.custom_active.end() ? std::nullopt : new_index(orders, active->second);
    {
      auto lists = ws->custom_instances.lock();
      auto& list = (*lists)[where.second];
      if (index) list.show(*index);
    }
    // The page's managed entry names the shown instance, as after the page adopted it.
    if (const auto shown = ws->shown_custom_instance(where.second)) {
      const std::string key = "custom-" + std::to_string(where.second);
      ws->windows.lock()->insert_or_assign(
          key, ManagedWindow{key, *shown, SlotKind::custom, where.second, ws->id});
    }
    shell.emit(event::custom_active_changed, where.second);
  }
  if (out.taken > 0) wm::request_layout(shell);
  spdlog::info("resume: {} of {} windows taken back", out.taken, record.windows.size());
  return out;
}

std::size_t reopen(Shell& shell, const std::vector<Placement>& gone) {
  std::set<std::pair<std::uint8_t, std::string>> folders;
  std::set<std::pair<std::uint8_t, std::uint8_t>> pages;
  std::size_t launched = 0;
  for (const Placement& p : gone) {
    const WorkspaceRef ws = shell.state.by_id(p.workspace);
    if (!ws) continue;
    Result result = Result::success();
    if (p.holder == Holder::ide && p.folder) {
      if (!folders.insert({p.workspace, text::to_lower_unicode(*p.folder)}).second) continue;
      result = apps::ide_new_in(shell, ws, p.folder);
    } else if (p.holder == Holder::custom && page_with(shell, p.page, p.page_program)) {
      if (!pages.insert({p.workspace, p.page}).second) continue;
      result = apps::launch_custom_page_in(shell, ws, p.page);
    } else {
      continue;
    }
    ++launched;
    if (!result.ok)
      spdlog::warn("resume: reopening \"{}\" failed: {}", p.folder.value_or(p.page_program), result.error);
  }
  return launched;
}

void start(Shell& shell) {
  if (!shell.data_dir) return;
  shell.resume_keeper = std::jthread([&shell](std::stop_token stop) {
    Record last = load_record(shell.data_dir);
    shell.resume_mode.set(last.mode);
    if (last.mode != Mode::off) {
      const TakenBack back = take_back(shell, last);
      if (last.mode == Mode::reopen) reopen(shell, back.gone);
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      Record now = describe(shell, shell.resume_mode.get());
      if (now != last) {
        std::lock_guard file(shell.resume_file);
        if (const Status saved = save_record(shell.data_dir, now); saved.ok())
          last = std::move(now);
        else
          spdlog::warn("{}", saved.error().message);
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, kKeepEvery, [] { return false; });
    }
  });
}

void stop(Shell& shell) {
  if (!shell.resume_keeper.joinable()) return;
  shell.resume_keeper.request_stop();
  shell.resume_keeper.join();
}

Result resume_mode(Shell& shell) { return Result::success(std::string(mode_name(shell.resume_mode.get()))); }

Result set_resume_mode(Shell& shell, std::string name) {
  const auto mode = mode_from_name(name);
  if (!mode) return Error{"unknown resume mode " + name + " (off, take_back or reopen)"};
  shell.resume_mode.set(*mode);
  // Kept at once, with the rest of the record as the keeper last wrote it.
  std::lock_guard file(shell.resume_file);
  Record record = load_record(shell.data_dir);
  record.mode = *mode;
  if (const Status saved = save_record(shell.data_dir, record); !saved.ok())
    return Error{saved.error().message};
  return Result::success();
}

}  // namespace lumenor::resume
