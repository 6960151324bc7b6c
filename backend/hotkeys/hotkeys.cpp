#include "hotkeys/hotkeys.h"

#include "apps/custom_pages.h"
#include "apps/ide.h"
#include "apps/im.h"
#include "apps/pages.h"
#include "window_manager/plan.h"
#include "window_manager/task_view.h"
#include "window_manager/workspaces.h"

#include <spdlog/spdlog.h>

namespace lumenor::hotkeys {

using namespace std::chrono_literals;

namespace {

constexpr auto kHookCheckPeriod = 2s;
// Chords pressed while an action stalls wait at most this many deep; later ones are dropped.
constexpr std::size_t kMaxQueued = 32;

// Right after the chord's key event, while the shell may still take the foreground (it had the
// last input); the main window may be a browser's that hangs, so the guarded steps.
void restore_and_raise(Shell& shell) {
  const auto main = shell.state.main_window();
  if (!main) return;
  wm::apply(shell.platform.windows, shell.main_lowered,
            {{wm::Step::unminimise, *main}, {wm::Step::foreground, *main}});
}

void step_workspace(Shell& shell, bool forward) {
  const std::vector<WorkspaceRef> list = shell.state.snapshot();
  const std::size_t n = list.size();
  if (n < 2) return;
  const std::uint8_t current = shell.state.current_workspace.get();
  std::size_t p = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (list[i]->id == current) {
      p = i;
      break;
    }
  const std::size_t target = forward ? (p + 1) % n : (p == 0 ? n - 1 : p - 1);
  // A workspace closed since the snapshot: the chord does nothing.
  if (!wm::switch_workspace(shell, list[target]->id).ok()) return;
  wm::emit_workspace_changed(shell.host, shell.state);
}

// Ctrl+Shift+Tab works inside the page where the page has instances or views to go through.
void context_switch(Shell& shell) {
  const Page page = shell.state.current()->current_page.get();
  if (page == page::ide)
    apps::next_ide_instance(shell);
  else if (page == page::im)
    apps::toggle_im_view(shell);
  else if (page::is_custom(page))
    apps::cycle_custom_instance(shell, page);
  else
    apps::cycle_page_backward(shell);
}

// The shell's window comes to the front first, so what the UI opens takes the keys.
void answer_shell_key(Shell& shell, std::string_view name) {
  restore_and_raise(shell);
  if (name.empty())
    shell.emit(event::launcher_toggle);
  else
    shell.emit(event::shell_key, Json{{"name", name}});
}

}  // namespace

void run_action(Shell& shell, Action action) {
  switch (action) {
    case Action::none:
      break;
    case Action::restore_and_raise:
      restore_and_raise(shell);
      break;
    case Action::next_workspace:
      step_workspace(shell, true);
      break;
    case Action::previous_workspace:
      step_workspace(shell, false);
      break;
    case Action::toggle_task_view:
      wm::toggle_task_view(shell);
      break;
    case Action::page_cycle:
      apps::cycle_page_forward(shell);
      break;
    case Action::context_switch:
      context_switch(shell);
      break;
    case Action::toggle_launcher:
      answer_shell_key(shell, "");
      break;
    case Action::run_dialog:
      answer_shell_key(shell, "run");
      break;
    case Action::show_files:
      answer_shell_key(shell, "files");
      break;
    case Action::show_desktop:
      answer_shell_key(shell, "desktop");
      break;
  }
}

Hotkeys::Hotkeys(Shell& shell, KeyboardApi& keyboard)
    : shell_(shell), keyboard_(keyboard), thread_([this](std::stop_token stop) { serve(stop); }) {
  keyboard_.start([this](const KeyEvent& event) { return on_key(event); });
}

Hotkeys::~Hotkeys() { keyboard_.stop(); }

bool Hotkeys::on_key(const KeyEvent& event) {
  const Decision decision = decider_.decide(event, keyboard_);
  // Without the application handle the chord is swallowed and does nothing.
  if (decision.action != Action::none && shell_.app_handle.get() != nullptr) {
    {
      std::lock_guard lock(mutex_);
      // A toggle held down repeats while an action stalls: the one already waiting stands
      // for all its repeats, so they are not replayed one by one later.
      const bool repeat =
          decision.action == Action::toggle_task_view && !queue_.empty() && queue_.back() == decision.action;
      if (repeat || queue_.size() >= kMaxQueued) return decision.swallow;
      queue_.push_back(decision.action);
    }
    changed_.notify_all();
  }
  return decision.swallow;
}

void Hotkeys::check_hook() {
  if (keyboard_.hook_alive()) {
    loss_reported_ = false;
    return;
  }
  keyboard_.reinstall();
  if (!loss_reported_) spdlog::warn("keyboard hook missing; installing it again");
  loss_reported_ = true;
}

void Hotkeys::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !running_; });
}

bool Hotkeys::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_;
}

void Hotkeys::serve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (queue_.empty()) {
      if (!changed_.wait_for(lock, stop, kHookCheckPeriod, [this] { return !queue_.empty(); }) &&
          !stop.stop_requested()) {
        lock.unlock();
        check_hook();
        lock.lock();
      }
      continue;
    }
    const Action action = queue_.front();
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    run_action(shell_, action);
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

void start(Shell& shell) {
  if (shell.platform.keyboard) shell.hotkeys = std::make_shared<Hotkeys>(shell, *shell.platform.keyboard);
}

void stop(Shell& shell) { shell.hotkeys.reset(); }

}  // namespace lumenor::hotkeys
