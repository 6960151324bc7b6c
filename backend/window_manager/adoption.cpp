/*
 * Takes windows of other programs into a workspace and gives them back. Adoption notes the window
 * in the journal, restyles it and then records it under a slot in ws.windows; this is done for
 * windows already open and for those of programs started here, after a wait. Giving back undoes
 * these steps and ends by forgetting the journal entry, which has to outlive the moves that read
 * it. Commands that add, detach or close windows end by requesting a layout. The locks on the
 * workspace maps are held for short steps, not across calls on a window.
 */
#include "window_manager/adoption.h"

#include <algorithm>
#include <set>

#include "shortcuts/shortcuts.h"
#include "text/log.h"
#include "text/text.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/rescue.h"
#include "window_manager/search.h"
#include "window_manager/workspaces.h"

namespace lumenor::wm {

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kWithoutFrame = 0x6F30FFFF;  // every bit but popup, visible and the frame
constexpr auto kLaunchTimeout = 20s;

// False, with the window as it was, when it refuses either change.
bool restyle(WindowsApi& windows, Hwnd h, std::uint32_t style, std::uint32_t ex_style) {
  // A style change waits for the window's thread to handle it; a hung one never would.
  if (!windows.answers(h)) return false;
  // The call returns the previous style, which is kept to undo this change if the second one
  // fails.
  const auto old_style = windows.set_window_long(h, win::gwl::style, style);
  if (!old_style) return false;
  if (windows.set_window_long(h, win::gwl::ex_style, ex_style)) return true;
  // Puts the first change back, so a window that refuses the extended style is not left half
  // restyled.
  windows.set_window_long(h, win::gwl::style, *old_style);
  return false;
}

// A standard frame and no managed marker; WS_EX_APPWINDOW is not given back.
void restore_frame(WindowsApi& windows, Hwnd h) {
  const std::uint32_t style = window_bits(windows, h, win::gwl::style);
  const std::uint32_t ex_style = window_bits(windows, h, win::gwl::ex_style);
  // The addition works like a bitwise or only because the mask has just cleared those bits:
  // 0x96CF0000 & 0x6F30FFFF is 0x06000000, and adding 0x10CF0000 gives 0x16CF0000. Without the
  // mask a bit already set would carry into the next.
  restyle(windows, h, (style & kWithoutFrame) + (win::ws::visible | win::ws::overlapped_window),
          ex_style & ~win::ws_ex::tool_window);
}

std::string no_managed_window(const std::string& slot) { return "no managed window in slot " + slot; }

// Returns a copy, so the lock is gone before the caller makes calls on the window. Empty for an
// unknown slot.
std::optional<ManagedWindow> find_managed(Workspace& ws, const std::string& slot) {
  auto managed = ws.windows.lock();
  const auto it = managed->find(slot);
  if (it == managed->end()) return std::nullopt;
  return it->second;
}

constexpr long kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

// How a program is started: a shortcut file through the shell, a program directly, or,
// when the user asked, through the shell with elevation.
struct Launch {
  std::string target;
  std::vector<std::string> args;  // for a direct start
  std::string line;               // the same, as one string, for the shell
  bool elevated = false;
};

// Starts the program and waits for a window of it, or of a new window of the program's image
// (a launcher that hands over); the started process runs on whatever happens.
WaitResult launch_and_wait(const Platform& seams, const Launch& launch, Exclusions exclusions) {
  // For a shortcut the image is that of the program it points to, since windows belong to that
  // program and not to the shortcut file.
  const bool shortcut = shortcuts::is_shortcut_file(launch.target);
  const std::string image =
      shortcut ? shortcuts::shortcut_program(seams.links, launch.target) : text::file_name(launch.target);
  // The image's windows from before the start are not the new program's.
  if (!image.empty())
    for (Hwnd h : windows_by_image_name(seams.windows, seams.processes, {image})) exclusions.push_back(h);
  // Stays 0 when the shell starts something without naming a process; the wait then has only the
  // image to go by.
  Pid pid = 0;
  std::shared_ptr<void> held;  // the process handle, through the wait
  // Keeps the platform's error code next to the text, so callers can still tell a refusal for lack
  // of elevation from other failures.
  const auto failed = [&](const Error& e) {
    std::string text = "failed to launch " + launch.target + ": " + e.message;
    if (e.code == kElevationRequired) text += " (it needs elevation: launch it elevated to be asked)";
    return Error{std::move(text), e.code};
  };
  // The shell can ask the user for elevation, which a direct start cannot. A shortcut is started
  // without args or line being passed on.
  if (shortcut || launch.elevated) {
    const auto started = shortcut ? shortcuts::start_shortcut(seams.links, launch.target, launch.elevated)
                                  : seams.links.open(launch.target, launch.line, true);
    if (!started) return failed(started.error());
    pid = started->pid;
    // While a handle is open Windows does not reuse the process id, so the wait cannot mistake a
    // later process for this one.
    held = started->process;
    // With neither a process nor an image there is nothing to recognise a window by, and waiting
    // would only run into the timeout.
    if (pid == 0 && image.empty())
      return Error{"failed to launch " + launch.target + ": no process to wait for"};
  } else {
    const SpawnResult started = seams.processes.spawn(launch.target, launch.args, 0);
    if (!started) return failed(started.error());
    pid = *started;
  }
  return wait_for_launched_window(seams.windows, seams.processes, seams.clock, pid, image, exclusions,
                                  kLaunchTimeout);
}

}  // namespace

