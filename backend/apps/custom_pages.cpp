#include "apps/custom_pages.h"

#include <algorithm>

#include "window_manager/adoption.h"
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
    // The file is written under the list lock, so concurrent changes reach it in order.
    auto pages = shell.state.custom_pages.lock();
    std::vector<std::uint8_t> used;
    for (const CustomPage& p : *pages) used.push_back(p.id);
    const auto id = next_free_id(used, page::first_custom, page::first_custom);
    if (!id) return Result::failure("no free custom page id: all 251 are in use");
    page = {*id, std::move(name), std::move(exe), std::move(args)};
    pages->push_back(page);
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
    for (Hwnd h : shown) wm::give_back(shell, h, SlotKind::custom, wm::GiveBack::release);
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
    auto current = ws->current_page.lock();
    if (*current != id) continue;
    *current = page::dashboard;
    if (ws->id == shell.state.current_workspace.get()) current_reset = true;
  }
  if (current_reset) shell.emit("page-changed", page::dashboard);
  shell.emit("custom-pages-changed");
  wm::request_layout(shell);
  return Result::success();
}

}  // namespace lumenor::apps
