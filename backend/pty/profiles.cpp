#include "pty/profiles.h"

#include <algorithm>

namespace lumenor::pty {

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// A lone surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xd800 && cp <= 0xdbff && i + 3 < bytes.size() && unit(i + 2) >= 0xdc00 &&
        unit(i + 2) <= 0xdfff) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (unit(i + 2) - 0xdc00);
      i += 2;
    } else if (cp >= 0xd800 && cp <= 0xdfff) {
      cp = 0xfffd;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string value_of(const Environment& env, std::string_view name, PathRules rules) {
  const std::string* v = find(env, name, rules);
  return v ? *v : std::string{};
}

// The first candidate that is a program, or none.
std::optional<std::string> first_program(const std::vector<std::string>& candidates,
                                         const IsProgram& is_program) {
  for (const std::string& c : candidates)
    if (!c.empty() && is_program(c)) return c;
  return std::nullopt;
}

std::vector<Profile> windows_profiles(const Environment& env, const IsProgram& is_program,
                                      const Capture& capture) {
  std::vector<Profile> out{{"Windows PowerShell", "powershell.exe", {}}};
  const std::string program_files = value_of(env, "ProgramFiles", PathRules::windows);
  const std::string program_files_x86 = value_of(env, "ProgramFiles(x86)", PathRules::windows);
  const std::string local = value_of(env, "LOCALAPPDATA", PathRules::windows);
  const std::string system_root = value_of(env, "SystemRoot", PathRules::windows);
  auto under = [](const std::string& root, const char* rest) { return root.empty() ? root : root + rest; };
  const std::string pwsh_on_path = find_program_windows("pwsh.exe", env, is_program);
  if (auto pwsh = first_program({pwsh_on_path == "pwsh.exe" ? std::string{} : pwsh_on_path,
                                 under(program_files, "\\PowerShell\\7\\pwsh.exe")},
                                is_program))
    out.push_back({"PowerShell", *pwsh, {}});
  out.push_back({"Command Prompt", "cmd.exe", {}});
  if (auto wsl = first_program({under(system_root, "\\System32\\wsl.exe")}, is_program)) {
    if (auto listed = capture(*wsl, {"-l", "-q"}))
      for (const std::string& distro : wsl_distributions(*listed))
        out.push_back({distro, *wsl, {"-d", distro}});
  }
  if (auto bash = first_program(
          {under(program_files, "\\Git\\bin\\bash.exe"), under(program_files_x86, "\\Git\\bin\\bash.exe"),
           under(local, "\\Programs\\Git\\bin\\bash.exe")},
          is_program))
    out.push_back({"Git Bash", *bash, {"--login", "-i"}});
  return out;
}

}  // namespace

std::vector<std::string> wsl_distributions(std::string_view utf16le) {
  std::string text = utf16le_to_utf8(utf16le);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\0'; }),
               line.end());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty() && std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::vector<Profile> list_profiles(const Environment& env, PathRules rules, const IsProgram& is_program,
                                   const Capture& capture) {
  if (rules == PathRules::windows) return windows_profiles(env, is_program, capture);
  std::vector<Profile> out;
  const std::string shell = value_of(env, "SHELL", PathRules::posix);
  if (!shell.empty() && shell != "/bin/sh" && is_program(shell))
    out.push_back({shell.substr(shell.rfind('/') + 1), shell, {}});
  out.push_back({"sh", "/bin/sh", {}});
  return out;
}

}  // namespace lumenor::pty
