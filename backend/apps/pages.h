#pragma once
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::apps {

// The pages that exist, ascending: the four built-in pages and the ids of the custom pages.
// Ids are not renumbered when a page is removed, so they may leave gaps.
std::vector<Page> existing_pages(const std::vector<CustomPage>& custom);

Result get_current_page(Shell& shell);
// Accepts exactly the existing pages; the error names the highest.
Result set_current_page(Shell& shell, Page page);
// Ctrl+Tab: the next existing page, the last one wrapping to 1.
void cycle_page_forward(Shell& shell);
// The previous existing page, page 1 wrapping to the last.
void cycle_page_backward(Shell& shell);

}  // namespace lumenor::apps
