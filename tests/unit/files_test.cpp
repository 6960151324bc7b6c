/*
 * Runs list_dir, read_file and write_file through dispatch on real files in temporary folders, and
 * calls the sorting and the file replacement beneath them directly. Answers are compared with
 * exact values and error texts, including the Linux error numbers. Several tests build conditions
 * under which a simple implementation would block, lose data or expose it: a FIFO without a
 * partner, a size limit reached midway, another user watching the folder. Such conditions reach
 * beyond one call, so each test undoes them or ends its helper before it finishes.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/command_table.h"
#include "files/file_commands.h"
#include "platform/replace_file.h"
#include "support/fake_host.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

namespace fs = std::filesystem;

// The entry list_dir should answer, with its keys in the order the command writes them. The path
// is joined as text, so a name that was altered for display is altered in the path too.
Json entry(const fs::path& dir, const std::string& name, bool is_dir) {
  Json e = Json::object();
  e["name"] = name;
  e["path"] = dir.string() + "/" + name;
  e["is_dir"] = is_dir;
  return e;
}

TEST(FileSort, FoldersFirstThenByUnicodeLowerCaseBytes) {
  struct Case {
    std::vector<DirEntry> in;
    std::vector<std::string> order;
  };
  auto f = [](const char* name, bool dir = false) { return DirEntry{name, dir}; };
  // In the second case the unlowered bytes would put Ärmel (C3 84) before ärger (C3 A4). Lowered,
  // both begin with C3 A4 and r, and g before m decides.
  std::vector<Case> cases = {
      {{f("b.txt"), f("A.txt"), f("zeta", true)}, {"zeta", "A.txt", "b.txt"}},
      // Full lower-casing, not ASCII only: Ä sorts as ä.
      {{f("\xC3\x84rmel"), f("\xC3\xA4rger")}, {"\xC3\xA4rger", "\xC3\x84rmel"}},
      {{f("\xCE\xA3igma"), f("\xCF\x83ig")}, {"\xCF\x83ig", "\xCE\xA3igma"}},
      // A prefix first; equal keys keep their order (stable).
      {{f("abc"), f("ab"), f("AB"), f("Ab", true), f("aB", true)}, {"Ab", "aB", "ab", "AB", "abc"}},
      // Bytes, so any letter above ASCII after z.
      {{f("\xC3\xA9t\xC3\xA9"), f("zoo"), f("Eve")}, {"Eve", "zoo", "\xC3\xA9t\xC3\xA9"}},
      // Only letters are lowered: the signs between Z and a keep their place before a.
      {{f("a"), f("_b"), f("B"), f("[a"), f("@"), f("`")}, {"@", "[a", "_b", "`", "a", "B"}},
      // Names of other scripts and plain ASCII meet on one key: the Kelvin sign is k, the dotted
      // capital I is i and a combining dot; equal keys keep their order.
      {{f("\u212A1"), f("k1"), f("K0"), f("\u0130"), f("I"), f("i\u0307")},
       {"I", "\u0130", "i\u0307", "K0", "\u212A1", "k1"}},
  };
  // Stable beyond the few entries a sort handles by insertion: sixty names of one key in an
  // order of their own, behind one that sorts before them.
  Case many;
  const char* const same_key[] = {"K", "k", "\u212A"};
  // Mixes the three spellings without a simple pattern: i = 0, 1, 2 give K, k, k, and i = 7 gives
  // (49 + 1) % 3 = 2, the Kelvin sign.
  for (int i = 0; i < 60; ++i) many.order.push_back(same_key[(i * i + i / 7) % 3]);
  for (const auto& name : many.order) many.in.push_back(f(name.c_str()));
  // J goes in last and is expected first, so the sort has to move something. The names are copied
  // into the input before J joins the expected order; otherwise J would be there twice.
  many.in.push_back(f("J"));
  many.order.insert(many.order.begin(), "J");
  cases.push_back(std::move(many));
  for (const Case& c : cases) {
    std::vector<DirEntry> entries = c.in;
    files::sort_entries(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, c.order);
  }
}

TEST(ListDir, ListsOneLevelSortedWithLinksAsFiles) {
  test::TempDir dir;
  test::SimWorld w;
  test::write_text(dir.path / "b.txt", "b");
  test::write_text(dir.path / "A.txt", "a");
  // The inner folder must not show up, as only one level is listed.
  fs::create_directories(dir.path / "zeta" / "inner");
  fs::create_directory_symlink(dir.path / "zeta", dir.path / "link-to-zeta");
  test::write_text(dir.path / ".hidden", "");
  test::write_text(dir.path / std::string("bad\xFFname"), "");
  const Result r = dispatch(w.shell, "list_dir", {{"path", dir.path.string()}});
  ASSERT_TRUE(r.ok);
  // The byte FF is not UTF-8, so it is answered as U+FFFD (EF BF BD) in both name and path. The
  // link points to a folder but is listed as a file, so it sorts among the files.
  const Json expected = {entry(dir.path, "zeta", true),
                         entry(dir.path, ".hidden", false),
                         entry(dir.path, "A.txt", false),
                         entry(dir.path, "b.txt", false),
                         entry(dir.path, "bad\xEF\xBF\xBDname", false),
                         entry(dir.path, "link-to-zeta", false)};
  EXPECT_EQ(r.value, expected);
  // Compared as text as well, to fix the order of the keys.
  EXPECT_EQ(r.value[0].dump(), R"({"name":"zeta","path":")" + dir.path.string() + R"(/zeta","is_dir":true})");
}

TEST(ListDir, DefaultsToTheProfileThenToTheRoot) {
  test::TempDir home;
  test::write_text(home.path / "mine.txt", "");
  {
    test::SimWorld w;
    w.environment.set("USERPROFILE", home.path.string());
    EXPECT_EQ(dispatch(w.shell, "list_dir", Json::object()).value,
              Json::array({entry(home.path, "mine.txt", false)}));
    EXPECT_EQ(dispatch(w.shell, "list_dir", {{"path", nullptr}}).value,
              Json::array({entry(home.path, "mine.txt", false)}));
  }
  // A profile that is not set and one that is not valid UTF-8 both lead to the root.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("\xFF")}) {
    test::SimWorld w;
    if (value) w.environment.set("USERPROFILE", *value);
    const Json listed = dispatch(w.shell, "list_dir", Json::object()).value;
    ASSERT_FALSE(listed.empty());
    // What the root holds differs between machines, so only /tmp is looked for. Its path must have
    // a single slash, although the root itself ends in one.
    bool has_tmp = false;
    for (const Json& e : listed) has_tmp |= e["path"] == "/tmp";
    EXPECT_TRUE(has_tmp) << listed.dump();
  }
}

TEST(ListDir, AnUnreadableOrMissingFolderIsEmpty) {
  test::TempDir dir;
  test::write_text(dir.path / "file.txt", "x");
  test::SimWorld w;
  for (const fs::path& p : {dir.path / "missing", dir.path / "file.txt"})
    EXPECT_EQ(dispatch(w.shell, "list_dir", {{"path", p.string()}}).value, Json::array());
  // Only an argument of the wrong type is an error; a folder that cannot be listed is not.
  EXPECT_EQ(
      dispatch(w.shell, "list_dir", {{"path", 3}}).error,
      "invalid args `path` for command `list_dir`: invalid type: integer `3`, expected a string or null");
}

TEST(ReadFile, AnswersUtf8TextOrTheErrorText) {
  test::TempDir dir;
  test::SimWorld w;
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: not created
    Result expected;
  };
  // The UTF-16 bytes are given with their length because a plain C string would end at the NUL,
  // and the literal is split because the letter a would otherwise count as a hex digit of the
  // escape before it. ED A0 80 would be U+D800, a surrogate, which UTF-8 does not allow.
  const Case cases[] = {
      {"utf8.txt", "gr\xC3\xBC\xC3\x9F dich\r\n\xF0\x9F\x98\x80",
       Result::success("gr\xC3\xBC\xC3\x9F dich\r\n\xF0\x9F\x98\x80")},
      {"empty.txt", "", Result::success("")},
      {"latin1.txt", "caf\xE9", Error{"stream did not contain valid UTF-8"}},
      {"utf16.txt",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       Error{"stream did not contain valid UTF-8"}},
      {"surrogate.txt", "\xED\xA0\x80", Error{"stream did not contain valid UTF-8"}},
      {"missing.txt", std::nullopt, Error{"No such file or directory (os error 2)"}},
  };
  for (const Case& c : cases) {
    if (c.bytes) test::write_text(dir.path / c.name, *c.bytes);
    const Result r = dispatch(w.shell, "read_file", {{"path", (dir.path / c.name).string()}});
    EXPECT_EQ(r.ok, c.expected.ok) << c.name;
    EXPECT_EQ(r.value, c.expected.value) << c.name;
    EXPECT_EQ(r.error, c.expected.error) << c.name;
  }
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", dir.path.string()}}).error,
            "Is a directory (os error 21)");
}

TEST(ReadFile, RefusesWhatCannotBeATextFileWithoutOpeningItToRead) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer ever comes: a blocking open never returns
  const fs::path sparse = dir.path / "sparse.bin";
  std::ofstream(sparse, std::ios::binary).close();
  // Resizing sets the length without writing the data, so 2 GiB cost next to nothing here.
  fs::resize_file(sparse, 2ull << 30);
  const fs::path just_over = dir.path / "just-over.txt";
  std::ofstream(just_over, std::ios::binary).close();
  // One byte over 16 MiB is reported as 17 MiB: the size is rounded up, so the message never
  // claims that 16 MiB exceed a limit of 16 MiB.
  fs::resize_file(just_over, (16u << 20) + 1);
  const fs::path at_limit = dir.path / "at-limit.txt";
  // Exactly 16 MiB is still read; the limit is inclusive.
  test::write_text(at_limit, std::string(16u << 20, 'a'));
  struct Case {
    std::string path;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {fifo.string(), "cannot open a FIFO as a text file"},
      {"/dev/zero", "cannot open a device as a text file"},
      {sparse.string(), "file too large to open: 2048 MiB (limit 16 MiB)"},
      {just_over.string(), "file too large to open: 17 MiB (limit 16 MiB)"},
      {at_limit.string(), ""},
  };
  for (const Case& c : cases) {
    const Result r = dispatch(w.shell, "read_file", {{"path", c.path}});
    EXPECT_EQ(r.error, c.error) << c.path;
    EXPECT_EQ(r.ok, c.error.empty()) << c.path;
  }
  // Read into a buffer of huge pages: every byte as it is, none beyond its end.
  const Result whole = dispatch(w.shell, "read_file", {{"path", at_limit.string()}});
  ASSERT_TRUE(whole.value.is_string());
  // Compared inside EXPECT_TRUE, so that a failure does not print 16 MiB of text, and by
  // reference, to spare a copy.
  EXPECT_TRUE(whole.value.get_ref<const std::string&>() == std::string(16u << 20, 'a'));
}

TEST(Files, PathsWithANulAreRefusedNotCutShort) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path victim = dir.path / "victim.txt";
  test::write_text(victim, "keep me");
  // A system call reads a path only up to its first NUL, so this one would mean victim.txt. The
  // NUL is added as a string of one character because a literal would be cut at it.
  const std::string cut = victim.string() + std::string(1, '\0') + ".bak";
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", cut}, {"content", "overwritten"}}).error,
            "invalid path: it contains a NUL character");
  EXPECT_EQ(test::read_text(victim), "keep me");
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", cut}}).error,
            "invalid path: it contains a NUL character");
  // Cut at the NUL, this would name the folder itself and list victim.txt; the empty answer shows
  // it was not.
  EXPECT_EQ(dispatch(w.shell, "list_dir", {{"path", dir.path.string() + std::string(1, '\0') + "x"}}).value,
            Json::array());
}

TEST(WriteFile, WritesTheBytesAsGivenAndCreatesNoFolder) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path file = dir.path / "note.txt";
  // Longer than the new text, so that any old tail left behind would show.
  test::write_text(file, "a much longer old content");
  const std::string text = "line 1\r\nline 2\n\xE4\xBD\xA0\xE5\xA5\xBD";
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", file.string()}, {"content", text}}).value, nullptr);
  EXPECT_EQ(test::read_text(file), text);  // no byte-order mark, line ends as given, truncated
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", file.string()}, {"content", ""}}).value, nullptr);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);

  const fs::path nested = dir.path / "new" / "x.txt";
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", nested.string()}, {"content", "x"}}).error,
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path / "new"));
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", file.string()}}).error,
            "command write_file missing required key content");
}

// Sorted because a directory iterator gives no particular order. Comparing all names shows whether
// a write left a temporary file behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills midway, as the file size limit makes it: the write fails with EFBIG.
struct FileSizeLimit {
  // The signal is ignored before the limit drops: by default SIGXFSZ ends the process, and only
  // when it is ignored does the write return EFBIG. Just the soft limit is lowered, so the
  // destructor may raise it again without special rights.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before);
    previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse: the limit is lifted before the signal gets its former handling back.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
  }
  rlimit before{};
  void (*previous)(int) = nullptr;
};

TEST(WriteFile, AWriteThatFailsMidwayLeavesTheOldFileWholeAndNoTemporary) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path file = dir.path / "novel.txt";
  // Both texts are larger than the limit of 65536 bytes. The old one is written before the limit
  // applies; the new one of 700000 fails after part of it is on disk.
  const std::string old_text(540000, 'o');
  test::write_text(file, old_text);
  Result r;
  {
    // In a scope of its own because the limit holds for every file this process writes, not only
    // for the one under test.
    FileSizeLimit full(64 * 1024);
    r = dispatch(w.shell, "write_file", {{"path", file.string()}, {"content", std::string(700000, 'n')}});
  }
  EXPECT_EQ(r.error, "File too large (os error 27)");
  EXPECT_EQ(fs::file_size(file), old_text.size());
  EXPECT_TRUE(test::read_text(file) == old_text) << "the old text, whole";
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"novel.txt"});
}

TEST(WriteFile, ReplacingKeepsTheModeAndTheLink) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path file = dir.path / "script.sh";
  test::write_text(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0750), 0);
  const fs::path link = dir.path / "link.sh";
  fs::create_symlink(file, link);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Written through the link: a rename onto the link's own path would put a plain file in its
  // place and leave script.sh as it was.
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", link.string()}, {"content", "new text"}}).value,
            nullptr);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_text(file), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The new file has to be given the old one's mode, here 0750, since a file just created would
  // not have it by itself.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_NE(st.st_ino, before.st_ino) << "a new file took the old one's place";
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"link.sh", "script.sh"}));
}

TEST(WriteFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  test::TempDir dir;
  test::SimWorld w;
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no reader ever comes: a blocking open never returns
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {fifo.string(), "cannot write to a FIFO as a text file"},
      {"/dev/null", "cannot write to a device as a text file"},
      {dir.path.string(), "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    // Asked on another thread, so that an open that blocks fails the test instead of stopping the
    // whole run.
    auto answer = std::async(std::launch::async, [&] {
      return dispatch(w.shell, "write_file", {{"path", c.path}, {"content", "x"}});
    });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Opening the read end without blocking succeeds at once and frees a writer stuck in its
      // open. It is closed only after the answer, and without it the future's destructor would
      // wait forever when FAIL returns.
      const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      answer.wait();
      ::close(unblock);
      FAIL() << "write_file of " << c.path << " did not answer within 5 s";
    }
    EXPECT_EQ(answer.get().error, c.error) << c.path;
  }
  // Checked with lstat because a replacement by rename would succeed and leave a regular file
  // under this name.
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays";
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"fifo"});
}

// Another user watches the folder and opens every file as it appears: a secret's file must be
// owner-only from the moment it exists, not narrowed afterwards.
TEST(ReplaceFile, AnOwnerOnlyFileIsNeverOpenToAnotherUserNotEvenForAMoment) {
  if (!test::can_become_another_user()) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir dir;
  // The other user needs to read and enter the folder; otherwise every open would fail whatever
  // the mode of the file.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  // Two signals between the processes: ready says that the watch is in place, done says by its end
  // of file that the writing is over.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t watcher = ::fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    ::close(done[1]);  // its end comes when the writer is done
    // The user id is given up last, because after that the process may no longer change its
    // groups. The groups go too, or rights that come from them would remain.
    if (setgroups(0, nullptr) != 0 || setgid(test::kNobody) != 0 || setuid(test::kNobody) != 0) _exit(120);
    const int watch = inotify_init1(IN_CLOEXEC);
    // Creation catches a temporary file the moment it appears, and the move catches the finished
    // file under its final name.
    if (watch < 0 || inotify_add_watch(watch, dir.path.c_str(), IN_CREATE | IN_MOVED_TO) < 0) _exit(121);
    (void)!::write(ready[1], "r", 1);
    int opened = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{watch, POLLIN, 0}, {done[0], POLLIN, 0}};
      // Ends on a failure, after 10 s of silence, or when the writer is done and no event is left.
      // Events still waiting are read first, so the last files are tried as well.
      if (::poll(fds, 2, 10000) <= 0 || (fds[1].revents && !fds[0].revents)) break;
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      // One read can return several events of different lengths: each is a header followed by len
      // bytes of name, and the next one starts right after.
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len) {
          const int fd = ::openat(AT_FDCWD, (dir.path / e->name).c_str(), O_RDONLY | O_NONBLOCK);
          if (fd >= 0) {
            ++opened;
            ::close(fd);
          }
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    // An exit status keeps only eight bits, so 256 opens would look like none. The cap at 100 also
    // keeps counts apart from the setup failures 120 and 121. Using _exit stops the child here,
    // without the test program's exit handlers.
    _exit(opened > 100 ? 100 : opened);
  }
  ::close(done[0]);
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so a watcher that dies early gives an end of file
  // here instead of an endless wait.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the watcher did not start";
  ::close(ready[0]);
  const fs::path token = dir.path / "token";
  // Many rounds, as a file open to others for a moment only would often be missed in a single one.
  // The last argument asks for an owner-only file.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(files::replace_file(token, "secret " + std::to_string(i), true).ok());
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "times another user opened the secret's file";
  struct stat st {};
  ASSERT_EQ(::stat(token.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(test::read_text(token), "secret 299");
}

}  // namespace
}  // namespace lumenor
