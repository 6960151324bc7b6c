#pragma once
#include <string>
#include <string_view>

namespace lumenor::text {

std::string to_lower_ascii(std::string_view s);
// Equal ignoring ASCII case only; strings of different length never match.
bool iequals_ascii(std::string_view a, std::string_view b);
// The part after the last '/' or '\'.
std::string file_name(std::string_view path);

}  // namespace lumenor::text
