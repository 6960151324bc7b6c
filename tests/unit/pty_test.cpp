// Terminal sessions: base64, the launch rules, the session table on scripted consoles, and
// real pseudo terminals driven through the command table.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "app/lifecycle.h"
#include "platform/sim/sim_registry.h"
#include "pty/launch.h"
#include "pty/profiles.h"
#include "pty/sessions.h"
#include "support/child_process.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "text/base64.h"

namespace lumenor {
namespace {

using namespace std::chrono_literals;

// The decoded output of a session so far, and whether its pty-exit has arrived.
struct Output {
  // The decoded payloads are joined in event order, so a character split between two events is
  // whole again here.
  std::string bytes;
  std::vector<std::size_t> chunks;  // decoded size of each event
  bool exited = false;
};

// Each call rebuilds the result from all the events the host has recorded and keeps nothing
// between calls, so the wait helpers can poll it. Its EXPECT checks run on every poll, which makes
// any test that reads output also a check of the event format.
Output output_of(test::FakeHost& host, std::uint32_t id) {
  Output out;
  for (const auto& e : host.events()) {
    if (e.name == "pty-data" && e.payload["id"] == id) {
      EXPECT_EQ(e.payload.begin().key(), "id");  // id first, then data
      // An event that does not decode fails the expectation but still goes in as an empty chunk,
      // so `chunks` keeps one entry per event and the caller gets a result instead of an
      // exception.
      const auto bytes = base64::decode(e.payload["data"].get<std::string>());
      EXPECT_TRUE(bytes);
      out.bytes += bytes.value_or("");
      out.chunks.push_back(bytes ? bytes->size() : 0);
    }
    // The payload of pty-exit is the bare session id, unlike pty-data, whose payload is an object.
    if (e.name == "pty-exit" && e.payload == id) out.exited = true;
  }
  // The binary frames carry the same bytes. Read after the events: an event never comes
  // without its frame, so they hold at least as much.
  std::string framed;
  // A frame built with no data is just the header for this id, so it serves as the prefix that
  // picks out the session's frames and as the length to cut from each of them.
  const std::string head = pty_data_frame({id, ""});
  for (const std::string& f : host.frames())
    if (f.starts_with(head)) framed += f.substr(head.size());
  // The frames are cut to the length of the event bytes because output may have arrived between
  // the two reads. Frames that hold too little still fail, since substr then returns a shorter
  // string.
  EXPECT_EQ(framed.substr(0, out.bytes.size()), out.bytes);
  return out;
}

::testing::AssertionResult output_contains(test::FakeHost& host, std::uint32_t id, const std::string& text) {
  // The search covers the whole output, including the terminal's echo of what was typed. Callers
  // therefore wait for text that only execution can produce: typing `echo out-$((6*7))` echoes the
  // expression, and only the shell prints out-42.
  return test::wait_until([&] { return output_of(host, id).bytes.find(text) != std::string::npos; },
                          "session " + std::to_string(id) + " to print " + text);
}

::testing::AssertionResult exited(test::FakeHost& host, std::uint32_t id) {
  return test::wait_until([&] { return output_of(host, id).exited; },
                          "the pty-exit of session " + std::to_string(id));
}

// --- base64 ---------------------------------------------------------------------------------

TEST(Base64, EncodesTheRfcVectorsAndRoundTripsEveryLength) {
  // The last vector needs its explicit length, since a plain literal would end at the zero byte.
  // Its bits ff fe 00 regroup into the six-bit values 63, 63, 56 and 0, which are the characters
  // `//4A`, with no padding for three bytes.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64::encode(plain), encoded);
    EXPECT_EQ(base64::decode(encoded), plain);
  }
  std::string bytes;
  // Lengths 0 to 599 meet every remainder modulo 3, and so each form of padding. Because 131 is
  // odd, i * 131 % 256 takes all 256 byte values before it repeats.
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes) << i;
    EXPECT_EQ(base64::encode(bytes).size(), base64::encoded_size(bytes.size()));
    bytes += static_cast<char>(i * 131 % 256);
  }
  // In turn: a length that is no multiple of four, a single data character (six bits, less than a
  // byte), data after the padding, a character outside the alphabet, and a line break, which is
  // refused and not skipped.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "Zm9\n"})
    EXPECT_FALSE(base64::decode(bad)) << bad;
}

// --- launch rules ---------------------------------------------------------------------------

TEST(Launch, MergesProcessMachineAndUserEnvironments) {
  // The process environment is the base. The machine's values are laid over it first and the
  // user's second, and names match without regard to case under the Windows rules.
  const Environment process = {{"Path", "C:\\Windows"}, {"USERNAME", "me"}, {"TEMP", "C:\\t"}};
  // The third field marks a value whose %NAME% references are to be expanded. Values are taken in
  // list order, so ComSpec, listed before SystemRoot, keeps its reference while OS, listed after
  // it, has it replaced. The machine's USERNAME must not displace the one of the process.
  const std::vector<RegistryValue> machine = {{"USERNAME", "SYSTEM"},
                                              {"PATH", "C:\\Windows;C:\\Tools"},
                                              {"ComSpec", "%SystemRoot%\\cmd.exe", true},
                                              {"SystemRoot", "C:\\Windows"},
                                              {"OS", "%SystemRoot%\\os", true}};
  // The user's PATH is appended to the machine's and does not replace it. Its %TEMP% already sees
  // the user's own temp, read just before, so it adds D:\t\bin and not C:\t\bin.
  const std::vector<RegistryValue> user = {
      {"temp", "D:\\t"}, {"PATH", "%TEMP%\\bin", true}, {"EDITOR", "vi"}};
  const Environment merged = pty::merge_environment(process, machine, user, PathRules::windows);
  const Environment expected = {{"Path", "C:\\Windows;C:\\Tools;D:\\t\\bin"},
                                {"USERNAME", "me"},
                                {"TEMP", "D:\\t"},
                                {"ComSpec", "%SystemRoot%\\cmd.exe"},  // not known yet when it was read
                                {"SystemRoot", "C:\\Windows"},
                                {"OS", "C:\\Windows\\os"},
                                {"EDITOR", "vi"}};
  // The comparison covers order and spelling too: a replaced variable keeps its place and the name
  // the process gave it (`Path`, `TEMP`), and new ones follow in the order they were read.
  EXPECT_EQ(merged, expected);

  // A user PATH with no PATH before it is the PATH; posix names keep their case.
  EXPECT_EQ(pty::merge_environment({{"path", "/x"}}, {}, {{"PATH", "/y"}}, PathRules::posix),
            (Environment{{"path", "/x"}, {"PATH", "/y"}}));
  // With nothing to append to, the value is taken as it is, with no leading separator that would
  // add an empty directory to the search.
  EXPECT_EQ(pty::merge_environment({}, {}, {{"Path", "C:\\u"}}, PathRules::windows),
            (Environment{{"Path", "C:\\u"}}));
}

