#include "apps/pages.h"

#include <algorithm>
#include <functional>

#include "window_manager/layout.h"

namespace lumenor::apps {

namespace {

// Every page change ends alike: stored, announced (even when unchanged), laid out.
void change_page(Shell& shell, const std::function<std::uint8_t(std::uint8_t)>& next) {
  const WorkspaceRef ws = shell.state.current();
  std::uint8_t page = 0;
  {
    auto current = ws->current_page.lock();
    page = *current = next(*current);
  }
  shell.emit("page-changed", page);
  wm::request_layout(shell);
}

}  // namespace

std::uint8_t page_count(Shell& shell) {
  return static_cast<std::uint8_t>(4 + shell.state.custom_pages.lock()->size());
}

Result get_current_page(Shell& shell) { return Result::success(shell.state.current()->current_page.get()); }

Result set_current_page(Shell& shell, std::uint8_t page) {
  const std::uint8_t count = page_count(shell);
  if (static_cast<std::uint8_t>(page - 1) >= count)
    return Result::failure("page must be 1..=" + std::to_string(count));
  change_page(shell, [page](std::uint8_t) { return page; });
  return Result::success();
}

void cycle_page_forward(Shell& shell) {
  const int count = std::max<int>(page_count(shell), 1);
  change_page(shell, [count](std::uint8_t current) {
    const int p = std::max(std::min<int>(current, count), 1);
    return static_cast<std::uint8_t>(p % count + 1);
  });
}

void cycle_page_backward(Shell& shell) {
  const int count = std::max<int>(page_count(shell), 1);
  change_page(shell, [count](std::uint8_t current) {
    const int p = std::min<int>(current, count);
    return static_cast<std::uint8_t>(p < 2 ? count : p - 1);
  });
}

}  // namespace lumenor::apps
