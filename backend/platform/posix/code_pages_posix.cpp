#include <iconv.h>

#include <cerrno>

#include "text/encoding.h"

namespace lumenor::text {

namespace {

// Strict: without //IGNORE or //TRANSLIT an invalid or unmappable sequence stops the conversion.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[16384];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  bool ok = true;
  for (;;) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = iconv(cd, left ? &src : nullptr, left ? &left : nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1)) {
      if (left == 0) {
        char* flush = buffer;
        std::size_t flush_room = sizeof buffer;
        iconv(cd, nullptr, nullptr, &flush, &flush_room);
        out.append(buffer, static_cast<std::size_t>(flush - buffer));
        break;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    ok = false;  // EILSEQ, or EINVAL for a sequence cut at the end
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> code_page_to_utf8(CodePage page, std::string_view bytes) {
  if (page != CodePage::gb18030) return std::nullopt;
  return convert("UTF-8", "GB18030", bytes);
}

std::optional<std::string> utf8_to_code_page(CodePage page, std::string_view utf8) {
  if (page != CodePage::gb18030) return std::nullopt;
  return convert("GB18030", "UTF-8", utf8);
}

unsigned ansi_code_page() { return 0; }

}  // namespace lumenor::text
