#pragma once
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::apps {

Json custom_page_record(const CustomPage& page);

Result list_custom_pages(Shell& shell);
Result add_custom_page(Shell& shell, std::string name, std::string exe, std::string args);
Result remove_custom_page(Shell& shell, std::uint8_t id);

// Drops the page's instances in ws that are gone or unusable; an emptied list goes with its
// active index, otherwise the index is kept inside the list.
void prune_custom_instances(WindowsApi& windows, Workspace& ws, std::uint8_t id);
// The next instance of the page becomes active, wrapping around; nothing without instances.
void cycle_custom_instance(Shell& shell, std::uint8_t id);

Result launch_custom_page(Shell& shell, std::uint8_t id);
// The same for the page in the workspace ws, current or not.
Result launch_custom_page_in(Shell& shell, const WorkspaceRef& ws, std::uint8_t id);
Result launch_custom_new(Shell& shell, std::uint8_t id);
Result launch_custom_new_in(Shell& shell, const WorkspaceRef& ws, std::uint8_t id);
Result cycle_custom(Shell& shell, std::uint8_t id);
Result set_custom_active(Shell& shell, std::uint8_t id, std::size_t index);
Result close_custom(Shell& shell, std::uint8_t id, std::size_t index);
Result custom_state(Shell& shell, std::uint8_t id);

}  // namespace lumenor::apps
