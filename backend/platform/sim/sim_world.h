#pragma once
// A scripted sim desktop read from JSON: one top-level object with a section per seam.
#include <chrono>
#include <functional>
#include <string>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_environment.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_processes.h"
#include "text/expected.h"
#include "text/json.h"

namespace lumenor::sim {

// The seams a world fills, and how to run something later in that world's time.
struct WorldSeams {
  SimDesktop& desktop;
  SimProcesses& processes;
  SimFiles& files;
  SimEnvironment& environment;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// Applies every section of world to the seams; the error names the first bad value.
Status load_world(const Json& world, WorldSeams& seams);
Status load_world_file(const std::string& path, WorldSeams& seams);

}  // namespace lumenor::sim
