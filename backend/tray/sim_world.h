#pragma once
// The "tray" section of a sim world: programs with notification icons (tips, colours, blinking,
// balloons) that add them when the tray is announced, and may end later.
#include <chrono>
#include <functional>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_tray.h"
#include "text/expected.h"
#include "text/json.h"

namespace lumenor::sim {

struct TrayWorldSeams {
  SimTray& tray;
  SimDesktop& desktop;
  SimProcesses& processes;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// Reads world["tray"] (absent: nothing to do); the error names the first bad value.
Status load_tray_world(const Json& world, TrayWorldSeams seams);

}  // namespace lumenor::sim
