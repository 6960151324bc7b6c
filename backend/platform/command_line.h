#pragma once
#include <string>
#include <vector>

namespace lumenor {

// The Windows command line that the C runtime parses back into exactly exe and args.
std::string windows_command_line(const std::string& exe, const std::vector<std::string>& args);

}  // namespace lumenor
