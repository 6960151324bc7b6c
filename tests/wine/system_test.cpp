// Status fallbacks, files, desktop shortcuts and the logon-shell value on real Win32.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/command_table.h"
#include "platform/replace_file.h"
#include "platform/win32/utf16.h"
#include "registration/registration.h"
#include "system_status/status.h"
#include "text/base64.h"
#include "text/text.h"
#include "wine_support.h"

#include <windows.h>

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>

namespace lumenor::wine {
namespace {

namespace fs = std::filesystem;
using System = WineTest;

// 32768 characters hold the longest value Windows allows, with its NUL. The count returned leaves
// the NUL out and is 0 for a variable that is not set, which gives an empty string.
std::string env(const char* name) {
  wchar_t value[32768] = L"";
  const DWORD n = GetEnvironmentVariableW(win32::widen(name).c_str(), value, 32768);
  return win32::narrow(std::wstring_view(value, n));
}

// Writes the bytes as they are, with no newline translation or encoding check, so a test can make
// a file that is not valid UTF-8. CREATE_ALWAYS empties a file that an earlier run left.
void write_bytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
}

TEST_F(System, StatusFallsBackWhereWineHasNothingAndKeepsTheClock) {
  // The clock is read on both sides of the command, and either reading may match, so a minute or a
  // day that turns over in between does not fail the test.
  std::tm before{}, after{};
  const std::time_t t0 = std::time(nullptr);
  localtime_s(&before, &t0);
  const Json status = dispatch(w.shell, "system_status", Json::object()).value;
  const std::time_t t1 = std::time(nullptr);
  localtime_s(&after, &t1);
  EXPECT_TRUE(status["time"] == status::format_time(before) || status["time"] == status::format_time(after))
      << status.dump();
  EXPECT_TRUE(status["date"] == status::format_date(before) || status["date"] == status::format_date(after));
  // Measured: no default audio endpoint (0x80070490), no Bluetooth radio, and powershell and
  // netsh stubs that print nothing.
  EXPECT_EQ(status["volume"], 0.0);
  EXPECT_EQ(status["muted"], false);
  // Without a brightness reading the status reports 255, while the other fallbacks are zero, false
  // or empty.
  EXPECT_EQ(status["brightness"], 255);
  EXPECT_EQ(status["bluetooth_on"], false);
  EXPECT_EQ(status["wifi_ssid"], "");
  EXPECT_EQ(status["wifi_connected"], false);
  // Setting the volume or the mute state with no audio endpoint still answers null, not an error.
  EXPECT_EQ(dispatch(w.shell, "set_volume", {{"v", 0.5}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "set_mute", {{"muted", true}}).value, nullptr);
}

TEST_F(System, CaptureReadsTheStandardOutputOfAProgram) {
  const CaptureResult r =
      w.processes.capture("cmd", {"/c", "echo captured"}, CREATE_NO_WINDOW, status::capture_timeout);
  ASSERT_TRUE(r) << r.error().message;
  // The output comes back untrimmed, with the line end that echo writes.
  EXPECT_EQ(r->output, "captured\r\n");
  EXPECT_EQ(r->exit_code, 0);
  // A program that cannot be started gives a failed result, not an empty output.
  EXPECT_FALSE(w.processes.capture("C:\\no\\such.exe", {}, CREATE_NO_WINDOW, status::capture_timeout));
}

// The helper copied as netsh.exe starts a child of itself and neither ever ends.
TEST_F(System, ACaptureThatNeverEndsIsEndedWithItsWholeTreeAtItsTimeOut) {
  const fs::path dir = fs::temp_directory_path() / "lumenor-hung-query";
  fs::create_directories(dir);
  const fs::path netsh = dir / "netsh.exe";
  fs::copy_file(helper_path(), netsh, fs::copy_options::overwrite_existing);
  auto running = [&] {
    int n = 0;
    for (const ProcessEntry& p : w.processes.snapshot()) n += text::iequals_ascii(p.image, "netsh.exe");
    return n;
  };
  ASSERT_EQ(running(), 0);
  const auto start = std::chrono::steady_clock::now();
  const CaptureResult r = w.processes.capture(netsh.string(), {"wlan", "show", "interfaces"},
                                              CREATE_NO_WINDOW, std::chrono::seconds(2));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), capture_timed_out(std::chrono::seconds(2)));
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_TRUE(test::wait_until([&] { return running() == 0; }, "running() == 0"))
      << running() << " still running";
}

