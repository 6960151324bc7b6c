#include "platform/win32/utf16.h"
#include "text/lower.h"

#include <windows.h>

namespace lumenor::text {

std::string to_lower_unicode(std::string_view utf8) {
  const std::wstring wide = win32::widen(utf8);
  if (wide.empty()) return {};
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return std::string(utf8);
  std::wstring lower(static_cast<std::size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                lower.data(), n, nullptr, nullptr, 0);
  return win32::narrow(lower);
}

}  // namespace lumenor::text
