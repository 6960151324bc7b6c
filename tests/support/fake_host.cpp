/*
 * Gives tests a shell with simulated surroundings. The shell's events, frames and tasks land in
 * FakeHost under one mutex, and nothing queued runs until the test calls run_main(). SimWorld
 * joins that host and the sim seams to a Shell and has helpers that set up windows, workspaces and
 * scripted worlds or query the result.
 */
#include "support/fake_host.h"

#include <algorithm>

#include "platform/sim/sim_system.h"
#include "platform/sim/sim_system_world.h"
#include "platform/sim/sim_world.h"
#include "tray/sim_world.h"

namespace lumenor::test {

void FakeHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeHost::emit_message(std::string message, std::string frame) {
  const Json m = Json::parse(message);
  std::lock_guard lock(mutex_);  // both at once, so a reader sees a frame with its event
  events_.push_back({m.at("event").get<std::string>(), m.at("payload")});
  // Only a message with a frame adds one, so positions in frames_ need not match those in events_.
  if (!frame.empty()) frames_.push_back(std::move(frame));
}

void FakeHost::post_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  ++posted_to_main_;
}

// Shares the queue with post_main(), which keeps the order between the two kinds, but is not
// counted in posted_to_main_.
void FakeHost::post_windows(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::size_t FakeHost::posted_to_main() {
  std::lock_guard lock(mutex_);
  return posted_to_main_;
}

void FakeHost::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code = code;
}

// A copy made under the lock, so a test can walk it while other threads go on emitting.
std::vector<Event> FakeHost::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeHost::frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

// Queued tasks, the count of posted ones and exit_code stay as they are.
void FakeHost::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
  frames_.clear();
}

std::size_t FakeHost::run_main() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run with the mutex released, since a task may emit or post and would otherwise deadlock.
    // What it posts runs in this same call: one queued task that posts one more gives 2.
    task();
    ++ran;
  }
}

SimWorld::SimWorld(persistence::DataDir dir)
    : shell({desktop, processes, clock, files, registry, controls, links, environment, &keyboard, &tray},
            host, std::move(dir)) {
  sim::open_by_spawning(links, processes);
}

win::Hwnd SimWorld::app(const std::string& title, const std::string& image, win::Pid parent) {
  const win::Pid pid = processes.add(image, parent);
  return desktop.open({.title = title,
                       .style = win::ws::visible | win::ws::overlapped_window,
                       .ex_style = win::ws_ex::app_window,
                       .x = 100,
                       .y = 100,
                       .width = 640,
                       .height = 480,
                       .pid = pid});
}

win::Hwnd SimWorld::main_window(int width, int height) {
  const win::Hwnd h = desktop.open({.title = "Lumenor",
                                    .style = win::ws::visible | win::ws::popup,
                                    .width = width,
                                    .height = height,
                                    .pid = processes.own_pid()});
  // The handle is kept twice: the shell reads it from its state, while FakeHost::main_window()
  // answers from host.main.
  shell.state.main_hwnd.set(h);
  host.main = h;
  return h;
}

void SimWorld::manage(win::Hwnd h, SlotKind kind, const std::string& key, std::uint8_t page,
                      WorkspaceRef ws) {
  if (!ws) ws = shell.state.current();
  // A second window under the same key replaces the first.
  ws->windows.lock()->insert_or_assign(key, ManagedWindow{key, h, kind, page, ws->id});
}

WorkspaceRef SimWorld::add_workspace(std::uint8_t id, const std::string& name) {
  auto ws = std::make_shared<Workspace>(id, name);
  shell.state.workspaces.lock()->push_back(ws);
  return ws;
}

std::vector<sim::SimCall> SimWorld::calls_for(win::Hwnd h) {
  std::vector<sim::SimCall> out;
  for (const auto& c : desktop.calls())
    if (c.window == h) out.push_back(c);
  return out;
}

// Walks the z-order from h down to the bottom. With p and q parked, the order a, p, q makes p
// parked, while p, a, q does not if a is on screen. A window that is not enumerated is not parked.
bool SimWorld::parked(win::Hwnd h) {
  auto off_screen = [this](win::Hwnd w) {
    const auto s = desktop.window(w);
    return s.x == -32000 && s.y == -32000;
  };
  const auto z = desktop.enum_windows();
  const auto at = std::find(z.begin(), z.end(), h);
  return at != z.end() && std::all_of(at, z.end(), off_screen);
}

std::optional<std::string> SimWorld::load_world(const std::string& json) {
  sim::WorldSeams seams{
      desktop, processes, files, environment,
      [this](std::chrono::milliseconds d, std::function<void()> task) { clock.after(d, std::move(task)); }};
  const Json world = Json::parse(json);
  // The three loaders read the same JSON in turn and the first error ends the chain; what earlier
  // ones have set up stays.
  Status loaded = sim::load_world(world, seams);
  if (loaded.ok()) loaded = sim::load_tray_world(world, {tray, desktop, processes, seams.after});
  if (loaded.ok()) loaded = sim::load_system_world(world, {controls, links, registry, processes});
  if (loaded.ok()) return std::nullopt;
  return loaded.error().message;
}

}  // namespace lumenor::test
