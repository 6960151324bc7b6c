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
