#pragma once
#include <string>

#include "state/shell.h"
#include "text/result.h"

namespace lumenor::apps {

Json custom_page_record(const CustomPage& page);

Result list_custom_pages(Shell& shell);
Result add_custom_page(Shell& shell, std::string name, std::string exe, std::string args);
Result remove_custom_page(Shell& shell, std::uint8_t id);

}  // namespace lumenor::apps
