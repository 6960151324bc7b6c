// The ConPTY side of the pseudo-console seam and the registry seam, on Wine's real Win32.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/pty_api.h"
#include "platform/registry_api.h"
#include "platform/win32/utf16.h"
#include "pty/sessions.h"
#include "support/fake_host.h"
#include "text/base64.h"
#include "text/text.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;

// Joins the decoded output of one session from the events recorded so far. Nothing is cleared, so
// each call rebuilds the text from the start and a poll can simply call it again. Data that does
// not decode shows up as a marker in the text.
std::string output_of(test::FakeHost& host, std::uint32_t id, bool* exited = nullptr) {
  std::string out;
  for (const auto& e : host.events()) {
    if (e.name == "pty-data" && e.payload["id"] == id)
      out += base64::decode(e.payload["data"].get<std::string>()).value_or("<bad base64>");
    // The pty-exit payload is the bare session id, unlike the object that pty-data carries. The
    // flag is only ever raised here, so the caller starts it at false.
    if (e.name == "pty-exit" && e.payload == id && exited) *exited = true;
  }
  return out;
}

TEST(Pty, HelperRoundTripsTextThroughTheConsoleAndKillEndsIt) {
  SetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", L"console-echo");
  char profile[MAX_PATH] = "";
  ASSERT_GT(GetEnvironmentVariableA("USERPROFILE", profile, MAX_PATH), 0u);
  test::FakeHost host;
  win32::Win32Registry registry;
  pty::Sessions sessions(host, make_system_pty(), registry);

  const Result missing = sessions.spawn("C:\\no\\such\\program.exe", 80, 24);
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.error.starts_with("spawn: ")) << missing.error;
  ASSERT_EQ(sessions.spawn(helper_path(), 80, 24).value, 1) << sessions.spawn(helper_path(), 80, 24).error;

  EXPECT_TRUE(test::wait_until([&] { return output_of(host, 1).find("ready cwd=") != std::string::npos; },
                               "output_of(host, 1).find(\"ready cwd=\") != std::string::npos"))
      << output_of(host, 1);
  EXPECT_NE(output_of(host, 1).find(std::string("ready cwd=") + profile), std::string::npos)
      << output_of(host, 1);
  ASSERT_TRUE(sessions.write(1, "hello lumenor\r").ok);
  EXPECT_TRUE(
      test::wait_until([&] { return output_of(host, 1).find("echo:hello lumenor") != std::string::npos; },
                       "output_of(host, 1).find(\"echo:hello lumenor\") != std::string::npos"))
      << output_of(host, 1);

  // Wine 8's ResizePseudoConsole answers E_NOTIMPL, which shows the whole error text.
  const Result resized = sessions.resize(1, 100, 30);
  EXPECT_EQ(resized.error, "resize: failed to resize console to 100x30: HRESULT: -2147467263");
  EXPECT_EQ(sessions.write(2, "x").error, "no pty session 2");

  EXPECT_TRUE(sessions.kill(1).ok);
  bool exited = false;
  EXPECT_TRUE(test::wait_until(
      [&] {
        output_of(host, 1, &exited);
        return exited;
      },
      "the pty-exit of session 1"));
  EXPECT_EQ(sessions.write(1, "x").error, "no pty session 1");
  EXPECT_TRUE(sessions.kill_all(30s));
}

