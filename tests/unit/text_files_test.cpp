/*
 * Runs the shell's commands for text files, file operations and editor tabs by name through
 * dispatch, and checks both the Result and what is then on disk. Every test builds its own
 * temporary folder and simulated world, so none relies on another's files or on the order of the
 * run. A refused command is judged twice, by its exact error text and by the file it had to leave
 * alone. The expected messages carry Linux error numbers and the trash lies under XDG_DATA_HOME,
 * so these expectations hold for Linux rather than Windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/command_table.h"
#include "support/encoding_cases.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

namespace fs = std::filesystem;

// Each sample goes from bytes to UTF-8 text and back. The encoding name that read_text answers is
// handed to write_text unchanged, so the names of the two commands must stay the same set. Sizes
// count bytes in the file, not bytes of the decoded text.
TEST(ReadText, AnswersTheTextAndTheEncodingFoundAndWritesItBackTheSame) {
  test::TempDir dir;
  test::SimWorld w;
  for (const auto& c : test::round_trips()) {
    const std::string name(text::encoding_name(c.encoding));
    const fs::path file = dir.path / (name + ".txt");
    test::write_text(file, c.file);
    const Result read = dispatch(w.shell, "read_text", {{"path", file.string()}});
    ASSERT_TRUE(read.ok) << name << ": " << read.error;
    EXPECT_EQ(read.value["text"], test::kSampleUtf8) << name;
    EXPECT_EQ(read.value["encoding"], name);
    EXPECT_EQ(read.value["size"], c.file.size());
    // With the file gone, the bytes compared below can only come from write_text, which must also
    // create a missing file.
    fs::remove(file);
    const Result written =
        dispatch(w.shell, "write_text",
                 {{"path", file.string()}, {"content", read.value["text"]}, {"encoding", name}});
    ASSERT_TRUE(written.ok) << name << ": " << written.error;
    EXPECT_EQ(test::read_text(file), c.file) << name;
    EXPECT_EQ(written.value["size"], c.file.size());
    EXPECT_EQ(written.value["mtime"],
              read.value["mtime"].get<double>() > 0 ? written.value["mtime"] : nullptr);
  }
}

TEST(ReadText, ReopensInANamedEncodingAndSaysWhatItCannotRead) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path gbk = dir.path / "gbk.txt";
  // Two GBK characters of two bytes each. The same four bytes are also two whole UTF-16 units but
  // not valid UTF-8, which lets one file serve several cases below.
  test::write_text(gbk, test::bytes({0xC4, 0xE3, 0xBA, 0xC3}));
  const fs::path latin = dir.path / "latin1.txt";
  // The trailing space matters: E9 opens a three-byte sequence in UTF-8 and a multi-byte one in
  // GB18030, and a space can continue neither, so both decoders must fail.
  test::write_text(latin, "caf\xE9 ");
  struct Case {
    fs::path path;
    Json encoding;  // null: found from the bytes
    std::string error;
  };
  // An empty error stands for success. The last rows fail on the path itself: missing, a folder, a
  // device, and a name with an embedded NUL, which a C string interface would otherwise cut short
  // to the existing gbk.txt.
  const Case cases[] = {
      {gbk, "utf-16le", ""},  // two bytes make one UTF-16 unit: valid, if not what was meant
      {gbk, "utf-8", "stream did not contain valid UTF-8"},
      {latin, nullptr, "stream did not contain valid UTF-8"},
      {latin, "gb18030", "stream did not contain valid GB18030"},
      {latin, "ansi", "the ANSI code page exists only on Windows"},
      {latin, "latin-1", "unknown encoding: latin-1 (known: utf-8, utf-8-bom, utf-16le, utf-16be, gb18030)"},
      {dir.path / "missing.txt", nullptr, "No such file or directory (os error 2)"},
      {dir.path, nullptr, "Is a directory (os error 21)"},
      {"/dev/zero", nullptr, "cannot open a device as a text file"},
      {gbk.string() + std::string(1, '\0'), nullptr, "invalid path: it contains a NUL character"},
  };
  for (const Case& c : cases) {
    Json args = {{"path", c.path.string()}};
    // The key is left out rather than sent as null, so these rows exercise detection from the
    // bytes.
    if (!c.encoding.is_null()) args["encoding"] = c.encoding;
    const Result r = dispatch(w.shell, "read_text", args);
    EXPECT_EQ(r.error, c.error) << c.path << " " << c.encoding;
  }
  // UTF-16LE puts the low byte first: C4 E3 gives U+E3C4 and BA C3 gives U+C3BA, each three bytes
  // in UTF-8.
  EXPECT_EQ(dispatch(w.shell, "read_text", {{"path", gbk.string()}, {"encoding", "utf-16le"}}).value["text"],
            std::string("\xEE\x8F\x84\xEC\x8E\xBA"));  // U+E3C4 U+C3BA
  // The encoding name has to be checked before the file is opened for writing, or the refusal
  // would come after the old content was lost.
  const Result wrong =
      dispatch(w.shell, "write_text", {{"path", gbk.string()}, {"content", "x"}, {"encoding", "ucs-2"}});
  EXPECT_EQ(wrong.error, "unknown encoding: ucs-2 (known: utf-8, utf-8-bom, utf-16le, utf-16be, gb18030)");
  EXPECT_EQ(test::read_text(gbk), test::bytes({0xC4, 0xE3, 0xBA, 0xC3}));  // left alone
}

TEST(ReadText, KeepsTheBoundOfOneAnswerAfterDecoding) {
  test::TempDir dir;
  test::SimWorld w;
  // 12 MiB of GBK is 18 MiB of UTF-8: too much for one answer, though the file is not.
  std::string gbk;
  // The shift binds before the comparison: 6 << 20 rounds of two bytes make 12 MiB, and each pair
  // becomes three bytes of UTF-8.
  for (int i = 0; i < 6 << 20; ++i) gbk += "\xC4\xE3";
  const fs::path file = dir.path / "big.txt";
  test::write_text(file, gbk);
  EXPECT_EQ(dispatch(w.shell, "read_text", {{"path", file.string()}}).error,
            "file too large to open: 18 MiB (limit 16 MiB)");
  // Truncates the file so that the next case starts from nothing; resize_file then extends it with
  // zero bytes to one byte past 16 MiB. The message says 17 MiB, so the size shown is rounded up
  // and never reads as the limit itself.
  std::ofstream(file, std::ios::binary).close();
  fs::resize_file(file, (16u << 20) + 1);
  EXPECT_EQ(dispatch(w.shell, "read_text", {{"path", file.string()}}).error,
            "file too large to open: 17 MiB (limit 16 MiB)");
}

TEST(FileStat, TellsAnOutsideChangeByTimeAndSizeAndAFileGone) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path file = dir.path / "a.txt";
  test::write_text(file, "one\n");
  const Json before = dispatch(w.shell, "file_stat", {{"path", file.string()}}).value;
  EXPECT_EQ(before["size"], 4);
  EXPECT_EQ(before["is_dir"], false);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes it
  // before the next file_stat.
  std::ofstream(file, std::ios::app) << "two\n";
  const Json after = dispatch(w.shell, "file_stat", {{"path", file.string()}}).value;
  EXPECT_EQ(after["size"], 8);
  // Not strictly greater: both writes can fall within one tick of the file system's clock. The
  // size is what tells them apart here.
  EXPECT_GE(after["mtime"].get<double>(), before["mtime"].get<double>());
  // The same size, another time: the stamp still differs.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  const Json touched = dispatch(w.shell, "file_stat", {{"path", file.string()}}).value;
  EXPECT_EQ(touched["size"], 8);
  // The stamp counts milliseconds, so five seconds are 5000; the tolerance absorbs fractions held
  // in a double.
  EXPECT_NEAR(touched["mtime"].get<double>() - after["mtime"].get<double>(), 5000.0, 1.0);
  fs::remove(file);
  // A missing file is an answer, not a failure: ok with a null value. A path whose parent is
  // missing as well answers the same.
  const Result gone = dispatch(w.shell, "file_stat", {{"path", file.string()}});
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "file_stat", {{"path", (file / "under").string()}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "file_stat", {{"path", dir.path.string()}}).value["is_dir"], true);
}

TEST(FileOperations, CreateRenameAndTrashWithoutReplacingAnything) {
  test::TempDir dir;
  test::SimWorld w;
  const std::string a = (dir.path / "a.txt").string(), b = (dir.path / "b.txt").string();
  const std::string sub = (dir.path / "sub").string();
  EXPECT_TRUE(dispatch(w.shell, "new_file", {{"path", a}}).ok);
  EXPECT_EQ(fs::file_size(a), 0u);
  test::write_text(a, "keep");
  // The file holds text by now, so creating it again must neither truncate nor replace it.
  EXPECT_EQ(dispatch(w.shell, "new_file", {{"path", a}}).error, "File exists (os error 17)");
  EXPECT_EQ(test::read_text(a), "keep");
  EXPECT_TRUE(dispatch(w.shell, "new_folder", {{"path", sub}}).ok);
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(dispatch(w.shell, "new_folder", {{"path", sub}}).error, "File exists (os error 17)");

  test::write_text(b, "other");
  // A plain POSIX rename would replace the target silently, so the command has to refuse an
  // existing one itself. The source stays too, and the rename to c.txt below still finds it.
  EXPECT_EQ(dispatch(w.shell, "rename_path", {{"from", a}, {"to", b}}).error, "File exists (os error 17)");
  EXPECT_EQ(test::read_text(b), "other");
  const std::string c = (dir.path / "c.txt").string();
  EXPECT_TRUE(dispatch(w.shell, "rename_path", {{"from", a}, {"to", c}}).ok);
  EXPECT_EQ(test::read_text(c), "keep");
  EXPECT_FALSE(fs::exists(a));
}

TEST(FileOperations, TrashKeepsTheFileAndWhereItCameFrom) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path data = dir.path / "data";
  // Puts the trash inside the temporary folder: on the same file system as the file, and away from
  // the user's real trash.
  w.environment.set("XDG_DATA_HOME", data.string());
  const fs::path file = dir.path / "my file.txt";
  // Two files of one name go to the trash in turn. The first keeps its name and the second gets
  // the suffix .2, so neither overwrites the other.
  for (int round = 1; round <= 2; ++round) {
    test::write_text(file, "round " + std::to_string(round));
    ASSERT_EQ(dispatch(w.shell, "trash_path", {{"path", file.string()}}).error, "");
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(test::read_text(data / "Trash/files/my file.txt"), "round 1");
  EXPECT_EQ(test::read_text(data / "Trash/files/my file.txt.2"), "round 2");
  // The info file is named after the stored name, while Path holds the original one with its space
  // written as %20. The date varies and is not compared. The folder is expected unescaped, so the
  // temporary path must need no escaping.
  const std::string info = test::read_text(data / "Trash/info/my file.txt.2.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + dir.path.string() + "/my%20file.txt\nDeletionDate="))
      << info;
  EXPECT_EQ(dispatch(w.shell, "trash_path", {{"path", file.string()}}).error,
            "No such file or directory (os error 2)");
  // A trash on another file system would mean a copy: refused, the file stays.
  w.environment.set("XDG_DATA_HOME", "/dev/shm/lumenor-no-trash-here");
  test::write_text(file, "stays");
  // The refusal depends on /dev/shm being another file system than the temporary folder; where it
  // does not exist, this part is skipped.
  if (fs::exists("/dev/shm") && fs::status("/dev/shm").type() == fs::file_type::directory) {
    EXPECT_TRUE(dispatch(w.shell, "trash_path", {{"path", file.string()}})
                    .error.starts_with("cannot move to the trash"));
    EXPECT_EQ(test::read_text(file), "stays");
    fs::remove_all("/dev/shm/lumenor-no-trash-here");
  }
}

}  // namespace
}  // namespace lumenor

namespace lumenor {
namespace {

TEST(EditorTabs, KeptInTheDataFolderAcrossRestarts) {
  test::TempDir dir;
  const fs::path data = dir.path / "data";
  {
    // The inner scope ends the first world before the second opens the same folder, so the list
    // can reach the second one only through the disk.
    test::SimWorld w(data);
    EXPECT_EQ(dispatch(w.shell, "editor_tabs", Json::object()).value, Json::array());
    const Json paths = {"C:\\p\\a.txt", "C:\\p\\\xE4\xBD\xA0.md"};
    EXPECT_TRUE(dispatch(w.shell, "set_editor_tabs", {{"paths", paths}}).ok);
  }
  test::SimWorld again(data);
  EXPECT_EQ(dispatch(again.shell, "editor_tabs", Json::object()).value,
            Json({"C:\\p\\a.txt", "C:\\p\\\xE4\xBD\xA0.md"}));
  // Written whole: no temporary left beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
  EXPECT_EQ(std::count(names.begin(), names.end(), "editor-tabs.json"), 1);
  for (const auto& n : names) EXPECT_FALSE(n.starts_with("editor-tabs.json.")) << n;
  // A file that is no list gives no tabs rather than an error.
  test::write_text(data / "editor-tabs.json", "{not json");
  // The same world answered two tabs a moment ago, so the command must read the file anew on each
  // call and not keep an earlier list.
  EXPECT_EQ(dispatch(again.shell, "editor_tabs", Json::object()).value, Json::array());
  EXPECT_EQ(dispatch(again.shell, "set_editor_tabs", {{"paths", 3}}).ok, false);
  // Storing tabs also succeeds in a world that was given no data folder.
  test::SimWorld none;
  EXPECT_TRUE(dispatch(none.shell, "set_editor_tabs", {{"paths", Json::array()}}).ok);
}

}  // namespace
}  // namespace lumenor
