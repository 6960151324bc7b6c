#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumenor {

// The Windows command line that the C runtime parses back into exactly exe and args.
std::string windows_command_line(const std::string& exe, const std::vector<std::string>& args);

// The arguments the C runtime reads from a command line that holds no program name (quotes
// group, backslashes are literal unless they precede a quote, "" in quotes is one quote).
std::vector<std::string> split_windows_arguments(std::string_view line);

}  // namespace lumenor
