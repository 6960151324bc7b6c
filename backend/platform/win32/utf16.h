#pragma once
#include <string>
#include <string_view>

namespace lumenor::win32 {

std::wstring widen(std::string_view utf8);
// Invalid UTF-16 becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace lumenor::win32
