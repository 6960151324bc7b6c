// How the real program ends and what it leaves behind: signals, a taken port, a restart on the
// same port, and programs started from its terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "support/child_process.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

namespace fs = std::filesystem;

// The program and the address it printed. Destroying this value gives up the process object, so a
// test keeps it for as long as it needs the shell.
struct Started {
  std::unique_ptr<test::ChildProcess> process;
  test::UiAddress ui;
};

// Starts the real binary with its data under the given home and without a browser. The port and
// token are not known beforehand; they come from the first line the program prints, so reading
// that line is also how the test waits for the start.
Started start_shell(const test::TempDir& home, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{LUMENOR_BINARY, "--no-browser"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto process = std::make_unique<test::ChildProcess>(
      argv, std::map<std::string, std::string>{
                {"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}, {"SHELL", "/bin/sh"}});
  const std::string line = process->read_line();
  const auto ui = test::parse_ui_line(line);
  // ADD_FAILURE and not an ASSERT, because those return without a value and cannot be used in a
  // function that has a result. The test goes on with an empty address.
  if (!ui) ADD_FAILURE() << "no address line: " << line;
  return {std::move(process), ui.value_or(test::UiAddress{})};
}

// Waits (bounded) until a terminal command has written a number to the file.
pid_t wait_for_pid_file(const fs::path& file) {
  std::string text;
  const auto written = test::wait_until(
      [&] {
        text = test::read_text(file);
        // The terminal's shell creates the file before echo writes to it, so an existing file may
        // still be empty. The newline comes last and shows that the number is complete.
        return !text.empty() && text.back() == '\n';
      },
      "a process id written to " + file.string());
  EXPECT_TRUE(written);
  // On a timeout the result is -1, which callers must check before they pass it to kill.
  return written ? static_cast<pid_t>(std::stol(text)) : -1;
}

// On Linux each open descriptor is a link under /proc, and a socket's link reads "socket:" with a
// number. If the process is gone the list is empty as well, so an empty result means something
// only for a process known to be running.
std::vector<std::string> socket_descriptors(pid_t pid) {
  std::vector<std::string> sockets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.starts_with("socket:")) sockets.push_back(entry.path().filename().string() + " -> " + target);
  }
  return sockets;
}

// Uses the call numbers 1 and 2, so a test that goes on with the same client continues at 3. The
// command lines are written for /bin/sh, which start_shell sets as SHELL, and the carriage return
// stands for the Enter key.
Json spawn_terminal_running(test::WsClient& client, const std::string& line) {
  const Json spawned = client.call(1, "pty_spawn", {{"cmd", "powershell.exe"}, {"cols", 80}, {"rows", 24}});
  if (!spawned.contains("ok")) return spawned;
  return client.call(2, "pty_write", {{"id", spawned["ok"]}, {"data", line + "\r"}});
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, RunTheShutDownPathAndExitZero) {
  test::TempDir home;
  Started shell = start_shell(home);
  test::WsClient client(shell.ui.port, shell.ui.token);
  const fs::path pid_file = home.path / "terminal.pid";
  // The $$ is the process id of the terminal's own shell, so the file tells the test which process
  // has to end with the program.
  ASSERT_EQ(spawn_terminal_running(client, "echo $$ > " + pid_file.string())["ok"], nullptr);
  const pid_t terminal = wait_for_pid_file(pid_file);
  // Must hold before the signal is sent, or the check after it would also pass for a terminal that
  // had not run.
  ASSERT_TRUE(test::process_alive(terminal));

  ASSERT_EQ(::kill(shell.process->pid(), GetParam()), 0);
  // Exit code 0 shows that the signal was handled: left to its default action, each of the three
  // would kill the process instead.
  EXPECT_EQ(shell.process->wait(), 0);
  EXPECT_FALSE(test::process_alive(terminal)) << "the shut-down path ends every terminal session";
}

// A hangup (the terminal the shell was started from closed) ends it as cleanly as SIGTERM.
INSTANTIATE_TEST_SUITE_P(ProcessEnd, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// A launcher that closed its end of the shell's error output: writes there fail, nothing dies.
TEST(ProcessEnd, AClosedErrorOutputDoesNotEndTheShell) {
  test::TempDir home;
  test::write_text(home.path / ".lumenor" / "workspaces.json", "not json");  // a warning at start
  int dead[2];
  // With the reading end closed, each write to dead[1] fails, and the SIGPIPE that comes with it
  // would by default kill the writer. The unusable workspace file and the debug level see to it
  // that there is something to write.
  ASSERT_EQ(::pipe(dead), 0);
  ::close(dead[0]);
  test::ChildProcess shell({LUMENOR_BINARY, "--no-browser"},
                           {{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "debug"}}, false, dead[1]);
  ::close(dead[1]);
  const std::string line = shell.read_line();
  const auto ui = test::parse_ui_line(line);
  ASSERT_TRUE(ui) << "no address line: '" << line << "' (exit " << shell.wait() << ")";
  test::WsClient client(ui->port, ui->token);
  // The shell still answers, and with the default workspace 0, so it got past the bad file as
  // well.
  EXPECT_EQ(client.call(1, "workspace_current")["ok"], 0);
  EXPECT_EQ(client.call(2, "quit_app")["ok"], nullptr);
  EXPECT_EQ(shell.wait(), 0);
}

// A program that left the terminal's session (setsid) outlives the shell, as it would a terminal.
TEST(ProcessEnd, AProgramLeftInATerminalHoldsNoSocketAndThePortClosesAtQuit) {
  test::TempDir home;
  Started shell = start_shell(home);
  test::WsClient client(shell.ui.port, shell.ui.token);
  const fs::path pid_file = home.path / "sleep.pid";
  // The single quotes leave $$ to the inner sh, and exec turns that same process into sleep, so
  // the number in the file is the one of the sleeping program.
  ASSERT_EQ(spawn_terminal_running(
                client, "setsid sh -c 'echo $$ > " + pid_file.string() + "; exec sleep 1234' &")["ok"],
            nullptr);
  const pid_t sleeper = wait_for_pid_file(pid_file);
  // Needed before the cleanup object exists: kill with -1 would signal every process that the test
  // may signal.
  ASSERT_GT(sleeper, 0);
  // A destructor also runs when an ASSERT leaves the test early, so the sleeping program does not
  // outlive it.
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() { ::kill(pid, SIGKILL); }
  } cleanup{sleeper};

  // An inherited listening socket would keep the port open after the shell has ended, which the
  // last check would notice.
  EXPECT_EQ(socket_descriptors(sleeper), std::vector<std::string>{});
  EXPECT_EQ(client.call(3, "quit_app")["ok"], nullptr);
  EXPECT_EQ(shell.process->wait(), 0);
  EXPECT_TRUE(test::process_alive(sleeper));
  // The program started in the terminal is still running here, so a refused connection shows that
  // it does not hold the port.
  EXPECT_THROW(test::TcpConnection{shell.ui.port}, std::exception) << "the port is still open";
}

// Every user of the machine can read a process's command line: the browser's must not carry the
// token. It names a page only the user can read, which leads the browser to the address.
TEST(ProcessEnd, TheBrowserIsOpenedWithoutTheTokenOnItsCommandLine) {
  if (!test::can_become_another_user()) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir home;
  const fs::path bin = home.path / "bin";
  // Stands in for the browser: bin comes first in PATH, so this script is found before an
  // installed one. It records its process id and then sleeps, which keeps its command line
  // readable under /proc.
  test::write_text(bin / "chromium", "#!/bin/sh\necho $$ > \"$BROWSER_PID_FILE\"\nsleep 30\n");
  fs::permissions(bin / "chromium", fs::perms::owner_all);
  ASSERT_EQ(::chmod(home.path.c_str(), 0755), 0);
  const fs::path pid_file = home.path / "browser.pid";
  auto shell = std::make_unique<test::ChildProcess>(
      std::vector<std::string>{LUMENOR_BINARY},
      std::map<std::string, std::string>{{"USERPROFILE", home.path.string()},
                                         {"SPDLOG_LEVEL", "off"},
                                         {"PATH", bin.string() + ":/usr/bin:/bin"},
                                         {"BROWSER_PID_FILE", pid_file.string()}});
  const auto ui = test::parse_ui_line(shell->read_line());
  ASSERT_TRUE(ui);
  const pid_t browser = wait_for_pid_file(pid_file);
  ASSERT_GT(browser, 0);
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() { ::kill(pid, SIGKILL); }
  } cleanup{browser};
  // Reads a file as user 65534 and gives back the exit code of cat and the first line. A command
  // line under /proc has zero bytes between its arguments and no newline of its own, so one line
  // is enough.
  auto as_nobody = [](const std::string& file) {
    test::ChildProcess cat(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/cat", file}, {}, true);
    std::string out = cat.read_line();
    return std::make_pair(cat.wait(), out);
  };
  const auto [read, command_line] = as_nobody("/proc/" + std::to_string(browser) + "/cmdline");
  // Proves that the other user really can read command lines; without this, a missing token would
  // say nothing.
  ASSERT_EQ(read, 0) << "another user reads a command line";
  EXPECT_EQ(command_line.find(ui->token), std::string::npos) << command_line;
  const std::string app = std::string("--app=file://") + fs::temp_directory_path().string() + "/lumenor-ui-";
  const auto at = command_line.find(app);
  ASSERT_NE(at, std::string::npos) << command_line;
  const std::string page = command_line.substr(at + 13, command_line.find('\0', at) - at - 13);
  // The same helper that could read the command line must fail on this page, which holds the
  // token.
  EXPECT_NE(as_nobody(page).first, 0) << "another user reads " << page;
  EXPECT_NE(
      test::read_text(page).find("http://127.0.0.1:" + std::to_string(ui->port) + "/#token=" + ui->token),
      std::string::npos)
      << "the page leads to the address";
  test::WsClient client(ui->port, ui->token);
  EXPECT_EQ(client.call(1, "quit_app")["ok"], nullptr);
  EXPECT_EQ(shell->wait(), 0);
  EXPECT_FALSE(fs::exists(page)) << "the page goes at exit";
}

TEST(ProcessEnd, APortInUseIsAClearMessageAndExitCodeOne) {
  test::TempDir home;
  Started first = start_shell(home);
  // The first shell has the port for the whole test, so the second cannot get it. It has to say so
  // in one line, with the address and the system's reason, and end by itself.
  test::ChildProcess second({LUMENOR_BINARY, "--no-browser", "--port", std::to_string(first.ui.port)},
                            {{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}}, true);
  EXPECT_EQ(second.read_line(), "lumenor: cannot listen on 127.0.0.1:" + std::to_string(first.ui.port) +
                                    ": bind: Address already in use");
  EXPECT_EQ(second.wait(), 1);
}

TEST(ProcessEnd, ARestartTakesThePortBackAtOnce) {
  test::TempDir home;
  Started first = start_shell(home);
  const std::uint16_t port = first.ui.port;
  {
    // The shell closes first, so its side of the connection waits out the close on the port.
    test::WsClient client(port, first.ui.token);
    EXPECT_EQ(client.call(1, "quit_app")["ok"], nullptr);
    EXPECT_EQ(first.process->wait(), 0);
    // The client is still in scope, so its connection has not been closed from that side. Linux
    // refuses to bind a port with such remains unless the listening socket allows reuse of the
    // address, and a shell that could not bind would print no address line.
    Started again = start_shell(home, {"--port", std::to_string(port)});
    EXPECT_EQ(again.ui.port, port);
  }
}

}  // namespace
}  // namespace lumenor
