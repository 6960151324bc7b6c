#pragma once
#include <vector>

#include "host/bridge/server.h"

namespace lumenor::bridge {

// The UI files built into the program (generated at build time).
std::vector<Asset> embedded_assets();

}  // namespace lumenor::bridge
