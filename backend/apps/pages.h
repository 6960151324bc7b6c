#pragma once
#include "text/result.h"
#include "state/shell.h"

namespace lumenor::apps {

// 4 built-in pages plus the custom pages, in 8-bit arithmetic.
std::uint8_t page_count(Shell& shell);

Result get_current_page(Shell& shell);
Result set_current_page(Shell& shell, std::uint8_t page);
// Ctrl+Tab: the next page, the last one wrapping to 1.
void cycle_page_forward(Shell& shell);
// The previous page, page 1 wrapping to the last.
void cycle_page_backward(Shell& shell);

}  // namespace lumenor::apps