// A program that ends by itself ends its terminal: the console keeps its output open after its
// last program, so only closing it on the program's end lets the reader see the end.
TEST(Pty, AProgramThatEndsByItselfEndsItsTerminal) {
  struct Case {
    std::string program;
    std::string ready;  // output that shows the program reads its input
    std::string typed;
    std::string seen;    // output that shows the input arrived
    std::string ending;  // typed last: the program ends by itself
  };
  // cmd.exe cannot stand in here: under Wine a console program started by the test takes the
  // test's own standard streams, so it reads the end of its input at once.
  const Case cases[] = {
      {helper_path(), "ready cwd=", "hello\r", "echo:hello", "quit\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    SetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", L"console-echo");
    test::FakeHost host;
    win32::Win32Registry registry;
    pty::Sessions sessions(host, make_system_pty(), registry);
    const Result id = sessions.spawn(c.program, 80, 24);
    SetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", nullptr);
    ASSERT_TRUE(id.ok) << id.error;
    const std::uint32_t n = static_cast<std::uint32_t>(id.value.get<int>());
    EXPECT_TRUE(eventually([&] { return output_of(host, n).find(c.ready) != std::string::npos; }))
        << output_of(host, n);
    ASSERT_TRUE(sessions.write(n, c.typed).ok);
    EXPECT_TRUE(eventually([&] { return output_of(host, n).find(c.seen) != std::string::npos; }))
        << output_of(host, n);
    ASSERT_TRUE(sessions.write(n, c.ending).ok);
    bool exited = false;
    EXPECT_TRUE(eventually([&] {
      output_of(host, n, &exited);
      return exited;
    })) << "pty-exit after the program ended by itself; output: "
        << output_of(host, n);
    EXPECT_EQ(sessions.write(n, "x").error, "no pty session " + std::to_string(n));
    EXPECT_TRUE(eventually([&] { return sessions.live_readers() == 0 && sessions.live_writers() == 0; }));
    EXPECT_TRUE(sessions.kill_all(30s));
  }
}

// The helper started in a terminal of its own, in a mode with its argument; the pid of the
// one helper this test process started.
struct HelperTerminal {
  // The variables surround the spawn and are removed right after it, so that programs started
  // later do not inherit them. The constructor asserts nothing: the caller checks id before using
  // session 1.
  HelperTerminal(const wchar_t* mode, const std::string& arg) {
    SetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", mode);
    SetEnvironmentVariableW(L"LUMENOR_HELPER_ARG", win32::widen(arg).c_str());
    id = sessions.spawn(helper_path(), 80, 24);
    SetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", nullptr);
    SetEnvironmentVariableW(L"LUMENOR_HELPER_ARG", nullptr);
  }
  // Matches on parent and image name and returns the first hit, so it is meaningful only while a
  // single helper of this process runs; nullopt once that one is gone.
  std::optional<win::Pid> pid() {
    for (const ProcessEntry& p : processes.snapshot())
      if (p.parent == GetCurrentProcessId() && text::iequals_ascii(p.image, "lumenor_wine_helper.exe"))
        return p.pid;
    return std::nullopt;
  }
  test::FakeHost host;
  win32::Win32Registry registry;
  win32::Win32Processes processes;
  // Must stay below host and registry, which its initialiser uses.
  pty::Sessions sessions{host, make_system_pty(), registry};
  Result id;
};

TEST(Pty, ArgumentsReachTheProgramOnItsCommandLine) {
  // Without its mode in the environment, the helper echoes only when its first argument says so.
  SetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", nullptr);
  test::FakeHost host;
  win32::Win32Registry registry;
  pty::Sessions sessions(host, make_system_pty(), registry);
  ASSERT_EQ(sessions.spawn(helper_path(), 80, 24, {"console-echo"}).value, 1);
  EXPECT_TRUE(eventually([&] { return output_of(host, 1).find("ready cwd=") != std::string::npos; }))
      << output_of(host, 1);
  sessions.kill(1);
}

TEST(Pty, KillEndsTheProgramItselfAndTheUserEnvironmentKeyReachesIt) {
  const std::string name = "LUMENOR_USER_KEY_ONLY";
  ASSERT_EQ(GetEnvironmentVariableA(name.c_str(), nullptr, 0), 0u) << "not in the process environment";
  win32::Win32Registry registry;
  ASSERT_TRUE(registry.create_key(RegistryRoot::current_user, "Environment", KEY_WRITE)
                  ->set_string(name, "from HKCU\\Environment"));
  HelperTerminal t(L"print-env", name);
  ASSERT_EQ(t.id.value, 1) << t.id.error;
  EXPECT_TRUE(
      test::wait_until([&] { return output_of(t.host, 1).find("env " + name + "=") != std::string::npos; },
                       "output_of(t.host, 1).find(\"env \" + name + \"=\") != std::string::npos"))
      << output_of(t.host, 1);
  EXPECT_NE(output_of(t.host, 1).find("env " + name + "=from HKCU\\Environment"), std::string::npos)
      << output_of(t.host, 1);
  const auto pid = t.pid();
  ASSERT_TRUE(pid);

  EXPECT_TRUE(t.sessions.kill(1).ok);
  EXPECT_TRUE(test::wait_until(
      [&] {
        for (const ProcessEntry& p : t.processes.snapshot())
          if (p.pid == *pid) return false;
        return true;
      },
      "the program to end"))
      << "the program itself is gone, not only its console";
  EXPECT_TRUE(t.sessions.kill_all(30s));
  RegDeleteKeyValueA(HKEY_CURRENT_USER, "Environment", name.c_str());
}