// A reference to an unknown name stays in the text as written, so an expansion never silently
// drops part of a value.
TEST(Launch, ExpandsKnownReferencesOnly) {
  const Environment env = {{"A", "1"}, {"Bee", "2"}};
  // The case `%X%A%` shows how scanning resumes: X is unknown, so `%X` is copied and its closing
  // percent sign may open the next reference. `%A%` then becomes 1 and the result is `%X1`. A lone
  // or doubled percent sign is ordinary text.
  const std::pair<std::string, std::string> cases[] = {
      {"%A%", "1"},     {"x%bee%y", "x2y"}, {"%A%%A%", "11"}, {"%X%", "%X%"},
      {"%X%A%", "%X1"}, {"100%", "100%"},   {"%%", "%%"},     {"%A", "%A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pty::expand(in, env, PathRules::windows), out) << in;
}

// The name is matched without regard to case, and the path need not exist on the machine that runs
// the test. The byte ff cannot occur in UTF-8, so that value is dropped for the current directory,
// while the two-byte sequences of the last case are valid and kept.
TEST(Launch, WorkingDirectoryIsUserProfileWhenItIsValidText) {
  const std::pair<Environment, std::string> cases[] = {
      {{{"USERPROFILE", "C:\\Users\\me"}}, "C:\\Users\\me"},
      {{{"UserProfile", "/home/me"}}, "/home/me"},
      {{}, "."},
      {{{"USERPROFILE", "C:\\Users\\\xff"}}, "."},
      {{{"USERPROFILE", "/home/\xc3\xa9l\xc3\xa8ve"}}, "/home/\xc3\xa9l\xc3\xa8ve"},
  };
  for (const auto& [env, cwd] : cases) EXPECT_EQ(pty::working_directory(env), cwd);
}

TEST(Launch, WindowsLookupTriesEachDirectoryWithTheNameThenEachPathExt) {
  struct Case {
    std::string name;
    Environment env;
    std::vector<std::string> files;
    std::string found;
  };
  // The path holds an empty entry and a directory that already ends in a backslash. The expected
  // results show that the first gives no match and the second gets no doubled separator.
  const Environment path = {{"PATH", "C:\\A;;C:\\B\\"}, {"PATHEXT", ".COM;.EXE"}};
  // The directory counts before the extension: in the second case A holds only powershell.COM, yet
  // it wins over the exact name in B. Within a directory PATHEXT order decides, so cmd.COM beats
  // cmd.EXE. A name that is found nowhere comes back unchanged, and so does one that already has a
  // path, even though the last case plants a file where joining it to A would look.
  const Case cases[] = {
      {"powershell.exe", path, {"C:\\B\\powershell.exe"}, "C:\\B\\powershell.exe"},
      {"powershell.exe", path, {"C:\\B\\powershell.exe", "C:\\A\\powershell.COM"}, "C:\\A\\powershell.COM"},
      {"cmd", path, {"C:\\B\\cmd.EXE", "C:\\B\\cmd.COM"}, "C:\\B\\cmd.COM"},
      {"cmd", {{"Path", "C:\\A"}}, {"C:\\A\\cmd.EXE"}, "C:\\A\\cmd.EXE"},  // ".EXE" without PATHEXT
      {"cmd", {{"Path", "C:\\A"}}, {"C:\\A\\cmd.COM"}, "cmd"},
      {"missing.exe", path, {}, "missing.exe"},
      {"C:\\A\\x.exe", path, {"C:\\A\\C:\\A\\x.exe"}, "C:\\A\\x.exe"},
  };
  for (const Case& c : cases) {
    // The lookup sees only this list, compared exactly, so the case of an extension in the result
    // shows which spelling was tried.
    auto is_program = [&](const std::string& p) {
      return std::find(c.files.begin(), c.files.end(), p) != c.files.end();
    };
    EXPECT_EQ(pty::find_program_windows(c.name, c.env, is_program), c.found) << c.name;
  }
}

// A name with a slash is returned as it is. Other names are searched on PATH, then SHELL is the
// fallback, and /bin/sh stands in when SHELL is absent or empty.
TEST(Launch, PosixLookupFallsBackToTheUsersShell) {
  struct Case {
    std::string name;
    Environment env;
    std::vector<std::string> files;
    std::string found;
  };
  const Environment env = {{"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/zsh"}};
  // The full name is tried in all directories before the name without `.exe`: /bin/pwsh.exe wins
  // over /usr/bin/pwsh although /usr/bin comes first on the path. Only when both forms are missing
  // does the user's shell take over.
  const Case cases[] = {
      {"sh", env, {"/bin/sh", "/usr/bin/sh"}, "/usr/bin/sh"},
      {"pwsh.exe", env, {"/bin/pwsh.exe", "/usr/bin/pwsh"}, "/bin/pwsh.exe"},
      {"pwsh.exe", env, {"/bin/pwsh"}, "/bin/pwsh"},
      {"powershell.exe", env, {}, "/bin/zsh"},
      {"powershell.exe", {{"PATH", "/bin"}}, {}, "/bin/sh"},
      {"powershell.exe", {{"SHELL", ""}}, {}, "/bin/sh"},
      {"./run", env, {}, "./run"},
      {"/opt/x", env, {}, "/opt/x"},
  };
  for (const Case& c : cases) {
    auto is_program = [&](const std::string& p) {
      return std::find(c.files.begin(), c.files.end(), p) != c.files.end();
    };
    EXPECT_EQ(pty::find_program_posix(c.name, c.env, is_program), c.found) << c.name;
  }
}

// --- the session table on scripted consoles ---------------------------------------------------

// Reads come from a queue the test fills; the end of the queue blocks until close.
struct Script {
  // Guards all the fields below and the closed flags of the consoles. One script is shared by
  // every console that a ScriptedPty opens, so tests with two sessions see both of them through
  // the same fields.
  std::mutex mutex;
  // One condition serves readers, writers and the test alike, so changes are announced with
  // notify_all; waking a single waiter could pick one whose condition has not changed.
  std::condition_variable changed;
  std::deque<std::string> reads;
  // Bytes the program has taken, from all sessions of the script together.
  std::string written;
  std::vector<std::string> failures;  // "open", "spawn", "clone_reader", "take_writer", "write"
  bool endless = false;               // reads of 1000 bytes without end
  bool program_ended = false;         // the end of the stream once the queue is read
  bool stalled = false;               // the program reads no input: writes block until close
  std::size_t reads_done = 0;
  // How many write calls are inside their wait right now. A test that waits for 1 knows that a
  // writer thread has taken bytes off its queue and is stuck in the console with them.
  std::size_t writes_blocked = 0;

  void push(std::string bytes) {
    std::lock_guard lock(mutex);
    reads.push_back(std::move(bytes));
    changed.notify_all();
  }
  // Takes the mutex itself, so it must not be called by code that already holds it: std::mutex is
  // not recursive. ScriptedWriter::write searches the list directly for that reason.
  bool fails(const std::string& step) {
    std::lock_guard lock(mutex);
    return std::find(failures.begin(), failures.end(), step) != failures.end();
  }
};

// Each console's own flag, set under the script's mutex when the console is dropped.
using Closed = std::shared_ptr<bool>;

// Stands for the output side of a console. It shares ownership of the script and of the closed
// flag, so a read that is still blocked when the console is destroyed wakes up to valid memory.
class ScriptedReader final : public PtyReader {
 public:
  ScriptedReader(std::shared_ptr<Script> s, Closed closed) : s_(std::move(s)), closed_(std::move(closed)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    std::unique_lock lock(s_->mutex);
    // The wait ends for any of four reasons, and the checks after it sort them out. Without the
    // closed flag in the condition, dropping a console would leave its reader asleep for good.
    s_->changed.wait(lock,
                     [&] { return *closed_ || s_->endless || !s_->reads.empty() || s_->program_ended; });
    // Zero means the end of the stream. A closed console ends at once, even with output still
    // queued, whereas a program that has ended does so only after the queue has been read empty.
    if (*closed_ || (s_->reads.empty() && !s_->endless)) return 0;
    ++s_->reads_done;
    if (s_->endless) {
      const std::size_t n = std::min<std::size_t>(size, 1000);
      std::fill(buffer, buffer + n, 'y');
      return static_cast<std::ptrdiff_t>(n);
    }
    // One read never joins two queued entries, but an entry larger than the buffer is spread over
    // several reads. With a buffer of 8192 bytes, a push of 8196 gives reads of 8192 and 4, which
    // is how the tests control chunk boundaries.
    std::string& front = s_->reads.front();
    const std::size_t n = std::min(size, front.size());
    std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    front.erase(0, n);
    if (front.empty()) s_->reads.pop_front();
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::shared_ptr<Script> s_;
  Closed closed_;
};

// Stands for the input side of a console. While the script is stalled, a write blocks like one to
// a program that reads nothing, until the stall is lifted or this console is dropped.
class ScriptedWriter final : public PtyWriter {
 public:
  ScriptedWriter(std::shared_ptr<Script> s, Closed closed) : s_(std::move(s)), closed_(std::move(closed)) {}
  Status write(std::string_view bytes) override {
    std::unique_lock lock(s_->mutex);
    // The count goes up and is announced before the wait, so a test can observe that the call has
    // arrived. It passes through 1 briefly even when nothing is stalled.
    ++s_->writes_blocked;
    s_->changed.notify_all();
    s_->changed.wait(lock, [&] { return *closed_ || !s_->stalled; });
    --s_->writes_blocked;
    // Closing is checked before anything is recorded, so bytes held by a blocked write never show
    // up in `written` once their console is gone.
    if (*closed_) return Error{"The pipe is being closed."};
    if (std::find(s_->failures.begin(), s_->failures.end(), "write") != s_->failures.end())
      return Error{"The pipe has been ended."};
    s_->written += bytes;
    return {};
  }
  void flush() override {}

 private:
  std::shared_ptr<Script> s_;
  Closed closed_;
};

// Hands out a reader and a writer that share its closed flag. Destroying the console is what ends
// both of them, which stands in for the way a real stream ends when its terminal is closed.
class ScriptedConsole final : public PseudoConsole {
 public:
  explicit ScriptedConsole(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  ~ScriptedConsole() override {
    // The flag is set under the mutex the waiters use. Set without it, the change could fall
    // between a waiter's check and its sleep, and the wakeup would be missed.
    std::lock_guard lock(s_->mutex);
    *closed_ = true;
    s_->changed.notify_all();
  }
  Status spawn(const PtyLaunch&) override {
    if (s_->fails("spawn")) return Error{"The system cannot find the file specified. (os error 2)"};
    return {};
  }
  Made<PtyReader> clone_reader() override {
    if (s_->fails("clone_reader")) return Error{"no reader"};
    return std::make_unique<ScriptedReader>(s_, closed_);
  }
  Made<PtyWriter> take_writer() override {
    if (s_->fails("take_writer")) return Error{"no writer"};
    return std::make_unique<ScriptedWriter>(s_, closed_);
  }
  // Resizing fails every time and puts the requested size in the message, so a test can check both
  // the error prefix and that the columns and rows arrive in the right order.
  Status resize(std::uint16_t cols, std::uint16_t rows) override {
    return Error{"failed to resize console to " + std::to_string(cols) + "x" + std::to_string(rows) +
                 ": HRESULT: -2147467263"};
  }
  // Deliberately without effect on the streams: in the scripted tests the reader and writer are
  // released only when the console object is destroyed.
  void kill() override {}

 private:
  std::shared_ptr<Script> s_;
  Closed closed_ = std::make_shared<bool>(false);
};

// The scripted counterpart of the system's pty. It reports an empty environment and no programs,
// which does no harm because ScriptedConsole::spawn ignores the launch it is given.
class ScriptedPty final : public PtyApi {
 public:
  explicit ScriptedPty(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  Made<PseudoConsole> open(std::uint16_t, std::uint16_t) override {
    if (s_->fails("open")) return Error{"failed to create psuedo console: HRESULT -2147024809"};
    return std::make_unique<ScriptedConsole>(s_);
  }
  Environment environment() override { return {}; }
  bool is_program(const std::string&) override { return false; }
  PathRules rules() override { return PathRules::windows; }

 private:
  std::shared_ptr<Script> s_;
};

// Ties one script, a fake host and a session table together. The two limit structures default to
// the values the table uses by itself, so a test names only the limit it is about.
struct Scripted {
  explicit Scripted(pty::FlowLimits limits = {}, pty::SessionLimits session_limits = {})
      : sessions(host, std::make_unique<ScriptedPty>(script), registry, limits, session_limits) {}
  // The program writes for ever from now on.
  void run_endless() {
    std::lock_guard lock(script->mutex);
    script->endless = true;
    script->changed.notify_all();
  }
  // Lifting the stall also wakes the writers that are already blocked, which then record their
  // bytes.
  void stall(bool stalled) {
    std::lock_guard lock(script->mutex);
    script->stalled = stalled;
    script->changed.notify_all();
  }
  std::string written() {
    std::lock_guard lock(script->mutex);
    return script->written;
  }
  // The order of these members matters. The constructor builds `sessions` from the three above it,
  // so it has to be declared after them, and it is destroyed first, while the host and the
  // registry still exist.
  std::shared_ptr<Script> script = std::make_shared<Script>();
  test::FakeHost host;
  sim::SimRegistry registry;
  pty::Sessions sessions;
};

// Four spawns fail, each at a later step of opening a session, and the one after them still gets
// id 1. A single live reader at the end shows that the failed attempts left no reader behind.
TEST(PtySessions, EachFailingStepHasItsPrefixAndTakesNoId) {
  Scripted s;
  const std::pair<std::string, std::string> steps[] = {
      {"open", "openpty: failed to create psuedo console: HRESULT -2147024809"},
      {"spawn", "spawn: The system cannot find the file specified. (os error 2)"},
      {"clone_reader", "clone_reader: no reader"},
      {"take_writer", "take_writer: no writer"},
  };
  for (const auto& [step, error] : steps) {
    // The assignment replaces the list, so each round fails at exactly one step and the steps
    // before it succeed.
    s.script->failures = {step};
    const Result r = s.sessions.spawn("powershell.exe", 80, 24);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, error);
  }
  s.script->failures.clear();
  EXPECT_EQ(s.sessions.spawn("powershell.exe", 80, 24).value, 1);
  EXPECT_EQ(s.sessions.live_readers(), 1u);
  // The size in the message proves that 100 and 30 reached the console unswapped, behind the
  // prefix that the session table adds.
  EXPECT_EQ(s.sessions.resize(1, 100, 30).error,
            "resize: failed to resize console to 100x30: HRESULT: -2147467263");
}

// Base64 turns each started group of three bytes into four characters: 8192 bytes make 2731
// groups, and 2731 times 4 is 10924.
TEST(PtySessions, A8192ByteReadIsOneEventOf10924Characters) {
  Scripted s;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  std::string bytes(8192, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values, so a byte altered on the way would
  // show up in the comparison at the end.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  s.script->push(bytes + "tail");
  ASSERT_TRUE(test::wait_until([&] { return output_of(s.host, 1).chunks.size() == 2; },
                               "output_of(s.host, 1).chunks.size() == 2"));
  const auto events = s.host.events();
  EXPECT_EQ(events[0].payload["data"].get<std::string>().size(), 10924u);
  EXPECT_EQ(output_of(s.host, 1).chunks, (std::vector<std::size_t>{8192, 4}));
  EXPECT_EQ(output_of(s.host, 1).bytes, bytes + "tail");
}

// Output is carried as bytes and not as text, so nothing is held back to complete a character. The
// 8194 bytes arrive as 8191 letters plus e2, then 82 ac, and the receiver has to join the halves.
TEST(PtySessions, AMultiByteCharacterSplitAcrossReadsArrivesSplit) {
  Scripted s;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  const std::string euro = "\xe2\x82\xac";
  s.script->push(std::string(8191, 'a') + euro);  // the first read ends after the euro's first byte
  ASSERT_TRUE(test::wait_until([&] { return output_of(s.host, 1).chunks.size() == 2; },
                               "output_of(s.host, 1).chunks.size() == 2"));
  const auto events = s.host.events();
  EXPECT_EQ(base64::decode(events[0].payload["data"].get<std::string>()), std::string(8191, 'a') + "\xe2");
  EXPECT_EQ(events[1].payload, (Json{{"id", 1}, {"data", base64::encode("\x82\xac")}}));
}

TEST(PtySessions, KillEndsTheStreamAndForgetsTheSession) {
  Scripted s;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  EXPECT_TRUE(s.sessions.write(1, "dir\r").ok);
  // A successful write means the bytes were queued; they reach the console on another thread,
  // hence the wait.
  EXPECT_TRUE(test::wait_until([&] { return s.written() == "dir\r"; }, "s.written() == \"dir\\r\""))
      << s.written();
  EXPECT_TRUE(s.sessions.kill(1).ok);
  EXPECT_TRUE(exited(s.host, 1));
  EXPECT_EQ(s.sessions.write(1, "x").error, "no pty session 1");
  // Killing a session that is already gone succeeds, whereas writing to it is an error. A caller
  // can therefore kill without first finding out whether the program ended by itself.
  EXPECT_TRUE(s.sessions.kill(1).ok);
  // pty-exit is not taken as proof that the reader has been counted out, so the test waits for the
  // count separately.
  EXPECT_TRUE(
      test::wait_until([&] { return s.sessions.live_readers() == 0; }, "s.sessions.live_readers() == 0"));
}

// Flow control counts bytes emitted but not yet acknowledged. With reads of 1000 bytes, a count of
// 10000 is not above the mark, so one more read follows and the reader pauses at 11000.
TEST(PtySessions, ReaderPausesAboveTheHighWaterMarkAndResumesBelowTheLow) {
  Scripted s({.high = 10'000, .low = 3'000});
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  s.run_endless();
  auto emitted = [&] { return output_of(s.host, 1).bytes.size(); };
  ASSERT_TRUE(test::wait_until([&] { return emitted() >= 11'000; }, "emitted() >= 11'000"));
  // A second session's round trips take real work; the paused one must not move meanwhile.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(s.sessions.ack(1, 0).ok);
  std::this_thread::yield();
  EXPECT_EQ(emitted(), 11'000u);             // stopped right after the read that crossed the mark
  EXPECT_TRUE(s.sessions.ack(1, 7'000).ok);  // 4000 left: still above the low mark
  EXPECT_TRUE(s.sessions.ack(1, 1'001).ok);  // 2999: resumes, and stops again above 10000
  // After the second ack 2999 bytes are outstanding. Seven more reads bring that to 9999, still
  // not above the mark, and the eighth to 10999, where the reader pauses again: 11000 + 8000 =
  // 19000 bytes in all.
  ASSERT_TRUE(test::wait_until([&] { return emitted() >= 19'000; }, "emitted() >= 19'000"));
  EXPECT_TRUE(s.sessions.ack(7, 100).ok);  // an unknown id is ignored
  EXPECT_TRUE(s.sessions.kill(1).ok);      // a paused reader still sees the end
  EXPECT_TRUE(exited(s.host, 1));
  // The length depends on when the kill took effect, so only the content is compared: nothing but
  // the bytes the script produced.
  const std::string all = output_of(s.host, 1).bytes;
  EXPECT_EQ(all, std::string(all.size(), 'y'));
}

TEST(PtySessions, AnExitedProgramsSessionEndsOnceItsOutputIsDrained) {
  Scripted s;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  s.script->push("last words");
  {
    // The flag alone does not end the stream: the scripted reader returns zero only when its queue
    // is empty, so the text pushed before must be delivered ahead of pty-exit.
    std::lock_guard lock(s.script->mutex);
    s.script->program_ended = true;
    s.script->changed.notify_all();
  }
  ASSERT_TRUE(exited(s.host, 1));
  EXPECT_EQ(output_of(s.host, 1).bytes, "last words");
  // The session has to leave the table without anybody calling kill. The test waits for the reader
  // to finish before it expects write and resize to answer that the id is unknown.
  ASSERT_TRUE(
      test::wait_until([&] { return s.sessions.live_readers() == 0; }, "s.sessions.live_readers() == 0"));
  EXPECT_EQ(s.sessions.write(1, "x").error, "no pty session 1");
  EXPECT_EQ(s.sessions.resize(1, 80, 24).error, "no pty session 1");
}

TEST(PtySessions, WritesQueueUpToTheLimitInOrderAndARefusedWriteQueuesNothing) {
  // With a limit of 100, 60 bytes are accepted, 41 more would make 101 and are refused whole, and
  // 40 more make exactly 100 and fit. After that a single byte is refused, while an empty write
  // still succeeds because it adds nothing.
  Scripted s({}, {.input_limit = 100});
  s.stall(true);
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  // The program reads nothing: the first write's bytes wait in the writer and still count.
  const std::pair<std::string, std::string> steps[] = {
      {std::string(60, 'a'), ""},
      {std::string(41, 'b'),
       "write: input queue full (limit 100 bytes, 60 waiting): nothing of these 41 bytes was sent"},
      {std::string(40, 'b'), ""},
      {"c", "write: input queue full (limit 100 bytes, 100 waiting): nothing of these 1 bytes was sent"},
      {"", ""},
  };
  for (const auto& [data, error] : steps) EXPECT_EQ(s.sessions.write(1, data).error, error) << data;
  // Exactly one write is in the console while the rest waits behind it: a session's bytes go out
  // one write at a time, which is what keeps them in order.
  ASSERT_TRUE(test::wait_until(
      [&] {
        std::lock_guard lock(s.script->mutex);
        return s.script->writes_blocked == 1;
      },
      "s.script->writes_blocked == 1"));
  EXPECT_EQ(s.written(), "");

  // Once the program reads again, the accepted bytes must come out in order and without any of the
  // refused ones.
  s.stall(false);
  const std::string accepted = std::string(60, 'a') + std::string(40, 'b');
  ASSERT_TRUE(test::wait_until([&] { return s.written() == accepted; }, "s.written() == accepted"))
      << s.written();
  EXPECT_TRUE(s.sessions.write(1, "d").ok);
  EXPECT_TRUE(
      test::wait_until([&] { return s.written() == accepted + "d"; }, "s.written() == accepted + \"d\""))
      << s.written();
  // More than the limit at once never fits, even in an empty queue (once "d" is counted out).
  EXPECT_TRUE(test::wait_until(
      [&] {
        // The bytes of `d` may be visible in `written` a moment before they are subtracted from
        // the queue's count, so the message can first report 1 waiting. Repeating the call is
        // harmless because a refused write queues nothing.
        return s.sessions.write(1, std::string(101, 'e')).error ==
               "write: input queue full (limit 100 bytes, 0 waiting): nothing of these 101 bytes was sent";
      },
      "s.sessions.write(1, std::string(101, 'e')).error == \"write: input queue full (limit 100 bytes, 0 "
      "waiting): nothing of these 101 bytes was sent\""));
  EXPECT_EQ(s.written(), accepted + "d");
}

// Both sessions share the script and its stall, but each console has its own closed flag, so
// killing the first must free only the first writer.
TEST(PtySessions, KillEndsASessionWhoseWriterIsBlockedAndReleasesTheWriter) {
  Scripted s;
  s.stall(true);
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 2);
  EXPECT_EQ(s.sessions.live_writers(), 2u);
  EXPECT_TRUE(s.sessions.write(1, "never read").ok);
  ASSERT_TRUE(test::wait_until(
      [&] {
        std::lock_guard lock(s.script->mutex);
        return s.script->writes_blocked == 1;
      },
      "s.script->writes_blocked == 1"));
  EXPECT_TRUE(s.sessions.write(1, "queued behind it").ok);  // answers while the writer is held

  // Dropping the console sets its closed flag, the blocked write returns an error, and the writer
  // thread can finish. Without that release the thread would stay in the call for as long as the
  // program refused to read.
  EXPECT_TRUE(s.sessions.kill(1).ok);
  EXPECT_TRUE(exited(s.host, 1));
  EXPECT_TRUE(test::wait_until([&] { return s.sessions.live_writers() == 1; },
                               "s.sessions.live_writers() == 1"));  // session 2's stays
  EXPECT_EQ(s.sessions.write(1, "x").error, "no pty session 1");
  // Neither the bytes held in the blocked write nor those queued behind it reach the program after
  // the kill.
  EXPECT_EQ(s.written(), "");
  // The argument bounds the wait for the threads, and the result tells whether all of them ended
  // in time. That is why the count of writers can be compared with zero right afterwards, without
  // polling.
  EXPECT_TRUE(s.sessions.kill_all(30s));
  EXPECT_EQ(s.sessions.live_writers(), 0u);
}

// A write is answered before its bytes are delivered, so a later failure cannot be reported to the
// call that caused it. It is kept and given to a following write.
TEST(PtySessions, AFailedWriteIsTheAnswerOfTheNextWrite) {
  Scripted s;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  s.script->failures = {"write"};
  EXPECT_TRUE(s.sessions.write(1, "lost").ok);
  // Until the writer thread has recorded the failure, further writes may still be accepted, so the
  // test repeats a small one until the error appears.
  EXPECT_TRUE(
      test::wait_until([&] { return s.sessions.write(1, "x").error == "write: The pipe has been ended."; },
                       "s.sessions.write(1, \"x\").error == \"write: The pipe has been ended.\""));
  EXPECT_EQ(s.written(), "");
}

// The limit counts live sessions, not those ever started. A kill frees its place at once, with no
// wait before the next spawn. That spawn gets id 4: the refused attempt used up no number, and the
// freed id 2 is not given out again.
TEST(PtySessions, TheNumberOfSessionsIsBounded) {
  Scripted s({}, {.max_sessions = 3});
  for (int id = 1; id <= 3; ++id) ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, id);
  EXPECT_EQ(s.sessions.spawn("x", 80, 24).error, "too many terminal sessions (limit 3)");
  EXPECT_EQ(s.sessions.live_readers(), 3u);
  EXPECT_TRUE(s.sessions.kill(2).ok);
  EXPECT_EQ(s.sessions.spawn("x", 80, 24).value, 4);
}

TEST(PtySessions, SessionsOfAClientThatIsGoneEndAfterTheGraceUnlessAnotherTouchedThem) {
  Scripted s({}, {.orphan_grace = std::chrono::milliseconds(100)});
  // `client` is the one the host reports as making the current call, and the table uses it to tell
  // whose session it is. Changing it between calls plays several pages in turn.
  s.host.client = 7;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 2);
  s.host.client = 8;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 3);
  s.host.client = 9;
  // Session 2 was started by client 7, but this write makes client 9 the last to touch it. It
  // therefore has to survive the departure of 7, just as session 3 does, which 7 never used.
  EXPECT_TRUE(s.sessions.write(2, "taken over by a reloaded page").ok);

  s.sessions.client_gone(7);
  ASSERT_TRUE(exited(s.host, 1));
  // By the time session 1 has ended, the grace period for client 7 has run out, so sessions 2 and
  // 3 would have been ended by now if they still counted as its own.
  for (std::uint32_t id : {2u, 3u}) {
    EXPECT_FALSE(output_of(s.host, id).exited) << id;
    EXPECT_TRUE(s.sessions.write(id, "still here").ok) << id;
  }
  EXPECT_EQ(s.sessions.write(1, "x").error, "no pty session 1");
}

// Without special care a paused reader would wait for acknowledgements that nobody is left to
// send, and the terminal would stay silent after a reconnect.
TEST(PtySessions, OutputNoClientListenedToDoesNotWedgeTheTerminal) {
  Scripted s({.high = 10'000, .low = 3'000});
  s.host.client = 7;
  ASSERT_EQ(s.sessions.spawn("x", 80, 24).value, 1);
  s.run_endless();
  auto emitted = [&] { return output_of(s.host, 1).bytes.size(); };
  ASSERT_TRUE(test::wait_until([&] { return emitted() >= 11'000; }, "emitted() >= 11'000"));
  // The link drops with 11000 bytes unacknowledged: they never will be.
  s.sessions.client_gone(7);
  // Flow control alone would hold the output at 11000 bytes, so reaching 50000 shows that the
  // reader no longer waits for acknowledgements once its client has gone.
  ASSERT_TRUE(test::wait_until([&] { return emitted() >= 50'000; }, "emitted() >= 50'000"));
  // The reconnected page acknowledges what it receives from now on, and flow control holds again.
  s.host.client = 8;
  // An ack of zero bytes acknowledges nothing; its purpose here is to let client 8 touch the
  // session.
  EXPECT_TRUE(s.sessions.ack(1, 0).ok);
  EXPECT_TRUE(s.sessions.kill(1).ok);
  EXPECT_TRUE(exited(s.host, 1));
}

// --- real pseudo terminals through the command table -----------------------------------------

// The machine's pty, with the environment a test chooses.
class PtyWithEnvironment final : public PtyApi {
 public:
  // The function is run on a fresh copy each time the environment is asked for, so an edit never
  // builds up on an earlier one. Everything else is passed to the system's pty unchanged.
  explicit PtyWithEnvironment(std::function<void(Environment&)> edit) : edit_(std::move(edit)) {}
  Made<PseudoConsole> open(std::uint16_t cols, std::uint16_t rows) override {
    return real_->open(cols, rows);
  }
  Environment environment() override {
    Environment env = real_->environment();
    edit_(env);
    return env;
  }
  bool is_program(const std::string& p) override { return real_->is_program(p); }
  PathRules rules() override { return real_->rules(); }

 private:
  std::unique_ptr<PtyApi> real_ = make_system_pty();
  std::function<void(Environment&)> edit_;
};

// Runs one command through the command table and puts the result in the form the UI sees, either
// `ok` or `err`. The comparisons below can then check a whole answer at once, including that an
// unexpected key is absent.
Json call(Shell& shell, const std::string& cmd, const Json& args) {
  const Result r = dispatch(shell, cmd, args);
  return r.ok ? Json{{"ok", r.value}} : Json{{"err", r.error}};
}

TEST(PtyReal, ShellRoundTripIdsAndErrors) {
  test::SimWorld w;
  EXPECT_EQ(call(w.shell, "pty_spawn", {{"cmd", "sh"}, {"cols", 80}, {"rows", 24}}), (Json{{"ok", 1}}));
  // The program is missing only at the point of execve in the child, yet the caller gets the error
  // as the answer to the spawn. The failed attempt takes no id, so the next session is number 2.
  EXPECT_EQ(call(w.shell, "pty_spawn", {{"cmd", "/nonexistent/prog"}, {"cols", 80}, {"rows", 24}}),
            (Json{{"err", "spawn: execve /nonexistent/prog: No such file or directory"}}));
  EXPECT_EQ(call(w.shell, "pty_spawn", {{"cmd", "sh"}, {"cols", 80}, {"rows", 24}}), (Json{{"ok", 2}}));

  EXPECT_EQ(call(w.shell, "pty_write", {{"id", 1}, {"data", "echo out-$((6*7))\n"}}),
            (Json{{"ok", nullptr}}));
  EXPECT_TRUE(output_contains(w.host, 1, "out-42"));
  EXPECT_EQ(call(w.shell, "pty_resize", {{"id", 2}, {"cols", 100}, {"rows", 30}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(call(w.shell, "pty_write", {{"id", 2}, {"data", "stty size\n"}}), (Json{{"ok", nullptr}}));
  // stty prints rows before columns, so 100 columns by 30 rows reads `30 100`. Swapped arguments
  // would show up here.
  EXPECT_TRUE(output_contains(w.host, 2, "30 100"));

  const std::pair<std::string, Json> unknown[] = {
      {"pty_write", {{"id", 9}, {"data", "x"}}},
      {"pty_resize", {{"id", 9}, {"cols", 1}, {"rows", 1}}},
  };
  for (const auto& [cmd, args] : unknown)
    EXPECT_EQ(call(w.shell, cmd, args), (Json{{"err", "no pty session 9"}}));
  // Unlike write and resize, a kill of an unknown session is no error.
  EXPECT_EQ(call(w.shell, "pty_kill", {{"id", 9}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(
      call(w.shell, "pty_ack", {{"id", 1}, {"bytes", -1}}),
      (Json{{"err",
             "invalid args `bytes` for command `pty_ack`: invalid value: integer `-1`, expected usize"}}));
  // 65536 is one more than a 16-bit number can hold. It has to be refused with the name of the
  // argument, because cutting it to 16 bits would ask for a terminal of zero columns.
  EXPECT_EQ(
      call(w.shell, "pty_spawn", {{"cmd", "sh"}, {"cols", 65536}, {"rows", 24}}),
      (Json{{"err",
             "invalid args `cols` for command `pty_spawn`: invalid value: integer `65536`, expected u16"}}));

  EXPECT_EQ(call(w.shell, "pty_kill", {{"id", 1}}), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(exited(w.host, 1));
  EXPECT_EQ(call(w.shell, "pty_write", {{"id", 1}, {"data", "x"}}), (Json{{"err", "no pty session 1"}}));
  // Ending session 1 must leave its neighbour running.
  EXPECT_FALSE(output_of(w.host, 2).exited);
  for (const auto& chunks : {output_of(w.host, 1).chunks, output_of(w.host, 2).chunks})
    for (std::size_t n : chunks) EXPECT_LE(n, pty::chunk_size);
}

TEST(PtyReal, AProgramThatEndsEndsTheStreamAndThenItsSession) {
  test::SimWorld w;
  ASSERT_EQ(w.shell.ptys.spawn("sh", 80, 24).value, 1);
  // The exit status plays no part: a program that ends with 3 ends the session as any other does,
  // and the pty-exit event carries only the id.
  ASSERT_TRUE(w.shell.ptys.write(1, "exit 3\n").ok);
  EXPECT_TRUE(exited(w.host, 1));
  EXPECT_TRUE(test::wait_until([&] { return w.shell.ptys.resize(1, 90, 20).error == "no pty session 1"; },
                               "w.shell.ptys.resize(1, 90, 20).error == \"no pty session 1\""));
  EXPECT_EQ(w.shell.ptys.write(1, "x").error, "no pty session 1");
  EXPECT_TRUE(w.shell.ptys.kill(1).ok);
}

TEST(PtyReal, BytesArriveUnchangedAcrossManyChunks) {
  test::SimWorld w;
  ASSERT_EQ(w.shell.ptys.spawn("sh", 80, 24).value, 1);
  // Raw mode: the bytes printed are the bytes read. 3000 three-byte characters = 9000 bytes,
  // more than one chunk, so some chunk boundaries fall inside characters.
  ASSERT_TRUE(w.shell.ptys
                  .write(1,
                         "stty raw -echo; i=0; while [ $i -lt 3000 ]; do printf '\\342\\202\\254'; "
                         "i=$((i+1)); done; printf E''ND\n")
                  .ok);
  // The command spells the marker as E''ND. The shell joins the two pieces, but the terminal's
  // echo of the typed line keeps the quotes, so END can only come from printf after the loop.
  ASSERT_TRUE(output_contains(w.host, 1, "END"));
  const std::string all = output_of(w.host, 1).bytes;
  std::string euros;
  for (int i = 0; i < 3000; ++i) euros += "\xe2\x82\xac";
  // Searching for the 9000 bytes and the marker as one string proves that they are contiguous: a
  // lost, doubled or altered byte anywhere in the run breaks the match.
  EXPECT_NE(all.find(euros + "END"), std::string::npos);
}

TEST(PtyReal, StartsInUserProfileOrInTheCurrentDirectory) {
  test::TempDir home;
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::optional<std::string> profile;
    std::string cwd;
  };
  // A missing variable and one that is not valid UTF-8 both lead to the directory the test itself
  // runs in.
  const Case cases[] = {{home.path.string(), home.path.string()}, {std::nullopt, here}, {"\xff", here}};
  for (const Case& c : cases) {
    test::FakeHost host;
    sim::SimRegistry registry;
    pty::Sessions sessions(host, std::make_unique<PtyWithEnvironment>([&](Environment& env) {
                             // The inherited variable is removed first, so the one added for the
                             // case is the only one, and the case without a profile really has
                             // none.
                             std::erase_if(env, [](const EnvVar& v) { return v.name == "USERPROFILE"; });
                             if (c.profile) env.push_back({"USERPROFILE", *c.profile});
                           }),
                           registry);
    ASSERT_EQ(sessions.spawn("sh", 200, 24).value, 1);
    ASSERT_TRUE(sessions.write(1, "echo \"cwd=$(pwd -P)=\"\n").ok);
    // Both sides resolve symbolic links, `pwd -P` in the shell and canonical here, so a temporary
    // directory behind a link still matches. The closing `=` keeps a longer path with the same
    // beginning from passing.
    EXPECT_TRUE(output_contains(host, 1, "cwd=" + std::filesystem::canonical(c.cwd).string() + "="))
        << output_of(host, 1).bytes;
  }
}

// A signal the shell ignores or catches, or blocks on its threads, is at its default in the
// program and its children.
TEST(PtyReal, TheProgramStartsWithEverySignalAtItsDefaultAndNoneBlocked) {
  // POSIX lets ignored signals and the blocked mask survive execve, while a caught signal falls
  // back to its default. The ignored SIGPIPE and blocked SIGUSR2 set up here would therefore reach
  // the shell unless the launch resets them.
  struct sigaction ignore {
  }, catcher{}, old_pipe{}, old_usr1{};
  ignore.sa_handler = SIG_IGN;
  catcher.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR1, &catcher, &old_usr1), 0);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
  test::FakeHost host;
  sim::SimRegistry registry;
  pty::Sessions sessions(host, make_system_pty(), registry);
  // The result is stored and not asserted on the spot, because a failing ASSERT returns from the
  // test at once and would leave the whole test process with the changed signal mask and handlers.
  const bool spawned = sessions.spawn("sh", 200, 24).value == 1;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_TRUE(spawned);
  // /proc/self is the grep process, a child of the shell, so the masks show what programs started
  // in the terminal inherit and not merely the state of the shell.
  ASSERT_TRUE(sessions.write(1, "grep -E '^Sig(Ign|Cgt|Blk)' /proc/self/status; echo sig-$((6*7))\n").ok);
  ASSERT_TRUE(output_contains(host, 1, "sig-42"));
  const std::string out = output_of(host, 1).bytes;
  // Each line reads like `SigIgn:`, a tab and sixteen hex digits; the 2 skips the colon and the
  // tab. If the line is missing, all bits are returned as set, so the checks fail instead of
  // passing on absent data.
  const auto mask = [&](const std::string& name) {
    const auto at = out.find(name + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + name.size() + 2, 16), nullptr, 16);
  };
  // The kernel stores signal n in bit n - 1: SIGPIPE is 13 on Linux, so its bit is 0x1000.
  const auto bit = [](int sig) { return 1ull << (sig - 1); };
  EXPECT_EQ(mask("SigIgn") & bit(SIGPIPE), 0u) << out;
  EXPECT_EQ(mask("SigCgt") & bit(SIGUSR1), 0u) << out;
  EXPECT_EQ(mask("SigBlk"), 0u) << out;
}

// The thread that reads a console's output stops preempting the program that writes it, and a
// program started from it would not inherit that; no other thread changes.
TEST(PtyReal, OnlyTheReadingThreadTakesTheBatchPolicy) {
  const sched_param normal{};
  // Puts this thread in a known state first, so that the last check on it means something even
  // when the test run was started under another policy.
  ASSERT_EQ(::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal), 0);
  const std::unique_ptr<PtyApi> pty = make_system_pty();
  Made<PseudoConsole> console = pty->open(80, 24);
  ASSERT_TRUE(console);
  ASSERT_TRUE(
      (*console)->spawn({"/bin/sh", std::filesystem::current_path().string(), pty->environment(), {}}).ok());
  Made<PtyReader> reader = (*console)->clone_reader();
  Made<PtyWriter> writer = (*console)->take_writer();
  ASSERT_TRUE(reader);
  ASSERT_TRUE(writer);
  // The terminal echoes this byte by itself, so the read below has something to return even if the
  // shell prints no prompt.
  ASSERT_TRUE((*writer)->write("x").ok());  // echoed, whatever the shell's prompt
  int reading = -1;
  // The scheduling policy belongs to a thread, so the read runs on one of its own and asks for its
  // policy afterwards. Joining before `reading` is examined makes a lock unnecessary; it stays -1
  // if the read brought no byte.
  std::thread([&] {
    char byte = 0;
    if ((*reader)->read(&byte, 1) == 1) reading = ::sched_getscheduler(0);
  }).join();
  // Linux reports the reset flag combined with the policy. With it set, a process forked from this
  // thread starts under the normal policy again.
  EXPECT_EQ(reading, SCHED_BATCH | SCHED_RESET_ON_FORK);
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
  (*console)->kill();
}

TEST(PtyReal, DashboardShellNameStartsTheUsersShell) {
  test::FakeHost host;
  sim::SimRegistry registry;
  // SHELL and TERM are taken out of the inherited environment. /bin/sh can then only come from the
  // value added here, and the xterm-256color expected below only from the launch itself.
  pty::Sessions sessions(host, std::make_unique<PtyWithEnvironment>([](Environment& env) {
                           std::erase_if(
                               env, [](const EnvVar& v) { return v.name == "SHELL" || v.name == "TERM"; });
                           env.push_back({"SHELL", "/bin/sh"});
                         }),
                         registry);
  ASSERT_EQ(sessions.spawn("powershell.exe", 80, 24).value, 1);
  ASSERT_TRUE(sessions.write(1, "echo \"shell=$0 term=$TERM\"\n").ok);
  EXPECT_TRUE(output_contains(host, 1, "shell=/bin/sh term=xterm-256color")) << output_of(host, 1).bytes;
}

TEST(PtyReal, KilledSessionEndsEvenWhenABackgroundProgramHoldsTheTerminal) {
  test::SimWorld w;
  ASSERT_EQ(w.shell.ptys.spawn("sh", 80, 24).value, 1);
  ASSERT_TRUE(w.shell.ptys.write(1, "sleep 1000 & echo bg=$!=$((40+2))\n").ok);
  // Waiting for `=42` and the line end guarantees that the process number before it has arrived
  // completely. The typed command echoes `$((40+2))`, so it cannot match, and the terminal turns
  // the newline into a carriage return and a newline.
  ASSERT_TRUE(output_contains(w.host, 1, "=42\r\n"));
  const std::string out = output_of(w.host, 1).bytes;
  // The echo of the command contains `bg=` as well, so the last occurrence is the printed one.
  // stoi then stops at the `=` that follows the number.
  const auto at = out.rfind("bg=");
  const pid_t background = std::stoi(out.substr(at + 3));
  // Guards the kill at the end of the test: zero or a negative number would address whole process
  // groups there instead of one process.
  ASSERT_GT(background, 0);
  EXPECT_TRUE(w.shell.ptys.kill(1).ok);
  EXPECT_TRUE(exited(w.host, 1));
  EXPECT_TRUE(
      test::wait_until([&] { return w.shell.ptys.live_readers() == 0; }, "w.shell.ptys.live_readers() == 0"));
  ::kill(background, SIGKILL);
}

// A terminal's end reaches its whole session, as closing a terminal emulator does: background
// jobs of every kind end, whether the terminal is killed or its shell exits (which is its end
// even while a job still holds the terminal).
TEST(PtyReal, TheEndOfATerminalEndsItsBackgroundJobs) {
  struct Case {
    const char* shell;
    const char* job;
  };
  // The last two jobs ignore the hangup signal, one through nohup and one through trap, so a
  // hangup alone would not end them. The two shells are both run because they may differ in how
  // they place jobs in process groups.
  const Case cases[] = {
      {"sh", "sleep 1000 &"},
      {"bash", "sleep 1000 &"},
      {"bash", "nohup sleep 1000 >/dev/null 2>&1 &"},
      {"sh", "(trap '' HUP; sleep 1000) &"},
  };
  for (const bool by_exit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.shell) + ": " + c.job + (by_exit ? ", then exit" : ", then pty_kill"));
      test::SimWorld w;
      const Json id = w.shell.ptys.spawn(c.shell, 80, 24).value;
      ASSERT_TRUE(id.is_number());
      const std::uint32_t n = id.get<std::uint32_t>();
      // Each job ends in `&`, which also separates it from the echo, so `$!` is the number of the
      // job just started.
      ASSERT_TRUE(w.shell.ptys.write(n, std::string(c.job) + " echo bg=$!=$((40+2))\n").ok);
      ASSERT_TRUE(output_contains(w.host, n, "=42\r\n"));
      const std::string out = output_of(w.host, n).bytes;
      const pid_t job = std::stoi(out.substr(out.rfind("bg=") + 3));
      ASSERT_GT(job, 0);
      // Makes sure that the job was running before the terminal ends; otherwise its absence later
      // would prove nothing.
      ASSERT_TRUE(test::process_alive(job));
      if (by_exit)
        ASSERT_TRUE(w.shell.ptys.write(n, "exit\n").ok);
      else
        ASSERT_TRUE(w.shell.ptys.kill(n).ok);
      EXPECT_TRUE(test::wait_until([&] { return output_of(w.host, n).exited; }, "pty-exit"));
      // Waited for apart from pty-exit, because the end of the output stream does not show that a
      // job which sends its output elsewhere has ended.
      EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(job); }, "the background job to end"))
          << "the job " << job << " lives on";
      ::kill(job, SIGKILL);
    }
  }
}

TEST(PtyReal, WritesToAProgramThatNeverReadsAnswerUntilTheQueueIsFullAndKillEndsIt) {
  test::SimWorld w;
  ASSERT_EQ(w.shell.ptys.spawn("sh", 80, 24).value, 1);
  // Raw mode: the terminal holds what it is given instead of dropping an endless line.
  ASSERT_TRUE(w.shell.ptys.write(1, "stty raw -echo; printf 'sleep''ing'; exec sleep 1000\n").ok);
  ASSERT_TRUE(output_contains(w.host, 1, "sleeping"));
  const std::string piece(64 << 10, 'x');
  std::size_t accepted = 0;
  // A default Result counts as ok, which lets the loop make its first write.
  Result answer;
  for (int i = 0; i < 1024 && answer.ok; ++i) {  // 64 MiB at most: far beyond any pty's buffer
    answer = w.shell.ptys.write(1, piece);
    if (answer.ok) accepted += piece.size();
  }
  EXPECT_TRUE(answer.error.starts_with("write: input queue full (limit 1048576 bytes, ")) << answer.error;
  EXPECT_TRUE(answer.error.ends_with("): nothing of these 65536 bytes was sent")) << answer.error;
  // A piece is refused only when the bytes waiting plus 65536 exceed 1048576, so more than 983040
  // were waiting by then. What the terminal itself took before it filled up comes on top, so only
  // a lower bound can be given.
  EXPECT_GT(accepted, (1u << 20) - piece.size());
  // The writer is stuck in the terminal but still counted, and it stays so until the kill below
  // releases it.
  EXPECT_EQ(w.shell.ptys.live_writers(), 1u);

  // The rest of the shell carries on meanwhile.
  EXPECT_TRUE(w.shell.ptys.resize(1, 100, 30).ok);
  ASSERT_EQ(w.shell.ptys.spawn("sh", 80, 24).value, 2);
  ASSERT_TRUE(w.shell.ptys.write(2, "echo other-$((6*7))\n").ok);
  EXPECT_TRUE(output_contains(w.host, 2, "other-42"));

  EXPECT_TRUE(w.shell.ptys.kill(1).ok);
  EXPECT_TRUE(exited(w.host, 1));
  EXPECT_EQ(w.shell.ptys.write(1, "x").error, "no pty session 1");
  EXPECT_TRUE(test::wait_until([&] { return w.shell.ptys.live_writers() == 1; },
                               "w.shell.ptys.live_writers() == 1"));  // 1's is released
  EXPECT_TRUE(w.shell.ptys.kill_all(30s));
}

TEST(PtyReal, AMegabytePasteInManyWritesArrivesWholeAndInOrder) {
  test::FakeHost host;
  sim::SimRegistry registry;
  // The high-water mark lies far above the megabyte that comes back, since this test never
  // acknowledges anything and would otherwise stop halfway.
  pty::Sessions sessions(host, make_system_pty(), registry, {.high = 64 << 20, .low = 32 << 20});
  ASSERT_EQ(sessions.spawn("sh", 80, 24).value, 1);
  // Raw mode: cat prints exactly the bytes it reads.
  ASSERT_TRUE(sessions.write(1, "stty raw -echo; printf 'rea''dy:'; exec cat\n").ok);
  ASSERT_TRUE(output_contains(host, 1, "ready:"));
  // Every line carries its own number, so a piece that is lost, repeated or out of place changes
  // the text.
  std::string paste;
  for (int line = 0; paste.size() < (1u << 20); ++line)
    paste += "line " + std::to_string(line) + " of the paste\n";
  std::size_t refusals = 0;
  // The loop has no step of its own: the position moves only after a piece has been accepted, so a
  // refused piece is never skipped.
  for (std::size_t at = 0; at < paste.size();) {
    const std::string piece = paste.substr(at, 50'000);
    Result r;
    // A full queue refuses the piece whole, and it is sent again once cat catches up.
    ASSERT_TRUE(test::wait_until(
        [&] {
          r = sessions.write(1, piece);
          refusals += !r.ok;
          // Polling goes on only while the queue is full. Any other error ends the wait too, and
          // the assertion after it then reports that error instead of a timeout.
          return r.ok || !r.error.starts_with("write: input queue full");
        },
        "the input queue to take the piece at " + std::to_string(at)));
    ASSERT_TRUE(r.ok) << r.error;
    at += piece.size();
  }
  // Cuts away the prompt and the echoed command. The command spells the marker as 'rea''dy:', so
  // the first `ready:` is the printed one, and 6 is its length. It must be called only after the
  // marker has been seen, as it is here.
  auto after_ready = [&] {
    const std::string out = output_of(host, 1).bytes;
    return out.substr(out.find("ready:") + 6);
  };
  ASSERT_TRUE(test::wait_until([&] { return after_ready().size() >= paste.size(); },
                               "after_ready().size() >= paste.size()"))
      << after_ready().size() << " of " << paste.size() << " bytes, " << refusals << " refusals";
  // Compared inside EXPECT_TRUE so that a failure prints this short message and not two texts of a
  // megabyte each.
  EXPECT_TRUE(after_ready() == paste) << "the echo differs from the paste";
  EXPECT_TRUE(sessions.kill(1).ok);
}

TEST(PtyReal, ShutDownKillsEverySessionAndItsReader) {
  test::SimWorld w;
  for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(w.shell.ptys.spawn("sh", 80, 24).value, id);
  // Nothing is polled after this call: the readers must be gone and every pty-exit sent by the
  // time it returns.
  shut_down(w.shell);
  EXPECT_EQ(w.shell.ptys.live_readers(), 0u);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    EXPECT_TRUE(output_of(w.host, id).exited);
    EXPECT_EQ(w.shell.ptys.write(id, "x").error, "no pty session " + std::to_string(id));
  }
}

TEST(PtyReal, YesPausesWithoutAcksAndCtrlCStillEndsIt) {
  test::FakeHost host;
  sim::SimRegistry registry;
  // Small marks make the pause come early: 64 KiB to stop and 16 KiB to resume.
  pty::Sessions sessions(host, make_system_pty(), registry, {.high = 64 << 10, .low = 16 << 10});
  ASSERT_EQ(sessions.spawn("sh", 80, 24).value, 1);
  ASSERT_EQ(sessions.spawn("sh", 80, 24).value, 2);
  ASSERT_TRUE(sessions.write(1, "yes\n").ok);
  auto bytes = [&](std::uint32_t id) { return output_of(host, id).bytes.size(); };
  ASSERT_TRUE(test::wait_until([&] { return bytes(1) >= (64u << 10); }, "bytes(1) >= (64u << 10)"));
  // Round trips through another terminal: real work, during which yes would print megabytes.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(sessions.write(2, "echo tick-" + std::to_string(i) + "-$((1+1))\n").ok);
    ASSERT_TRUE(output_contains(host, 2, "tick-" + std::to_string(i) + "-2"));
  }
  // The pause takes effect after the read that crosses the mark, so the output can exceed 64 KiB
  // by at most one chunk.
  EXPECT_LE(bytes(1), (64u << 10) + pty::chunk_size);
  ASSERT_TRUE(sessions.write(1, "\x03").ok);  // the write does not wait for the paused reader
  ASSERT_TRUE(sessions.write(1, "echo done-$((6*7))\n").ok);
  // Acknowledge everything as it comes, as the terminal view does, until the prompt is back.
  std::size_t acked = 0;
  ASSERT_TRUE(test::wait_until(
      [&] {
        // Only the bytes new since the last poll are acknowledged. Without these acks the reader
        // would stay paused with the rest of the output behind it, and done-42 would never arrive.
        const std::string out = output_of(host, 1).bytes;
        sessions.ack(1, out.size() - acked);
        acked = out.size();
        return out.find("done-42") != std::string::npos;
      },
      "out.find(\"done-42\") != std::string::npos"));
  const std::string out = output_of(host, 1).bytes;
  // The terminal echoes the interrupt as ^C, which marks where the unbroken output of yes has to
  // stop being checked.
  const std::string before_ctrl_c = out.substr(0, out.find("^C") == std::string::npos ? 0 : out.find("^C"));
  // The echo of the typed `yes` cannot match, as its y is followed by an e. Each line is three
  // bytes long because the terminal puts a carriage return before the newline, hence the steps of
  // three below.
  const auto first_y = out.find("y\r\n");
  ASSERT_NE(first_y, std::string::npos);
  // Nothing lost or reordered: an unbroken run of lines until the interrupt.
  for (std::size_t i = first_y; i + 3 <= before_ctrl_c.size(); i += 3)
    ASSERT_EQ(before_ctrl_c.substr(i, 3), "y\r\n") << i;
}

TEST(PtyReal, SpawnPassesTheArgsAfterTheProgramAndNoneWhenAbsentOrNull) {
  test::SimWorld w;
  // After `sh -c script` the next argument becomes $0, so `zero` is not counted and $# is 2. `one
  // two` stays a single argument, which shows that the list is not joined and split again. The
  // final `exec sh` keeps the session open.
  EXPECT_EQ(call(w.shell, "pty_spawn",
                 {{"cmd", "/bin/sh"},
                  {"cols", 80},
                  {"rows", 24},
                  {"args", {"-c", "echo \"args:$# $1 $2\"; exec sh", "zero", "one two", "3"}}}),
            (Json{{"ok", 1}}));
  EXPECT_TRUE(output_contains(w.host, 1, "args:2 one two 3"));
  // A null list has the same meaning as a missing one, so the shell starts with no arguments and
  // reports none:0 below.
  EXPECT_EQ(call(w.shell, "pty_spawn", {{"cmd", "/bin/sh"}, {"cols", 80}, {"rows", 24}, {"args", nullptr}}),
            (Json{{"ok", 2}}));
  ASSERT_TRUE(w.shell.ptys.write(2, "echo \"none:$#\"\n").ok);
  EXPECT_TRUE(output_contains(w.host, 2, "none:0"));
  // One element of the wrong type refuses the whole command. The number is not converted to text,
  // and no terminal is started without it.
  EXPECT_EQ(
      call(w.shell, "pty_spawn", {{"cmd", "sh"}, {"cols", 80}, {"rows", 24}, {"args", {"-c", 1}}}),
      (Json{{"err",
             "invalid args `args` for command `pty_spawn`: invalid type: integer `1`, expected a string"}}));
  // A single string is not accepted as a list of one element.
  EXPECT_EQ(call(w.shell, "pty_spawn", {{"cmd", "sh"}, {"cols", 80}, {"rows", 24}, {"args", "-c"}}),
            (Json{{"err",
                   "invalid args `args` for command `pty_spawn`: invalid type: string \"-c\", expected a "
                   "sequence of strings"}}));
}

// For ASCII text the UTF-16 code unit is the character followed by a zero byte, so this works only
// for characters below 128.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(Profiles, WslListsItsDistributionsInUtf16WithBlankLinesAndRepeatsLeftOut) {
  EXPECT_EQ(pty::wsl_distributions(utf16le("Ubuntu-22.04\r\n\r\nDebian\r\nDebian\r\n")),
            (std::vector<std::string>{"Ubuntu-22.04", "Debian"}));
  // A name beyond ASCII: U+00E9 and a pair for U+1F680.
  const std::string odd = std::string("c\0a\0f\0\xe9\0\r\0\n\0=\xd8\x80\xde", 16);
  // The input is sixteen bytes, with the length given because of the zeros inside. The pair is
  // d83d de80: 3d shifted left by ten bits plus 280 plus 10000, all hexadecimal, gives 1f680. The
  // last name has no line end after it and still counts.
  EXPECT_EQ(pty::wsl_distributions(odd), (std::vector<std::string>{"caf\xc3\xa9", "\xf0\x9f\x9a\x80"}));
  EXPECT_TRUE(pty::wsl_distributions("").empty());
}

TEST(Profiles, WhatANewTabOffersOnEachSystem) {
  using P = pty::Profile;
  // The folders that the expected profiles are built from, so the result depends on this table and
  // not on the machine that runs the test.
  const Environment windows_env{{"PATH", "C:\\Windows\\System32"},
                                {"ProgramFiles", "C:\\Program Files"},
                                {"SystemRoot", "C:\\Windows"},
                                {"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"}};
  struct Case {
    const char* name;
    Environment env;
    PathRules rules;
    std::set<std::string> programs;
    // What the run of wsl.exe prints; nullopt means that the run failed.
    std::optional<std::string> wsl_output;
    std::vector<P> expected;
  };
  // On Windows the two built-in shells are offered without being looked for, while the others
  // appear only if their program exists. Each distribution gets its own entry that starts wsl.exe
  // with `-d` and its name, and a wsl.exe that cannot list adds none. On Linux the user's shell
  // comes first and sh last, without naming sh twice.
  const std::vector<Case> cases = {
      {"bare windows",
       windows_env,
       PathRules::windows,
       {},
       std::nullopt,
       {{"Windows PowerShell", "powershell.exe", {}}, {"Command Prompt", "cmd.exe", {}}}},
      {"pwsh, wsl and git bash",
       windows_env,
       PathRules::windows,
       {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", "C:\\Windows\\System32\\wsl.exe",
        "C:\\Users\\me\\AppData\\Local\\Programs\\Git\\bin\\bash.exe"},
       utf16le("Ubuntu\r\nkali-linux\r\n"),
       {{"Windows PowerShell", "powershell.exe", {}},
        {"PowerShell", "C:\\Program Files\\PowerShell\\7\\pwsh.exe", {}},
        {"Command Prompt", "cmd.exe", {}},
        {"Ubuntu", "C:\\Windows\\System32\\wsl.exe", {"-d", "Ubuntu"}},
        {"kali-linux", "C:\\Windows\\System32\\wsl.exe", {"-d", "kali-linux"}},
        {"Git Bash", "C:\\Users\\me\\AppData\\Local\\Programs\\Git\\bin\\bash.exe", {"--login", "-i"}}}},
      {"wsl that cannot list",
       windows_env,
       PathRules::windows,
       {"C:\\Windows\\System32\\wsl.exe"},
       std::nullopt,
       {{"Windows PowerShell", "powershell.exe", {}}, {"Command Prompt", "cmd.exe", {}}}},
      {"linux with bash",
       {{"SHELL", "/bin/bash"}},
       PathRules::posix,
       {"/bin/bash"},
       std::nullopt,
       {{"bash", "/bin/bash", {}}, {"sh", "/bin/sh", {}}}},
      {"linux whose shell is sh",
       {{"SHELL", "/bin/sh"}},
       PathRules::posix,
       {"/bin/sh"},
       std::nullopt,
       {{"sh", "/bin/sh", {}}}},
      {"linux without SHELL", {}, PathRules::posix, {}, std::nullopt, {{"sh", "/bin/sh", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records every program the listing runs, so that the test can also check what was not
    // started.
    std::vector<std::vector<std::string>> captured;
    const auto capture = [&](const std::string& exe, const std::vector<std::string>& args) {
      std::vector<std::string> call{exe};
      call.insert(call.end(), args.begin(), args.end());
      captured.push_back(call);
      return c.wsl_output;
    };
    const auto is_program = [&](const std::string& p) { return c.programs.contains(p); };
    EXPECT_EQ(pty::list_profiles(c.env, c.rules, is_program, capture), c.expected);
    // wsl.exe must be run exactly once, and only where it exists. In all the other cases, those on
    // Linux included, listing the profiles starts no program at all.
    if (c.programs.contains("C:\\Windows\\System32\\wsl.exe"))
      EXPECT_EQ(captured,
                (std::vector<std::vector<std::string>>{{"C:\\Windows\\System32\\wsl.exe", "-l", "-q"}}));
    else
      EXPECT_TRUE(captured.empty());
  }
}

TEST(PtyReal, ProfilesCommandAnswersRecordsOfNameCmdAndArgs) {
  test::SimWorld w;
  const Json answer = call(w.shell, "pty_profiles", Json::object());
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  ASSERT_FALSE(answer["ok"].empty());
  // Only the last entry is compared, since what comes before it depends on the machine's SHELL. A
  // profile without arguments has an empty list, not null, so the UI can pass it straight back to
  // pty_spawn.
  EXPECT_EQ(answer["ok"].back(), (Json{{"name", "sh"}, {"cmd", "/bin/sh"}, {"args", Json::array()}}));
}

TEST(OpenUrl, OnlyWebAndMailLinksReachTheOpener) {
  test::SimWorld w;
  // The third address shows that the scheme is matched without regard to case.
  const std::vector<std::string> opened = {"https://example.org/a?b=1#c", "http://localhost:8080/",
                                           "HTTPS://EXAMPLE.ORG", "mailto:someone@example.org"};
  for (const std::string& url : opened)
    EXPECT_EQ(call(w.shell, "open_url", {{"url", url}}), (Json{{"ok", nullptr}})) << url;
  // Two kinds of refusal are told apart by their message. The first covers other schemes and known
  // schemes with nothing usable after them: no slashes, no host or no address. The second covers
  // text that is no link at all: with a space or a line break in it, empty, or too long at 2108
  // characters.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"file:///C:/Windows/System32/calc.exe", "only http, https and mailto links are opened: "},
      {"javascript:alert(1)", "only http, https and mailto links are opened: "},
      {"C:\\Windows\\notepad.exe", "only http, https and mailto links are opened: "},
      {"https:calc", "only http, https and mailto links are opened: "},
      {"http:///etc/passwd", "only http, https and mailto links are opened: "},
      {"mailto:", "only http, https and mailto links are opened: "},
      {"https://a b", "not a link to open: "},
      {"https://a\n", "not a link to open: "},
      {"", "not a link to open: "},
      {"https://" + std::string(2100, 'a'), "not a link to open: "},
  };
  for (const auto& [url, reason] : refused) {
    const Json answer = call(w.shell, "open_url", {{"url", url}});
    ASSERT_TRUE(answer.contains("err")) << url;
    EXPECT_TRUE(answer["err"].get<std::string>().starts_with(reason)) << url << ": " << answer.dump();
  }
  // The simulated process list records what was handed to the opener. Comparing it with the
  // accepted links shows that each was passed on once, in order and unaltered, and that none of
  // the refused ones got through.
  std::vector<std::string> seen;
  for (const sim::ProcessCall& c : w.processes.calls())
    if (c.fn == "open") seen.push_back(c.exe);
  EXPECT_EQ(seen, opened);
}

}  // namespace
}  // namespace lumenor
