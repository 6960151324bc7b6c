#pragma once
// The notification area's commands of the command table.
#include <cstdint>
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::tray {

Result tray_list(Shell& shell);
Result tray_click(Shell& shell, std::string id, std::string button, bool double_click, std::int32_t x,
                  std::int32_t y);
Result tray_hover(Shell& shell, std::string id, bool enter, std::int32_t x, std::int32_t y);
Result tray_balloon_click(Shell& shell, std::string id);
Result report_shell_bar(Shell& shell, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h);

}  // namespace lumenor::tray
