// The text file encodings and the file viewer's operations on real Win32: the code page
// functions, the stamps of GetFileAttributesEx, MoveFileEx and SHFileOperation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_table.h"
#include "platform/win32/utf16.h"
#include "support/encoding_cases.h"
#include "text/encoding.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using TextFiles = WineTest;

std::string profile_dir(const std::string& name) {
  wchar_t value[32768] = L"";
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", value, 32768);
  const std::string dir = win32::narrow(std::wstring_view(value, n)) + "\\" + name;
  CreateDirectoryW(win32::widen(dir).c_str(), nullptr);
  return dir;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(std::filesystem::path(win32::widen(path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Code page 54936 is Windows' own from Vista on; without it GB18030 falls back to GBK (936).
bool has_gb18030() { return IsValidCodePage(54936); }

std::vector<test::RoundTrip> round_trips_here() {
  std::vector<test::RoundTrip> out;
  for (const auto& c : test::round_trips())
    if (c.encoding != text::Encoding::gb18030 || has_gb18030()) out.push_back(c);
  return out;
}

TEST_F(TextFiles, GbkWithoutTheGb18030CodePage) {
  if (has_gb18030()) GTEST_SKIP() << "code page 54936 is there: the four-byte cases run";
  EXPECT_EQ(*text::decode(test::bytes({0xC4, 0xE3, 0xBA, 0xC3}), text::Encoding::gb18030),
            "\xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_EQ(*text::encode("\xE4\xBD\xA0\xE5\xA5\xBD", text::Encoding::gb18030),
            test::bytes({0xC4, 0xE3, 0xBA, 0xC3}));
  EXPECT_FALSE(text::decode(test::bytes({0xC4, 0x20}), text::Encoding::gb18030));
}

TEST_F(TextFiles, DetectsAndRoundTripsWithTheCodePageFunctions) {
  for (const auto& c : test::detections())
    EXPECT_EQ(text::detect_encoding(c.file), c.encoding) << testing::PrintToString(c.file);
  for (const auto& c : round_trips_here()) {
    const std::string name(text::encoding_name(c.encoding));
    auto decoded = text::decode(c.file, c.encoding);
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, test::kSampleUtf8) << name;
    auto encoded = text::encode(*decoded, c.encoding);
    ASSERT_TRUE(encoded) << name;
    EXPECT_EQ(*encoded, c.file) << name;
  }
  for (const auto& c : test::invalid_files()) {
    auto decoded = text::decode(c.file, c.encoding);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().message, c.error) << c.what;
  }
}

TEST_F(TextFiles, TheAnsiCodePageIsTheSystems) {
  EXPECT_EQ(text::ansi_code_page(), GetACP());
  if (GetACP() != 1252) GTEST_SKIP() << "the cases are for code page 1252; this system has " << GetACP();
  // Neither UTF-8 nor GB18030 (a lead byte before a space): the ANSI code page takes it.
  EXPECT_EQ(text::detect_encoding("caf\xE9 "), text::Encoding::ansi);
  EXPECT_EQ(*text::decode("caf\xE9 ", text::Encoding::ansi), "caf\xC3\xA9 ");
  EXPECT_EQ(*text::encode("caf\xC3\xA9", text::Encoding::ansi), "caf\xE9");
  // Best fit would write "a" for a circled a: refused instead of changed.
  EXPECT_EQ(text::encode("\xE2\x93\x90", text::Encoding::ansi).error().message,
            "the text has characters the ANSI code page (1252) cannot hold");
}

TEST_F(TextFiles, AUtf16FileWrittenHereReadsBackTheSame) {
  const std::string dir = profile_dir("lumenor-text");
  for (const auto& c : round_trips_here()) {
    const std::string name(text::encoding_name(c.encoding));
    const std::string file = dir + "\\" + name + ".txt";
    DeleteFileW(win32::widen(file).c_str());
    const Result written =
        dispatch(w.shell, "write_text", {{"path", file}, {"content", test::kSampleUtf8}, {"encoding", name}});
    ASSERT_TRUE(written.ok) << name << ": " << written.error;
    EXPECT_EQ(bytes_of(file), c.file) << name;
    EXPECT_EQ(written.value["size"], c.file.size()) << name;
    const Result read = dispatch(w.shell, "read_text", {{"path", file}});
    ASSERT_TRUE(read.ok) << name << ": " << read.error;
    EXPECT_EQ(read.value["text"], test::kSampleUtf8) << name;
    EXPECT_EQ(read.value["encoding"], name);
    EXPECT_EQ(read.value["mtime"], written.value["mtime"]) << name;
  }
}

TEST_F(TextFiles, StampsAndOperationsOnRealPaths) {
  const std::string dir = profile_dir("lumenor-ops");
  const std::string a = dir + "\\a.txt", b = dir + "\\b.txt", sub = dir + "\\sub";
  DeleteFileW(win32::widen(a).c_str());
  DeleteFileW(win32::widen(b).c_str());
  DeleteFileW(win32::widen(dir + "\\c.txt").c_str());
  RemoveDirectoryW(win32::widen(sub).c_str());
  EXPECT_EQ(dispatch(w.shell, "file_stat", {{"path", a}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "file_stat", {{"path", a + "\\under"}}).value, nullptr);
  ASSERT_TRUE(dispatch(w.shell, "new_file", {{"path", a}}).ok);
  EXPECT_TRUE(dispatch(w.shell, "new_file", {{"path", a}}).error.ends_with("(os error 80)"));
  const Json empty = dispatch(w.shell, "file_stat", {{"path", a}}).value;
  EXPECT_EQ(empty["size"], 0);
  // The time of the file as the system keeps it, from 1970 in milliseconds.
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const double now_ms =
      (static_cast<double>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
       116444736000000000.0) /
      1e4;
  EXPECT_NEAR(empty["mtime"].get<double>(), now_ms, 60'000.0);
  ASSERT_TRUE(
      dispatch(w.shell, "write_text", {{"path", a}, {"content", "four"}, {"encoding", "utf-16le"}}).ok);
  EXPECT_EQ(dispatch(w.shell, "file_stat", {{"path", a}}).value["size"], 10);

  ASSERT_TRUE(dispatch(w.shell, "new_folder", {{"path", sub}}).ok);
  EXPECT_EQ(dispatch(w.shell, "file_stat", {{"path", sub}}).value["is_dir"], true);
  ASSERT_TRUE(dispatch(w.shell, "new_file", {{"path", b}}).ok);
  EXPECT_TRUE(dispatch(w.shell, "rename_path", {{"from", a}, {"to", b}}).error.ends_with("(os error 183)"));
  EXPECT_EQ(bytes_of(a).size(), 10u);  // not replaced
  ASSERT_TRUE(dispatch(w.shell, "rename_path", {{"from", a}, {"to", dir + "\\c.txt"}}).ok);
  EXPECT_EQ(bytes_of(dir + "\\c.txt").size(), 10u);
}

// No test of trash_path here: with FOF_WANTNUKEWARNING (so Windows asks before a file that
// the bin cannot take is destroyed) Wine opens a question on the display that nothing answers.
// Without the flag Wine moves the file to the desktop's trash; the flag stays for Windows.

}  // namespace
}  // namespace lumenor::wine