// A handle the shell may inherit to children (an inheritable event here) does not reach a
// captured program: only its pipe and the null device are in its handle list.
TEST_F(System, ACapturedProgramHoldsNoOtherHandleOfTheShell) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Were the event inherited, the child would hold it under this same value, so the number is all
  // it needs.
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
  const CaptureResult r =
      w.processes.capture(helper_path(), {"probe-handle", value}, CREATE_NO_WINDOW, status::capture_timeout);
  // capture returns only when the program is done, so the event was open for the whole of the
  // probe.
  CloseHandle(event);
  ASSERT_TRUE(r) << r.error().message;
  // Compares the whole output and the exit code, so an extra line would fail too.
  EXPECT_EQ(*r, (Captured{0, "not held " + value + "\r\n"}));
}

TEST_F(System, FilesOnRealPaths) {
  const std::string dir = env("USERPROFILE") + "\\lumenor-files";
  // The next test uses the same folder and a former run may have left it, so an existing one is
  // fine.
  ASSERT_TRUE(CreateDirectoryW(win32::widen(dir).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  write_bytes(dir + "\\b.txt", "b");
  write_bytes(dir + "\\A.txt", "a");
  // E9 is "é" in Latin-1, but in UTF-8 it opens a sequence of three bytes and nothing follows it
  // here.
  write_bytes(dir + "\\latin1.txt", "caf\xE9");
  CreateDirectoryW(win32::widen(dir + "\\zeta").c_str(), nullptr);
  std::error_code ec;
  // Making a link can fail, for want of the privilege for instance. The error code overload does
  // not throw, and the expected list is then built without the link.
  fs::create_directory_symlink(fs::path(win32::widen(dir + "\\zeta")), fs::path(win32::widen(dir + "\\link")),
                               ec);
  const bool linked = !ec;

  const Json listed = dispatch(w.shell, "list_dir", {{"path", dir}}).value;
  std::vector<std::string> names;
  for (const Json& e : listed) names.push_back(e["name"]);
  // The folder comes first although its name would sort last.
  std::vector<std::string> expected{"zeta", "A.txt", "b.txt"};
  if (linked) expected.push_back("link");  // a link to a folder is listed as a file
  expected.push_back("latin1.txt");
  EXPECT_EQ(names, expected) << listed.dump() << (linked ? "" : " (Wine made no link: " + ec.message() + ")");
  EXPECT_EQ(listed[0], Json({{"name", "zeta"}, {"path", dir + "\\zeta"}, {"is_dir", true}}));

  // A file that is not UTF-8 is refused as a whole; no bytes are replaced to make it readable.
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", dir + "\\latin1.txt"}}).error,
            "stream did not contain valid UTF-8");
  EXPECT_TRUE(
      dispatch(w.shell, "read_file", {{"path", dir + "\\missing.txt"}}).error.ends_with("(os error 2)"));
  // The content has multi-byte characters and a CRLF, and the read below must return both
  // unchanged.
  EXPECT_EQ(
      dispatch(w.shell, "write_file", {{"path", dir + "\\new.txt"}, {"content", "gr\xC3\xBC\xC3\x9F\r\n"}})
          .value,
      nullptr);
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", dir + "\\new.txt"}}).value, "gr\xC3\xBC\xC3\x9F\r\n");
  // Error 3 is ERROR_PATH_NOT_FOUND: write_file does not create missing parent folders. A missing
  // file in an existing folder gives error 2 instead.
  EXPECT_TRUE(dispatch(w.shell, "write_file", {{"path", dir + "\\none\\x.txt"}, {"content", ""}})
                  .error.ends_with("(os error 3)"));
  // Listing a folder that does not exist answers an empty array, not an error.
  EXPECT_EQ(dispatch(w.shell, "list_dir", {{"path", dir + "\\missing"}}).value, Json::array());
}

TEST_F(System, WriteFileLeavesNoTailAndSavesAHiddenFile) {
  const std::string dir = env("USERPROFILE") + "\\lumenor-files";
  ASSERT_TRUE(CreateDirectoryW(win32::widen(dir).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string file = dir + "\\shrinks.txt";
  write_bytes(file, "a long first version\r\n");
  // The new text is 5 bytes and the old one 22. Overwriting in place without cutting the file
  // would leave "shortg first version".
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", file}, {"content", "short"}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", file}}).value, "short");

  const std::string hidden = dir + "\\.hidden.txt";
  write_bytes(hidden, "before, and longer");
  // CreateFileW with CREATE_ALWAYS is denied on a hidden file unless the hidden attribute is
  // passed along, so write_file has to cope with this case.
  ASSERT_TRUE(SetFileAttributesW(win32::widen(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", hidden}, {"content", "after"}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", hidden}}).value, "after");
  EXPECT_TRUE(GetFileAttributesW(win32::widen(hidden).c_str()) & FILE_ATTRIBUTE_HIDDEN) << "still hidden";
}

