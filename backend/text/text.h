#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumenor::text {

std::string to_lower_ascii(std::string_view s);
// Equal ignoring ASCII case only; strings of different length never match.
bool iequals_ascii(std::string_view a, std::string_view b);
// The part after the last '/' or '\'.
std::string file_name(std::string_view path);
// The name inside the folder, with one separator between: none added where the folder ends with
// one already ("C:\", "/") or is empty. Windows also takes '/' for a separator; POSIX does not
// take '\'.
std::string join_path(std::string_view folder, std::string_view name, char separator = '\\');

// Unicode white space (as in the Unicode White_Space property) at both ends removed.
std::string_view trim(std::string_view s);
// Pieces between runs of Unicode white space; no empty pieces, quotes mean nothing.
std::vector<std::string> split_whitespace(std::string_view s);

// Well-formed UTF-8 as the Unicode standard defines it (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view s);
// Each maximal ill-formed part replaced by one U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view s);

}  // namespace lumenor::text
