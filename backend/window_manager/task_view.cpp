/*
 * Opens and closes the task view by setting a flag in the shared state, then announcing the change
 * by event and moving the external windows to suit. Opening hides them and raises the main window;
 * closing asks for a new layout.
 */
#include "window_manager/task_view.h"

#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/workspaces.h"

namespace lumenor::wm {

namespace {

// The overlay covers the screen: external windows get out of its way.
void announce_open(Shell& shell) {
  shell.emit(event::task_view_open);
  const Desktop desktop = shell.desktop();
  hide_all_external_windows(desktop, shell.state.snapshot());
  raise_main_window(desktop);
}

void announce_close(Shell& shell) {
  shell.emit(event::task_view_close);
  request_layout(shell);
}

}  // namespace

Result task_view_open(Shell& shell) {
  shell.state.task_view_open.set(true);
  announce_open(shell);
  return Result::success();
}

Result task_view_close(Shell& shell) {
  shell.state.task_view_open.set(false);
  announce_close(shell);
  return Result::success();
}

Result task_view_select(Shell& shell, std::uint8_t id) {
  // An unknown id returns here, before the flag changes or an event goes out. On success the
  // layout pass has already run inside, so announce_close and its layout request are not needed.
  if (auto status = switch_workspace(shell, id); !status.ok()) return status;
  shell.state.task_view_open.set(false);
  shell.emit(event::task_view_close);
  emit_workspace_changed(shell.host, shell.state);
  return Result::success();
}

void toggle_task_view(Shell& shell) {
  bool was_open = false;
  {
    // Reading and flipping under one hold gives two racing toggles opposite values; the lock is
    // released before anything is announced.
    auto open = shell.state.task_view_open.lock();
    was_open = *open;
    *open = !was_open;
  }
  if (was_open)
    announce_close(shell);
  else
    announce_open(shell);
}

}  // namespace lumenor::wm
