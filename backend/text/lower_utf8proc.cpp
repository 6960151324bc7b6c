#include <utf8proc.h>

#include "text/lower.h"

namespace lumenor::text {

std::string to_lower_unicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  auto left = static_cast<utf8proc_ssize_t>(utf8.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {  // not reached for well-formed input; keep the byte
      out += static_cast<char>(*p);
      n = 1;
    } else if (c == 0x130) {
      // The one unconditional lower case of more than one code point (SpecialCasing.txt).
      out += "i\xCC\x87";
    } else {
      utf8proc_uint8_t buf[4];
      const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(c), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    }
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace lumenor::text