// Answers whether the window may be recorded as managed; callers must not put it in a slot on
// false. With strip_frame the title bar and borders go too, for windows shown inside the shell's
// own layout.
bool adoption_restyle(const Desktop& desktop, Hwnd h, bool strip_frame) {
  WindowsApi& windows = desktop.windows;
  if (!windows.answers(h)) {
    log::warn("window \"" + windows.window_text(h) + "\" does not answer (a hung program?): not adopted");
    return false;
  }
  // Written before the first change, because the journal has to hold the window as its program
  // left it.
  journal_window(desktop.journal, windows, desktop.processes, h);
  const std::uint32_t style = window_bits(windows, h, win::gwl::style);
  const std::uint32_t ex_style = window_bits(windows, h, win::gwl::ex_style);
  // The tool-window style takes the window off the taskbar, and app_window would force it back on,
  // so that one is cleared. The same style later tells adopt_existing_windows() to pass the window
  // over.
  if (!restyle(windows, h, (strip_frame ? style & kWithoutFrame : style) | win::ws::visible,
               (ex_style & ~(win::ws_ex::app_window | win::ws_ex::tool_window)) | win::ws_ex::tool_window)) {
    log::warn("window \"" + windows.window_text(h) +
              "\" refused the restyle (an elevated program?): not adopted");
    return false;
  }
  // Windows keeps a window's old frame measures until frame_changed is given. The zeros are
  // ignored because of no_size and no_move.
  windows.set_window_pos(
      h, win::insert_after::top, 0, 0, 0, 0,
      win::swp::no_size | win::swp::no_move | win::swp::frame_changed | win::swp::show_window);
  return true;
}

namespace {

// A window left parked would be out of reach once the shell no longer shows it.
void move_on_screen(const Desktop& desktop, Hwnd h) {
  WindowsApi& windows = desktop.windows;
  const auto now = windows.window_rect(h);
  if (!now) return;
  std::optional<WindowRect> recorded;
  // The journal's rectangle is handed over as the earlier place, so this has to run before the
  // entry is forgotten.
  if (const auto entry = desktop.journal.find(h)) recorded = entry->rect;
  if (const auto to = back_on_screen(windows, *now, recorded))
    windows.set_window_pos(h, 0, to->x, to->y, to->width, to->height,
                           win::swp::no_z_order | win::swp::no_activate);
}

}  // namespace

// Gives back the frame first, so the window has its normal style when it is moved and shown, and
// then takes away any topmost state. The journal is left to the caller.
void release(const Desktop& desktop, Hwnd h) {
  WindowsApi& windows = desktop.windows;
  restore_frame(windows, h);
  move_on_screen(desktop, h);
  windows.set_window_pos(
      h, win::insert_after::not_topmost, 0, 0, 0, 0,
      win::swp::no_size | win::swp::no_move | win::swp::frame_changed | win::swp::show_window);
  windows.show_window(h, win::sw::show);
}