// A save goes through a new file put in the old one's place (ReplaceFileW): what the old file
// was (hidden, its ACL) stays, and no temporary is left beside it.
TEST_F(System, WriteFileReplacesTheFileWholeAndLeavesNoTemporary) {
  const std::string dir = env("USERPROFILE") + "\\lumenor-replace";
  fs::remove_all(win32::widen(dir));
  ASSERT_TRUE(CreateDirectoryW(win32::widen(dir).c_str(), nullptr));
  const std::string file = dir + "\\kept.txt";
  write_bytes(file, "old");
  ASSERT_TRUE(SetFileAttributesW(win32::widen(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(dispatch(w.shell, "write_file", {{"path", file}, {"content", "new"}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", file}}).value, "new");
  EXPECT_TRUE(GetFileAttributesW(win32::widen(file).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(win32::widen(dir)))
    names.push_back(win32::narrow(e.path().filename().wstring()));
  EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
}

// A secret's file is created with a protected DACL that grants the user alone: nothing is
// inherited from the folder, not for a moment.
TEST_F(System, AnOwnerOnlyFileGrantsItsUserAloneFromItsCreation) {
  const std::string file = env("USERPROFILE") + "\\lumenor-token";
  // Fails unless the descriptor is built and set on the open file.
  ASSERT_TRUE(files::replace_file(fs::path(win32::widen(file)), "secret", true).ok());
  EXPECT_EQ(dispatch(w.shell, "read_file", {{"path", file}}).value, "secret");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(win32::widen(file).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  const bool under_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (under_wine && !(control & SE_DACL_PROTECTED)) {
    LocalFree(sd);
    GTEST_SKIP() << "Wine keeps no file security descriptor here: it answers one made from the Unix mode";
  }
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  EXPECT_TRUE(
      EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  LocalFree(sd);
}

TEST_F(System, ShortcutsOfBothDesktopsWithIconsOfTheBitmapSize) {
  // The status test may have put this thread in the multithreaded apartment already.
  const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const std::string user = env("USERPROFILE") + "\\Desktop";
  const std::string shared = "C:\\Users\\Public\\Desktop";
  for (const std::string& d : {user, shared}) CreateDirectoryW(win32::widen(d).c_str(), nullptr);
  const std::string notepad = "C:\\windows\\notepad.exe";
  // The extension in capitals must be recognised too.
  make_link(user + "\\Notes.LNK", notepad, "/A readme.txt");
  make_link(user + "\\Helper.lnk", helper_path(), "");
  make_link(shared + "\\Notes.lnk", "%windir%\\notepad.exe", "");
  // Neither this file nor the .url below is a readable shell link, so both must be left out and
  // three entries remain.
  write_bytes(user + "\\Broken.lnk", "not a shortcut at all");
  write_bytes(user + "\\Site.url", "[InternetShortcut]\r\nURL=http://127.0.0.1/\r\n");
  // Left before the command runs, so list_shortcuts cannot lean on an apartment entered here.
  if (entered) CoUninitialize();

  const Json list = dispatch(w.shell, "list_shortcuts", Json::object()).value;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const Json& s : list) seen.emplace_back(s["name"], s["target"]);
  // The user's desktop first, each folder in its own order.
  ASSERT_EQ(seen.size(), 3u) << list.dump();
  // The order inside a folder is up to the file system, so the two entries of the user's desktop
  // are sorted before the comparison. The shared desktop's entry stays at index 2.
  std::vector<std::pair<std::string, std::string>> user_part(seen.begin(), seen.begin() + 2);
  std::sort(user_part.begin(), user_part.end());
  EXPECT_EQ(user_part, (std::vector<std::pair<std::string, std::string>>{{"Helper", helper_path()},
                                                                         {"Notes", notepad}}));
  // Wine's SetPath saves the %windir% path relative to the working folder; the text is kept raw.
  EXPECT_EQ(seen[2].first, "Notes");
  EXPECT_TRUE(seen[2].second.ends_with("%windir%\\notepad.exe")) << seen[2].second;
  for (const Json& s : list) {
    if (s["target"] == notepad) {
      EXPECT_EQ(s["args"], "/A readme.txt");
    }
    const std::string icon = s["icon"];
    // The %windir% target is not a path that surely resolves, so this one entry may come without
    // an icon; every other entry must have one.
    if (s["target"].get<std::string>().find("%windir%") != std::string::npos && icon.empty()) continue;
    ASSERT_TRUE(icon.starts_with("data:image/png;base64,")) << s.dump();
    // 22 is the length of the prefix checked above: 5 for "data:", 9 for "image/png", 1 for ";"
    // and 7 for "base64,".
    const auto png = base64::decode(icon.substr(22));
    ASSERT_TRUE(png);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png->data()),
                              static_cast<int>(png->size()), &width, &height, &channels, 4);
    ASSERT_TRUE(pixels);
    stbi_image_free(pixels);
    // The icon is fetched again straight from the link seam, and the PNG must have kept its size,
    // with no scaling on the way.
    const auto raw = w.links.icon(s["target"]);
    ASSERT_TRUE(raw);
    EXPECT_EQ(width, raw->width);
    EXPECT_EQ(height, raw->height);
    EXPECT_GT(width, 0);
  }
  // The shared desktop belongs to the whole Wine prefix, so the links are removed rather than left
  // for other runs to list.
  for (const std::string& f : {user + "\\Notes.LNK", user + "\\Helper.lnk", shared + "\\Notes.lnk",
                               user + "\\Broken.lnk", user + "\\Site.url"})
    DeleteFileW(win32::widen(f).c_str());
}

// The Desktop moved (folder redirection, a cloud backup): its shortcuts are listed from where
// the known folder says, each with its file's path; launched by that path, a shortcut starts
// as Explorer starts it: its quoted argument with a space as one, relative to its "Start in"
// folder, so notepad opens the file only when both hold.
TEST_F(System, AMovedDesktopsShortcutStartsAsExplorerStartsIt) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  wchar_t saved[MAX_PATH] = L"";
  DWORD saved_size = sizeof saved;
  const bool had = RegGetValueW(HKEY_CURRENT_USER, key, L"Desktop", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                nullptr, saved, &saved_size) == ERROR_SUCCESS;
  const std::wstring moved_value = L"%USERPROFILE%\\Cloud\\Moved Desktop";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Desktop", REG_EXPAND_SZ, moved_value.c_str(),
                            static_cast<DWORD>((moved_value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const std::string moved = env("USERPROFILE") + "\\Cloud\\Moved Desktop";
  CreateDirectoryW(win32::widen(env("USERPROFILE") + "\\Cloud").c_str(), nullptr);
  CreateDirectoryW(win32::widen(moved).c_str(), nullptr);
  const std::string notes_dir = env("USERPROFILE") + "\\notes folder";
  CreateDirectoryW(win32::widen(notes_dir).c_str(), nullptr);
  write_bytes(notes_dir + "\\some notes.txt", "lumenor\r\n");
  char system_dir[MAX_PATH] = "";
  ASSERT_GT(GetSystemDirectoryA(system_dir, MAX_PATH), 0u);
  const std::string link_file = moved + "\\Notes.lnk";
  {
    const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    make_link(link_file, std::string(system_dir) + "\\notepad.exe", "\"some notes.txt\"", notes_dir);
    if (entered) CoUninitialize();
  }

  EXPECT_EQ(w.environment.known_folder(KnownFolder::desktop), moved);
  const Json list = dispatch(w.shell, "list_shortcuts", Json::object()).value;
  const auto listed =
      std::find_if(list.begin(), list.end(), [](const Json& s) { return s["name"] == "Notes"; });
  ASSERT_NE(listed, list.end()) << list.dump();
  EXPECT_EQ((*listed)["path"], link_file);

  const Result launched = dispatch(w.shell, "launch_app", {{"target", (*listed)["path"]}, {"args", ""}});
  ASSERT_TRUE(launched.ok) << launched.error;
  const win::Hwnd h = w.shell.state.current()->windows.lock()->at(launched.value.get<std::string>()).window;
  const win::Pid notepad = w.windows.window_thread_process(h).process;
  track(notepad);
  EXPECT_NE(w.windows.window_text(h).find("some notes"), std::string::npos)
      << "notepad opened the file: " << w.windows.window_text(h);

  if (had)
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Desktop", REG_EXPAND_SZ, saved, saved_size);
  else
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"Desktop");
  DeleteFileW(win32::widen(link_file).c_str());
}

// The process's own variables: names in any case, values as UTF-8, and a value that is not
// valid UTF-16 is not text, so it counts as not set.
TEST_F(System, TheProcessEnvironmentAnswersUtf8AndNothingForWhatIsNotText) {
  struct Case {
    std::wstring value;  // empty: not set
    std::optional<std::string> answer;
  };
  // In the first case U+00E9 becomes C3 A9 and U+00E8 becomes C3 A8. The second ends in D800, a
  // high surrogate without its low half, which has no UTF-8 form.
  const Case cases[] = {
      {L"C:\\Users\\\u00e9l\u00e8ve", "C:\\Users\\\xc3\xa9l\xc3\xa8ve"},
      {std::wstring(L"C:\\x") + wchar_t(0xD800), std::nullopt},
      {L"", std::nullopt},
  };
  // Made once, before any value is set, so the checks hold only if it reads the live environment
  // on each call. The name hides the env function above.
  ProcessEnvironment env;
  for (const Case& c : cases) {
    // A null value removes the variable, while an empty string would set it to an empty value.
    SetEnvironmentVariableW(L"LUMENOR_WINE_VALUE", c.value.empty() ? nullptr : c.value.c_str());
    // Set in capitals and asked for in lower case.
    EXPECT_EQ(env.variable("lumenor_wine_value"), c.answer);
    bool listed = false;
    for (const EnvVar& v : env.all()) listed |= v.name == "LUMENOR_WINE_VALUE";
    // all() lists the variable by name even when its value is not text; only the one that is not
    // set is missing.
    EXPECT_EQ(listed, !c.value.empty());
  }
}

// The user's own Winlogon value, quoted; the machine's is never written.
TEST_F(System, ShellValueWrittenForTheUserAndRemoved) {
  auto shell_value = [](HKEY root) {
    wchar_t data[512] = L"";
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"Shell", RRF_RT_ANY,
                     &type, data, &size) != ERROR_SUCCESS)
      return std::string("<none>");
    // REG_SZ, the NUL counted in the size.
    return std::string(type == REG_SZ ? "REG_SZ " : "other ") + std::to_string(size) + " " +
           win32::narrow(std::wstring_view(data, size / 2 - 1));
  };
  const std::string machine = shell_value(HKEY_LOCAL_MACHINE);
  const std::string exe = "C:\\Program Files\\Lumenor\\lumenor.exe";
  EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", exe}}).value, nullptr);
  EXPECT_EQ(shell_value(HKEY_CURRENT_USER),
            "REG_SZ " + std::to_string((exe.size() + 3) * 2) + " \"" + exe + "\"");
  EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).value, nullptr);
  const std::string own = *w.processes.own_path();
  EXPECT_EQ(shell_value(HKEY_CURRENT_USER),
            "REG_SZ " + std::to_string((own.size() + 3) * 2) + " \"" + own + "\"");
  EXPECT_TRUE(own.ends_with("lumenor_wine_tests.exe"));
  EXPECT_EQ(shell_value(HKEY_LOCAL_MACHINE), machine);
  EXPECT_EQ(dispatch(w.shell, "uninstall_shell", Json::object()).value, nullptr);
  EXPECT_EQ(shell_value(HKEY_CURRENT_USER), "<none>");
  EXPECT_EQ(shell_value(HKEY_LOCAL_MACHINE), machine);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
}

}  // namespace
}  // namespace lumenor::wine
