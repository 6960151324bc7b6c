#include "apps/custom_pages.h"

#include <algorithm>

#include "window_manager/layout.h"

namespace lumenor::apps {

using namespace win;

Json custom_page_record(const CustomPage& page) {
  return {{"id", page.id}, {"name", page.name}, {"exe", page.exe}, {"args", page.args}};
}

Result list_custom_pages(Shell& shell) {
  Json out = Json::array();
  for (const CustomPage& p : shell.state.custom_pages.get()) out.push_back(custom_page_record(p));
  return Result::success(std::move(out));
}

Result add_custom_page(Shell& shell, std::string name, std::string exe, std::string args) {
  CustomPage page;
  {
    auto pages = shell.state.custom_pages.lock();
    std::uint8_t largest = 0;
    for (const CustomPage& p : *pages) largest = std::max(largest, p.id);
    page = {static_cast<std::uint8_t>(pages->empty() ? 5 : largest + 1), std::move(name), std::move(exe),
            std::move(args)};
    pages->push_back(page);
  }
  {
    // Written under the lock, so concurrent changes reach the file in order.
    auto pages = shell.state.custom_pages.lock();
    persistence::save_custom_pages(shell.data_dir, *pages);
  }
  shell.emit("custom-pages-changed");
  return Result::success(custom_page_record(page));
}

Result remove_custom_page(Shell& shell, std::uint8_t id) {
  const std::vector<WorkspaceRef> workspaces = shell.state.snapshot();
  for (const WorkspaceRef& ws : workspaces) {
    std::vector<Hwnd> shown;
    {
      auto managed = ws->windows.lock();
      std::erase_if(*managed, [&](const auto& entry) {
        const bool of_page = entry.second.kind == SlotKind::custom && entry.second.page == id;
        if (of_page) shown.push_back(entry.second.window);
        return of_page;
      });
    }
    for (Hwnd h : shown) shell.platform.windows.show_window(h, SW_SHOW);
    {
      auto lists = ws->custom_instances.lock();
      auto active = ws->custom_active.lock();
      lists->erase(id);
      active->erase(id);
    }
  }
  {
    auto pages = shell.state.custom_pages.lock();
    std::erase_if(*pages, [id](const CustomPage& p) { return p.id == id; });
    persistence::save_custom_pages(shell.data_dir, *pages);
  }
  bool current_reset = false;
  for (const WorkspaceRef& ws : workspaces) {
    auto page = ws->current_page.lock();
    if (*page != id) continue;
    *page = 1;
    if (ws->id == shell.state.current_workspace.get()) current_reset = true;
  }
  if (current_reset) shell.emit("page-changed", std::uint8_t{1});
  shell.emit("custom-pages-changed");
  wm::request_layout(shell);
  return Result::success();
}

}  // namespace lumenor::apps