void give_back(const Desktop& desktop, Hwnd h, SlotKind kind, GiveBack how) {
  WindowsApi& windows = desktop.windows;
  // Only a window that exists but hangs is put off. One that is already gone carries on to the
  // end, where its journal entry is removed.
  if (windows.is_window(h) && !windows.answers(h)) {
    // Its calls would wait for it, at shut-down too. Kept in the journal, so the next start
    // gives it back if it answers by then.
    log::warn("window \"" + windows.window_text(h) + "\" does not answer: not given back now");
    return;
  }
  // These windows come back visible and on screen whatever "how" says, without a change of style
  // and without being closed.
  if (kind == SlotKind::custom) {
    move_on_screen(desktop, h);
    windows.show_window(h, win::sw::show);
    desktop.journal.forget(h);
    return;
  }
  switch (how) {
    case GiveBack::release:
      release(desktop, h);
      break;
    case GiveBack::close:
      // Posted, so it does not wait; the program may still ask its user about unsaved work.
      windows.post_close(h);
      break;
    case GiveBack::detach:
      // The window gets its frame back but ends up hidden, while its program runs on.
      restore_frame(windows, h);
      windows.set_window_pos(
          h, win::insert_after::not_topmost, 0, 0, 0, 0,
          win::swp::no_size | win::swp::no_move | win::swp::no_activate | win::swp::frame_changed);
      windows.show_window(h, win::sw::hide);
      break;
  }
  desktop.journal.forget(h);
}

void release_all_windows(const Desktop& desktop, const std::vector<WorkspaceRef>& workspaces) {
  for (const WorkspaceRef& ws : workspaces)
    for (const auto& [h, kind] : ws->held_windows()) give_back(desktop, h, kind, GiveBack::release);
  // A browser's window that showed the UI is journalled; the shell's own window is not.
  if (const auto entry = desktop.main ? desktop.journal.find(*desktop.main) : std::nullopt) {
    // The entry is forgotten below even if the window has gone, so the next start finds nothing to
    // restore.
    if (desktop.windows.is_window(entry->window)) give_back_entry(desktop.windows, *entry);
    desktop.journal.forget(entry->window);
  }
}

// Returns the new slot's key, or nothing when the window was refused; in that case no slot number
// is used and the maps stay as they were. The atomic counter gives calls on different threads
// different keys.
std::optional<std::string> desktop_placement(const Desktop& desktop, std::atomic<std::uint32_t>& slot_counter,
                                             Hwnd h, Workspace& ws) {
  if (!adoption_restyle(desktop, h, false)) return std::nullopt;
  const std::string key = "desktop-" + std::to_string(slot_counter.fetch_add(1));
  // Counted before this window is inserted, so the first desktop window gets step 0 of the cascade
  // and the third gets step 2.
  std::size_t count = 0;
  {
    auto managed = ws.windows.lock();
    count = static_cast<std::size_t>(std::count_if(managed->begin(), managed->end(), [](const auto& entry) {
      return entry.second.kind == SlotKind::desktop_app;
    }));
  }
  const SlotRect rect =
      cascade(count, desktop.main ? desktop.windows.client_size(*desktop.main) : std::nullopt);
  place(desktop.windows, h, rect);
  // Both maps share the key, and detach_window() erases it from both.
  ws.slot_rects.lock()->insert_or_assign(key, SlotReport{key, rect, SlotKind::desktop_app, 4});
  ws.windows.lock()->insert_or_assign(key, ManagedWindow{key, h, SlotKind::desktop_app, 4, ws.id});
  return key;
}

Result adopt_existing_windows(Shell& shell) {
  WindowsApi& windows = shell.platform.windows;
  const Pid self = shell.platform.processes.own_pid();
  const auto main = shell.state.main_window();
  const WorkspaceRef ws = shell.state.current();

  // Covers the shell's window and those of the current workspace. Windows that adoption_restyle()
  // took for another workspace are left out by their tool-window style instead.
  std::set<Hwnd> known;
  if (main) known.insert(*main);
  for (Hwnd h : ws->managed_handles()) known.insert(h);
  for (Hwnd h : ws->ide_handles()) known.insert(h);
  // Programs with a page of their own are compared by lower-case file name: a page for
  // C:\Apps\Foo.EXE excludes windows of foo.exe.
  std::set<std::string> custom_programs;
  {
    auto pages = shell.state.custom_pages.lock();
    for (const CustomPage& p : *pages)
      if (auto name = text::file_name(p.exe); !name.empty())
        custom_programs.insert(text::to_lower_ascii(name));
  }

  const ProcessMap snapshot = process_snapshot(shell.platform.processes);
  std::vector<Hwnd> adopt;
  for (Hwnd h : visible_windows(windows)) {
    if (known.count(h) || (window_bits(windows, h, win::gwl::ex_style) & win::ws_ex::tool_window)) continue;
    const Pid pid = windows.window_thread_process(h).process;
    if (pid == self) continue;
    // A process missing from the snapshot skips both tests, and its window can still be adopted.
    if (const auto process = snapshot.find(pid); process != snapshot.end()) {
      if (is_descendant(pid, self, snapshot) ||
          custom_programs.count(text::to_lower_ascii(process->second.image)))
        continue;
    }
    const std::string title = windows.window_text(h);
    // Windows without a visible title and those of input methods are helpers, not something a user
    // would arrange.
    if (text::trim(title).empty() || is_input_method_title(title)) continue;
    adopt.push_back(h);
  }
  std::size_t adopted = 0;
  const Desktop desktop = shell.desktop();
  // has_value() adds 1 or 0, so a window that refuses is not counted and does not stop the others.
  for (Hwnd h : adopt) adopted += desktop_placement(desktop, shell.desktop_slot_counter, h, *ws).has_value();
  request_layout(shell);
  return Result::success(adopted);
}

