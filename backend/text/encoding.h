#pragma once
// Text files in the encodings editors meet on Windows: UTF-8 with or without a byte-order mark,
// UTF-16 with one, GB18030 (a superset of GBK) and the system's ANSI code page.
#include <optional>
#include <string>
#include <string_view>

#include "text/expected.h"

namespace lumenor::text {

enum class Encoding { utf8, utf8_bom, utf16le, utf16be, gb18030, ansi };

// "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "gb18030", "ansi".
std::string_view encoding_name(Encoding e);
std::optional<Encoding> encoding_named(std::string_view name);
// The names, comma separated, for an error.
std::string encoding_names();

// The encoding a file's bytes are read in: a byte-order mark decides; else UTF-8 when valid,
// GB18030 when valid, the ANSI code page where there is one; none when nothing fits.
std::optional<Encoding> detect_encoding(std::string_view bytes);
// The text as UTF-8, without the byte-order mark; fails with "stream did not contain valid X".
Expected<std::string> decode(std::string_view bytes, Encoding e);
// The bytes of a file in the encoding, with its byte-order mark.
Expected<std::string> encode(std::string_view utf8, Encoding e);

// The legacy code pages are the platform's (iconv, or the code page functions of Windows).
enum class CodePage { gb18030, ansi };
// None when the bytes are not valid in the code page or the system has no such page.
std::optional<std::string> code_page_to_utf8(CodePage page, std::string_view bytes);
// None when the text has a character the code page cannot hold, or it is not on the system.
std::optional<std::string> utf8_to_code_page(CodePage page, std::string_view utf8);
// The number of the ANSI code page, or 0 where there is none (off Windows).
unsigned ansi_code_page();

}  // namespace lumenor::text
