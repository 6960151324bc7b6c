/*
 * Checks the text helpers, the JSON writer and the Windows command-line builder as plain
 * functions, without a simulated world or files. Tables of input and expected output drive the
 * longer tests. The JSON test uses the library's own dump as its reference instead, so to_text
 * must match it byte for byte.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/command_line.h"
#include "text/json.h"

namespace lumenor {

// Lengths must agree, so a prefix is no match in either direction. The two accented letters differ
// by 0x20 in their last byte, just as ASCII cases do; folding bytes without checking for a letter
// would make them equal.
TEST(Text, AsciiCaseInsensitiveEqualityNeedsTheWholeName) {
  EXPECT_TRUE(text::iequals_ascii("EXPLORER.EXE", "explorer.exe"));
  EXPECT_FALSE(text::iequals_ascii("explorer.exe2", "explorer.exe"));
  EXPECT_FALSE(text::iequals_ascii("explorer.ex", "explorer.exe"));
  // Only ASCII letters fold: a non-ASCII capital stays different.
  EXPECT_FALSE(text::iequals_ascii("\xC3\x89", "\xC3\xA9"));
  EXPECT_EQ(text::file_name("C:\\Program Files\\App\\app.exe"), "app.exe");
  EXPECT_EQ(text::file_name("/usr/bin/tool"), "tool");
  EXPECT_EQ(text::file_name("C:\\dir\\"), "");
}

// A separator is added only if the folder does not end in one, and with a backslash as separator a
// trailing slash counts too. An empty folder gives the bare name, since a leading separator would
// turn it into a path from the root.
TEST(Text, JoinPathPutsOneSeparatorBetween) {
  struct Case {
    const char* folder;
    char separator;
    const char* joined;
  };
  for (const Case& c : {Case{"C:\\Users", '\\', "C:\\Users\\a.txt"}, Case{"C:\\", '\\', "C:\\a.txt"},
                        Case{"C:/Users/", '\\', "C:/Users/a.txt"}, Case{"", '\\', "a.txt"},
                        Case{"/home", '/', "/home/a.txt"}, Case{"/", '/', "/a.txt"},
                        // A backslash is a name's own character on POSIX.
                        Case{"/tmp/odd\\", '/', "/tmp/odd\\/a.txt"}})
    EXPECT_EQ(text::join_path(c.folder, "a.txt", c.separator), c.joined) << c.folder;
}

TEST(Text, UnicodeWhiteSpaceTrimsAndSplits) {
  EXPECT_EQ(text::trim(" \t\u3000title\u00A0 \n"), "title");
  EXPECT_EQ(text::trim("\u2003\u3000"), "");
  EXPECT_EQ(text::trim("a b"), "a b");
  // Quotes have no meaning here: the quoted part is split at its space and keeps its quote marks.
  EXPECT_EQ(text::split_whitespace("a  b\t\"c d\"\u3000e "),
            (std::vector<std::string>{"a", "b", "\"c", "d\"", "e"}));
  EXPECT_TRUE(text::split_whitespace(" \u2028 ").empty());
  EXPECT_EQ(text::split_whitespace("\xFF x"), (std::vector<std::string>{"\xFF", "x"}));  // bad bytes stay
}

TEST(Text, Utf8IsCheckedWhereverASequenceFallsInTheText) {
  // The invalid ones are a lone continuation byte, an overlong form, a surrogate, a value beyond
  // U+10FFFF and a sequence cut short.
  const std::pair<std::string, bool> sequences[] = {
      {"\u00e9", true},    {"\u4e2d", true},        {"\U0001F600", true},        {"\x80", false},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE4\xB8", false},
  };
  // ASCII before and after, so the sequence starts and ends at every place in a word.
  for (const auto& [sequence, valid] : sequences)
    for (std::size_t before = 0; before < 17; ++before)
      for (std::size_t after : {0, 1, 9}) {
        const std::string s = std::string(before, 'a') + sequence + std::string(after, 'b');
        EXPECT_EQ(text::is_valid_utf8(s), valid) << before << " " << after;
      }
  EXPECT_TRUE(text::is_valid_utf8(std::string(40, 'x')));
}

TEST(Json, TextIsTheLibrarysDumpWithBadUtf8Replaced) {
  // The library's strict mode throws on ill-formed UTF-8; the replace handler writes U+FFFD
  // instead, and to_text has to do likewise.
  const auto library = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const Json values[] = {
      nullptr,
      true,
      false,
      -12,
      0,
      std::numeric_limits<std::int64_t>::min(),
      std::uint64_t{18446744073709551615u},
      0.1,
      -1.5e300,
      "",
      "plain \"quoted\" back\\slash / \x7F",
      controls,
      "\u00e9\u4e2d\U0001F600",
      every_byte,                           // ill-formed
      "ok \xC0\xAF \xED\xA0\x80 \xF4\x90",  // overlong, surrogate, beyond U+10FFFF
      Json::array(),
      Json::object(),
      Json{{"id", 3}, {"ok", {{"b", 1}, {"a", {1, "x", nullptr, Json::object()}}}}},
      Json{{"\xFFkey\n", "\xFE"}, {"z", Json::array({Json::array()})}},
  };
  for (const Json& j : values) {
    EXPECT_EQ(to_text(j), library(j)) << library(j);
    // Nests each value in an object and twice in an array, so separators and escapes are compared
    // inside containers as well.
    EXPECT_EQ(to_text(Json{{"v", j}, {"w", Json::array({j, j})}}),
              library(Json{{"v", j}, {"w", Json::array({j, j})}}));
  }
}

TEST(CommandLine, QuotesOnlyWhatTheRuntimeWouldSplit) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "app.exe"},
      {{"a", "b"}, "app.exe a b"},
      {{""}, "app.exe \"\""},
      {{"two words"}, "app.exe \"two words\""},
      {{"say \"hi\""}, "app.exe \"say \\\"hi\\\"\""},
      {{"C:\\dir\\"}, "app.exe C:\\dir\\"},
      {{"C:\\my dir\\"}, "app.exe \"C:\\my dir\\\\\""},
      {{"a\\\"b"}, "app.exe \"a\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line("app.exe", c.args), c.expected);
}

}  // namespace lumenor
