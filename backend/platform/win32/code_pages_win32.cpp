/*
 * Converts between UTF-8 and a code page by way of UTF-16, because the system calls only convert
 * to or from wide text. Both steps are strict: invalid input, or a character the target page
 * lacks, gives no result instead of a substitute.
 */
#include "text/encoding.h"

#include <windows.h>

namespace lumenor::text {

namespace {

constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;

// Where GB18030 is not installed (as under Wine), GBK, its two-byte part.
UINT number(CodePage page) {
  if (page != CodePage::gb18030) return GetACP();
  // Looked up once, on the first request for this page, and kept for the life of the process.
  static const UINT gb = IsValidCodePage(kGb18030) ? kGb18030 : kGbk;
  return gb;
}

std::optional<std::wstring> to_wide(UINT cp, std::string_view bytes) {
  // Empty text is answered here because the system call fails on length 0, which would look like
  // invalid input.
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  // The first call only measures. With an explicit length no terminator is counted: the two UTF-8
  // bytes of "é" give n = 1.
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data(), n) != n)
    return std::nullopt;
  return out;
}

// Code page 54936 and UTF-8 take no default character; the others tell when one was used.
std::optional<std::string> from_wide(UINT cp, std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const bool exact = cp == kGb18030 || cp == CP_UTF8;
  // Without WC_NO_BEST_FIT_CHARS a character could become a look-alike and pass as converted. The
  // fallback page 936 takes this branch too.
  const DWORD flags = exact ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = exact ? nullptr : &used_default;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0, nullptr, used);
  if (n <= 0 || used_default) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(cp, flags, wide.data(), size, out.data(), n, nullptr, used) != n || used_default)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> code_page_to_utf8(CodePage page, std::string_view bytes) {
  const auto wide = to_wide(number(page), bytes);
  if (!wide) return std::nullopt;
  return from_wide(CP_UTF8, *wide);
}

std::optional<std::string> utf8_to_code_page(CodePage page, std::string_view utf8) {
  const auto wide = to_wide(CP_UTF8, utf8);
  if (!wide) return std::nullopt;
  return from_wide(number(page), *wide);
}

unsigned ansi_code_page() { return GetACP(); }

}  // namespace lumenor::text
