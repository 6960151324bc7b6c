// No registry here: terminals see the process environment alone.
#include "platform/sim/sim_registry.h"

namespace lumenor {

std::unique_ptr<RegistryApi> make_system_registry() { return std::make_unique<sim::SimRegistry>(); }

}  // namespace lumenor
