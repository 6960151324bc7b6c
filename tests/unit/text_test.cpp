#include "text/text.h"

#include <gtest/gtest.h>

#include "platform/command_line.h"

namespace lumenor {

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

TEST(Text, UnicodeWhiteSpaceTrimsAndSplits) {
  EXPECT_EQ(text::trim(" \t\u3000title\u00A0 \n"), "title");
  EXPECT_EQ(text::trim("\u2003\u3000"), "");
  EXPECT_EQ(text::trim("a b"), "a b");
  EXPECT_EQ(text::split_whitespace("a  b\t\"c d\"\u3000e "),
            (std::vector<std::string>{"a", "b", "\"c", "d\"", "e"}));
  EXPECT_TRUE(text::split_whitespace(" \u2028 ").empty());
  EXPECT_EQ(text::split_whitespace("\xFF x"), (std::vector<std::string>{"\xFF", "x"}));  // bad bytes stay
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
