#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace lumenor::apps {

// The code editor in its three usual places; none when it is in none of them.
std::optional<std::string> locate_code_editor(FileSystem& files, EnvironmentApi& environment);
// The chat clients' install roots that apply here, in search order.
std::vector<std::string> search_roots(EnvironmentApi& environment);
// The first file of that name (ASCII case ignored) at most four folders below a root. The
// walk follows the file system's order and ends at the first hit.
std::optional<std::string> find_executable(FileSystem& files, EnvironmentApi& environment,
                                           const std::string& name);

}  // namespace lumenor::apps
