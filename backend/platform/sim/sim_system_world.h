#pragma once
// The sim world's sections for system status, shortcuts and the registry (see README).
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_system.h"
#include "text/expected.h"
#include "text/json.h"

namespace lumenor::sim {

struct SystemSeams {
  SimSystemControls& controls;
  SimShellLinks& links;
  SimRegistry& registry;
  SimProcesses& processes;
};

// Scripts the seams from the world's "system", "shortcuts" and "registry" keys; absent keys
// leave a seam as it is. The error names the key that does not fit.
Status load_system_world(const Json& world, SystemSeams seams);

}  // namespace lumenor::sim
