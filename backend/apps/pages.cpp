#include "apps/pages.h"

#include <algorithm>
#include <functional>

#include "window_manager/layout.h"

namespace lumenor::apps {

namespace {

// Every page change ends alike: stored, announced (even when unchanged), laid out.
void change_page(Shell& shell, const std::function<Page(Page)>& next) {
  const WorkspaceRef ws = shell.state.current();
  Page page = 0;
  {
    auto current = ws->current_page.lock();
    page = *current = next(*current);
  }
  shell.emit(event::page_changed, page);
  wm::request_layout(shell);
}

}  // namespace

std::vector<Page> existing_pages(const std::vector<CustomPage>& custom) {
  std::vector<Page> pages = {page::dashboard, page::ide, page::im, page::desktop};
  for (const CustomPage& p : custom) pages.push_back(p.id);
  std::sort(pages.begin(), pages.end());
  return pages;
}

Result get_current_page(Shell& shell) { return Result::success(shell.state.current()->current_page.get()); }

Result set_current_page(Shell& shell, Page page) {
  const std::vector<Page> pages = existing_pages(shell.state.custom_pages.get());
  if (!std::binary_search(pages.begin(), pages.end(), page))
    return Error{"page must be 1..=" + std::to_string(pages.back())};
  change_page(shell, [page](Page) { return page; });
  return Result::success();
}

// Both cycles first clamp a stored page above the last one to the last.
void cycle_page_forward(Shell& shell) {
  const std::vector<Page> pages = existing_pages(shell.state.custom_pages.get());
  change_page(shell, [&pages](Page current) {
    const Page p = std::max<Page>(std::min(current, pages.back()), page::dashboard);
    // In a list ending in 4, 7, a stored 4 goes to 7, and so does a 5 whose page was removed; a 9
    // is clamped to 7 and wraps to the first.
    const auto next = std::upper_bound(pages.begin(), pages.end(), p);
    return next == pages.end() ? pages.front() : *next;
  });
}

void cycle_page_backward(Shell& shell) {
  const std::vector<Page> pages = existing_pages(shell.state.custom_pages.get());
  change_page(shell, [&pages](Page current) {
    // The answer is the entry before the first one not below the page: in a list ending in 4, 7,
    // both 7 and a removed 5 go to 4.
    const auto previous = std::lower_bound(pages.begin(), pages.end(), std::min(current, pages.back()));
    return previous == pages.begin() ? pages.back() : *std::prev(previous);
  });
}

}  // namespace lumenor::apps
