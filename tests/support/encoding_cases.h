/*
 * Tables of file bytes for the text encodings: files that hold one same text, files that must be
 * refused with a given message, and files whose encoding is to be detected. They are plain data
 * built afresh by each call, so a test on either platform can loop over them.
 */
#pragma once
// The text file encodings' cases, run on Linux (iconv) and under Wine (the code page functions).
#include <optional>
#include <string>
#include <vector>

#include "text/encoding.h"

namespace lumenor::test {

// Takes numbers rather than a literal because UTF-16 files hold zero bytes, and a string made from
// a char pointer would end at the first one.
inline std::string bytes(std::initializer_list<unsigned> b) {
  std::string out;
  for (unsigned c : b) out += static_cast<char>(c);
  return out;
}

// "你好😀\r\n" in each encoding, as a file holds it.
inline const std::string kSampleUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x98\x80\r\n";
struct RoundTrip {
  text::Encoding encoding;
  std::string file;
};
// The emoji U+1F600 lies above 0xFFFF, so UTF-16 needs a surrogate pair: 0x1F600 - 0x10000 =
// 0xF600, which gives D83D and DE00, stored as 3D D8 00 DE in little endian. GB18030 takes four
// bytes for it.
inline std::vector<RoundTrip> round_trips() {
  return {
      {text::Encoding::utf8, kSampleUtf8},
      {text::Encoding::utf8_bom, "\xEF\xBB\xBF" + kSampleUtf8},
      {text::Encoding::utf16le,
       bytes({0xFF, 0xFE, 0x60, 0x4F, 0x7D, 0x59, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0x00, 0x0A, 0x00})},
      {text::Encoding::utf16be,
       bytes({0xFE, 0xFF, 0x4F, 0x60, 0x59, 0x7D, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x0D, 0x00, 0x0A})},
      {text::Encoding::gb18030, bytes({0xC4, 0xE3, 0xBA, 0xC3, 0x94, 0x39, 0xFC, 0x36, 0x0D, 0x0A})},
  };
}

struct Invalid {
  const char* what;
  text::Encoding encoding;
  std::string file;
  const char* error;
};
// Each file breaks one rule. ED A0 80, for one, has the shape of a three-byte UTF-8 sequence but
// would decode to the surrogate D800.
inline std::vector<Invalid> invalid_files() {
  return {
      {"odd length", text::Encoding::utf16le, bytes({0xFF, 0xFE, 0x61, 0x00, 0x62}),
       "stream did not contain valid UTF-16"},
      {"high surrogate alone", text::Encoding::utf16le, bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x61, 0x00}),
       "stream did not contain valid UTF-16"},
      {"high surrogate at the end", text::Encoding::utf16be, bytes({0xFE, 0xFF, 0x00, 0x61, 0xD8, 0x3D}),
       "stream did not contain valid UTF-16"},
      {"low surrogate alone", text::Encoding::utf16be, bytes({0xFE, 0xFF, 0xDE, 0x00}),
       "stream did not contain valid UTF-16"},
      {"lead byte before a space", text::Encoding::gb18030, bytes({0x61, 0xC4, 0x20}),
       "stream did not contain valid GB18030"},
      {"cut after a lead byte", text::Encoding::gb18030, bytes({0xC4, 0xE3, 0xBA}),
       "stream did not contain valid GB18030"},
      {"a surrogate in UTF-8", text::Encoding::utf8, bytes({0xED, 0xA0, 0x80}),
       "stream did not contain valid UTF-8"},
  };
}

struct Detected {
  std::string file;
  std::optional<text::Encoding> encoding;
};
// Those that hold on every platform.
inline std::vector<Detected> detections() {
  // Empty text counts as UTF-8, and a byte order mark alone is enough to decide. In the last case
  // E3 cannot continue the UTF-8 lead byte C4, which leaves GB18030.
  return {
      {"", text::Encoding::utf8},
      {"plain ascii\n", text::Encoding::utf8},
      {kSampleUtf8, text::Encoding::utf8},
      {"\xEF\xBB\xBF", text::Encoding::utf8_bom},
      {bytes({0xFF, 0xFE}), text::Encoding::utf16le},
      {bytes({0xFF, 0xFE, 0x61, 0x00}), text::Encoding::utf16le},
      {bytes({0xFE, 0xFF, 0x00, 0x61}), text::Encoding::utf16be},
      {bytes({0xC4, 0xE3, 0xBA, 0xC3, 0x0A}), text::Encoding::gb18030},
  };
}

}  // namespace lumenor::test