Result launch_app(Shell& shell, std::string target, std::string args, std::optional<bool> elevated) {
  // The target stays this workspace even if another becomes current during the wait.
  const WorkspaceRef ws = shell.state.current();
  // The arguments go in twice, split for a direct start and whole for the shell. Windows this
  // workspace already manages are excluded, so the wait does not return one of them. This call can
  // block for up to kLaunchTimeout.
  const WaitResult window =
      launch_and_wait(shell.platform, {target, text::split_whitespace(args), args, elevated.value_or(false)},
                      ws->managed_handles());
  if (!window) return window.error();
  const Desktop desktop = shell.desktop();
  const auto key = desktop_placement(desktop, shell.desktop_slot_counter, *window, *ws);
  if (!key) return Error{refused_restyle};
  // Asked only after the window is in the maps. A "no" becomes an error to the caller, and no
  // layout is requested.
  if (!still_open(shell.state, desktop, ws, {*window}, SlotKind::desktop_app))
    return Error{kClosedDuringWait};
  request_layout(shell);
  return Result::success(*key);
}

Result launch_and_attach(Shell& shell, std::string exe, std::vector<std::string> args,
                         std::string /*proc_name*/, std::string slot, SlotKind kind, std::uint8_t page) {
  const WaitResult window = launch_and_wait(shell.platform, {exe, args, {}, false}, {});
  if (!window) return window.error();
  const Hwnd h = *window;
  // The workspace current now, after the wait, receives the window.
  const WorkspaceRef ws = shell.state.current();
  // Unlike launch_app(), this strips the frame and uses the slot, kind and page the caller gives;
  // no rectangle is recorded here, so placing the window is left to the layout.
  if (!adoption_restyle(shell.desktop(), h, true)) return Error{refused_restyle};
  ws->windows.lock()->insert_or_assign(slot, ManagedWindow{slot, h, kind, page, ws->id});
  request_layout(shell);
  return Result::success(h);
}

Result detach_window(Shell& shell, std::string slot) {
  const WorkspaceRef ws = shell.state.current();
  const auto entry = find_managed(*ws, slot);
  if (!entry) return Error{no_managed_window(slot)};
  // A hung window may be left as it is, but its slot is erased all the same; the journal entry
  // that give_back() keeps is then what remembers it.
  give_back(shell.desktop(), entry->window, entry->kind, GiveBack::detach);
  ws->windows.lock()->erase(slot);
  ws->slot_rects.lock()->erase(slot);
  request_layout(shell);
  return Result::success();
}

Result list_desktop_windows(Shell& shell) {
  const WorkspaceRef ws = shell.state.current();
  Json out = Json::array();
  // Titles are read on each call, since programs change them while they run.
  for (const ManagedWindow& w : ws->managed_windows())
    if (w.kind == SlotKind::desktop_app)
      out.push_back({{"slot", w.slot_key}, {"title", shell.platform.windows.window_text(w.window)}});
  return Result::success(std::move(out));
}

Result focus_desktop_window(Shell& shell, std::string slot) {
  const auto entry = find_managed(*shell.state.current(), slot);
  if (!entry) return Error{no_managed_window(slot)};
  const Hwnd h = entry->window;
  // Foreground comes last, when the window has been raised and restored.
  request_apply(shell, {{Step::raise, h}, {Step::unminimise, h}, {Step::foreground, h}});
  return Result::success();
}

Result close_app(Shell& shell, std::string slot) {
  const auto entry = find_managed(*shell.state.current(), slot);
  if (!entry) return Error{no_managed_window(slot)};
  // Only a request, which the program may decline, so the slot is not erased here.
  shell.platform.windows.post_close(entry->window);
  request_layout(shell);
  return Result::success();
}

}  // namespace lumenor::wm