// A program that reads no input: every write answers at once (the console or the queue takes
// it), and a kill ends the session and its writer all the same.
TEST(Pty, WritesToAProgramThatReadsNothingAnswerAndKillEndsIt) {
  HelperTerminal t(L"print-env", "PATH");
  ASSERT_EQ(t.id.value, 1) << t.id.error;
  EXPECT_TRUE(test::wait_until([&] { return output_of(t.host, 1).find("env PATH=") != std::string::npos; },
                               "output_of(t.host, 1).find(\"env PATH=\") != std::string::npos"))
      << output_of(t.host, 1);
  const std::string piece(64 << 10, 'x');
  for (int i = 0; i < 64; ++i) {  // 4 MiB
    const Result written = t.sessions.write(1, piece);
    if (written.ok) continue;
    EXPECT_TRUE(written.error.starts_with("write: input queue full (limit 1048576 bytes, ")) << written.error;
    break;
  }
  EXPECT_EQ(t.sessions.live_writers(), 1u);
  EXPECT_TRUE(t.sessions.kill(1).ok);
  bool exited = false;
  EXPECT_TRUE(test::wait_until(
      [&] {
        output_of(t.host, 1, &exited);
        return exited;
      },
      "the pty-exit of session 1"));
  EXPECT_EQ(t.sessions.write(1, "x").error, "no pty session 1");
  EXPECT_TRUE(t.sessions.kill_all(30s));
  EXPECT_EQ(t.sessions.live_writers(), 0u);
}

// Terminals inherit nothing: an inheritable handle of the shell is no handle of the program.
TEST(Pty, TheProgramHoldsNoHandleOfTheShell) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
  HelperTerminal t(L"probe-handle", value);
  ASSERT_EQ(t.id.value, 1) << t.id.error;
  EXPECT_TRUE(
      test::wait_until([&] { return output_of(t.host, 1).find("held " + value) != std::string::npos; },
                       "output_of(t.host, 1).find(\"held \" + value) != std::string::npos"))
      << output_of(t.host, 1);
  EXPECT_NE(output_of(t.host, 1).find("not held " + value), std::string::npos) << output_of(t.host, 1);
  CloseHandle(event);
  EXPECT_TRUE(t.sessions.kill_all(30s));
}

TEST(Pty, RegistryWritesAndReadsStringValues) {
  const auto registry = std::make_unique<win32::Win32Registry>();
  const std::string key = "Software\\Lumenor\\PtyTest";
  {
    // The inner block drops the written key before the values are read back through the registry
    // object.
    const auto opened = registry->create_key(RegistryRoot::current_user, key, KEY_WRITE);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->set_string("Greeting", "grüß dich"));
    ASSERT_TRUE(opened->set_string("Other", ""));
  }
  EXPECT_EQ(registry->string_values(RegistryRoot::current_user, key),
            (std::vector<RegistryValue>{{"Greeting", "grüß dich", false}, {"Other", "", false}}));
  // A key that does not exist reads as an empty list, not as an error.
  EXPECT_TRUE(registry->string_values(RegistryRoot::current_user, "Software\\Lumenor\\Missing").empty());
  // The machine environment key that terminals merge: PATH is there, unexpanded.
  bool path_found = false;
  for (const RegistryValue& v : registry->string_values(
           RegistryRoot::local_machine, R"(System\CurrentControlSet\Control\Session Manager\Environment)"))
    if (v.name == "PATH" || v.name == "Path") path_found = !v.data.empty();
  EXPECT_TRUE(path_found);
}

}  // namespace
}  // namespace lumenor::wine
