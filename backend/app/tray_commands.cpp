#include "app/tray_commands.h"

namespace lumenor::tray {

namespace {

// The workspace whose IM page hosts a window of the icon's program: where its news is read.
Json chat_workspace(Shell& shell, win::Pid pid) {
  for (const WorkspaceRef& ws : shell.state.snapshot())
    for (const ManagedWindow& w : ws->managed_windows())
      if ((w.kind == SlotKind::we_chat || w.kind == SlotKind::qq || w.kind == SlotKind::we_com) &&
          shell.platform.windows.window_thread_process(w.window).process == pid)
        return ws->id;
  return nullptr;
}

}  // namespace

Result tray_list(Shell& shell) {
  Json out = Json::array();
  if (shell.tray)
    for (const IconView& icon : shell.tray->list()) {
      Json entry = to_json(icon);
      entry["workspace"] = chat_workspace(shell, icon.pid);
      out.push_back(std::move(entry));
    }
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
