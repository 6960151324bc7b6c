#include "app/tray_commands.h"

namespace lumenor::tray {

Result tray_list(Shell& shell) {
  Json out = Json::array();
  if (shell.tray)
    for (const IconView& icon : shell.tray->list()) out.push_back(to_json(icon));
  return Result::success(std::move(out));
}

Result tray_click(Shell& shell, std::string id, std::string button, bool double_click, std::int32_t x,
                  std::int32_t y) {
  if (button != "left" && button != "right" && button != "middle")
    return Error{R"(invalid args `button` for command `tray_click`: expected "left", "right" or "middle")"};
  if (!shell.tray) return Error{"no tray icon " + id};
  return shell.tray->click(id, button, double_click, x, y);
}

Result tray_hover(Shell& shell, std::string id, bool enter, std::int32_t x, std::int32_t y) {
  if (!shell.tray) return Error{"no tray icon " + id};
  return shell.tray->hover(id, enter, x, y);
}

Result tray_balloon_click(Shell& shell, std::string id) {
  if (!shell.tray) return Error{"no tray icon " + id};
  return shell.tray->balloon_click(id);
}

Result report_shell_bar(Shell& shell, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  if (shell.tray)
    shell.tray->report_bar({x, y, x + static_cast<std::int32_t>(w), y + static_cast<std::int32_t>(h)});
  return Result::success();
}

}  // namespace lumenor::tray
