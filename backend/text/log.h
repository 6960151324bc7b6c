#pragma once
// The log behind a narrow interface, for headers and code that need not bring spdlog's.
#include <string_view>

namespace lumenor::log {

void warn(std::string_view message);

}  // namespace lumenor::log
