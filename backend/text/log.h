#pragma once
// The log, for code that cannot include spdlog: on Windows it brings <windows.h>, whose macros
// (HWND_TOP, ...) share the names of the values in win32_values.h.
#include <string_view>

namespace lumenor::log {

void warn(std::string_view message);

}  // namespace lumenor::log
