#include "text/encoding.h"

#include <array>
#include <cstdint>

#include "text/text.h"

namespace lumenor::text {

namespace {

struct Named {
  Encoding encoding;
  std::string_view name;
  std::string_view shown;  // for "stream did not contain valid X"
};
constexpr std::array<Named, 6> kNames{{
    {Encoding::utf8, "utf-8", "UTF-8"},
    {Encoding::utf8_bom, "utf-8-bom", "UTF-8"},
    {Encoding::utf16le, "utf-16le", "UTF-16"},
    {Encoding::utf16be, "utf-16be", "UTF-16"},
    {Encoding::gb18030, "gb18030", "GB18030"},
    {Encoding::ansi, "ansi", "text in the ANSI code page"},
}};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

Error invalid(Encoding e) {
  for (const Named& n : kNames)
    if (n.encoding == e) return Error{"stream did not contain valid " + std::string(n.shown)};
  return Error{"stream did not contain valid text"};
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, cp);
  }
  return out;
}

// The text must be valid UTF-8 already.
std::string utf8_to_utf16(std::string_view utf8, bool big_endian) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&](std::uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (big_endian) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace

std::string_view encoding_name(Encoding e) {
  for (const Named& n : kNames)
    if (n.encoding == e) return n.name;
  return "utf-8";
}

std::optional<Encoding> encoding_named(std::string_view name) {
  for (const Named& n : kNames)
    if (n.name == name) return n.encoding;
  return std::nullopt;
}

std::string encoding_names() {
  std::string out;
  for (const Named& n : kNames) {
    if (n.encoding == Encoding::ansi && ansi_code_page() == 0) continue;
    if (!out.empty()) out += ", ";
    out += n.name;
  }
  return out;
}

std::optional<Encoding> detect_encoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return Encoding::utf8_bom;
  if (bytes.starts_with(kUtf16LeBom)) return Encoding::utf16le;
  if (bytes.starts_with(kUtf16BeBom)) return Encoding::utf16be;
  if (is_valid_utf8(bytes)) return Encoding::utf8;
  if (code_page_to_utf8(CodePage::gb18030, bytes)) return Encoding::gb18030;
  if (ansi_code_page() != 0 && code_page_to_utf8(CodePage::ansi, bytes)) return Encoding::ansi;
  return std::nullopt;
}

Expected<std::string> decode(std::string_view bytes, Encoding e) {
  std::optional<std::string> out;
  switch (e) {
    case Encoding::utf8:
    case Encoding::utf8_bom:
      if (e == Encoding::utf8_bom && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
      if (is_valid_utf8(bytes)) out = std::string(bytes);
      break;
    case Encoding::utf16le:
    case Encoding::utf16be: {
      const std::string_view bom = e == Encoding::utf16le ? kUtf16LeBom : kUtf16BeBom;
      if (bytes.starts_with(bom)) bytes.remove_prefix(bom.size());
      out = utf16_to_utf8(bytes, e == Encoding::utf16be);
      break;
    }
    case Encoding::gb18030:
      out = code_page_to_utf8(CodePage::gb18030, bytes);
      break;
    case Encoding::ansi:
      if (ansi_code_page() == 0) return Error{"the ANSI code page exists only on Windows"};
      out = code_page_to_utf8(CodePage::ansi, bytes);
      break;
  }
  if (!out) return invalid(e);
  return std::move(*out);
}

Expected<std::string> encode(std::string_view utf8, Encoding e) {
  if (!is_valid_utf8(utf8)) return Error{"the text is not valid UTF-8"};
  switch (e) {
    case Encoding::utf8:
      return std::string(utf8);
    case Encoding::utf8_bom:
      return std::string(kUtf8Bom) + std::string(utf8);
    case Encoding::utf16le:
      return std::string(kUtf16LeBom) + utf8_to_utf16(utf8, false);
    case Encoding::utf16be:
      return std::string(kUtf16BeBom) + utf8_to_utf16(utf8, true);
    case Encoding::gb18030:
      if (auto out = utf8_to_code_page(CodePage::gb18030, utf8)) return std::move(*out);
      return Error{"the text cannot be written in GB18030"};
    case Encoding::ansi:
      if (ansi_code_page() == 0) return Error{"the ANSI code page exists only on Windows"};
      if (auto out = utf8_to_code_page(CodePage::ansi, utf8)) return std::move(*out);
      return Error{"the text has characters the ANSI code page (" + std::to_string(ansi_code_page()) +
                   ") cannot hold"};
  }
  return Error{"unknown encoding"};
}

}  // namespace lumenor::text
