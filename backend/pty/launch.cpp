#include "pty/launch.h"

#include <algorithm>

#include "text/text.h"

namespace lumenor::pty {

namespace {

bool same_name(std::string_view a, std::string_view b, PathRules rules) {
  return rules == PathRules::windows ? text::iequals_ascii(a, b) : a == b;
}

// The pointer leads into env, so it must be used before anything is added to env.
EnvVar* find_var(Environment& env, std::string_view name, PathRules rules) {
  auto it =
      std::find_if(env.begin(), env.end(), [&](const EnvVar& v) { return same_name(v.name, name, rules); });
  return it == env.end() ? nullptr : &*it;
}

void set(Environment& env, const std::string& name, std::string value, PathRules rules) {
  if (EnvVar* v = find_var(env, name, rules))
    v->value = std::move(value);
  else
    env.push_back({name, std::move(value)});
}

// Empty parts are dropped: "a;;b;" gives a and b. join depends on this, since it calls back() on
// each directory.
std::vector<std::string> split(std::string_view s, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find(separator, start);
    std::string part(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The name with its extension (after the last '.' of the file name) replaced.
std::string with_extension(const std::string& name, const std::string& extension) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("/\\");
  // A dot counts only inside the file name and not as its first character: "C:\a.b\tool" and
  // "C:\bin\.rc" have no extension and get the new one appended, while "C:\bin\tool.exe" has its
  // ending replaced.
  const bool has_extension =
      dot != std::string::npos && dot != 0 && (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? name.substr(0, dot) : name) + extension;
}

}  // namespace

const std::string* find(const Environment& env, std::string_view name, PathRules rules) {
  auto it =
      std::find_if(env.begin(), env.end(), [&](const EnvVar& v) { return same_name(v.name, name, rules); });
  return it == env.end() ? nullptr : &it->value;
}

std::string expand(std::string_view text, const Environment& env, PathRules rules) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find('%', i);
    const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    // Without a closing '%' no reference can follow, so the rest is copied as it stands.
    if (close == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const std::string* value = name.empty() ? nullptr : find(env, name, rules);
    if (value) {
      // The value goes straight to the output and is not scanned again, so a variable that names
      // itself cannot loop.
      out += *value;
      i = close + 1;
    } else {
      out += '%';
      out += name;
      // In "50% of %TEMP%" the first pair encloses " of ", which is unknown; resuming at its
      // second '%' still lets %TEMP% expand.
      i = close;  // that '%' may open the next reference
    }
  }
  return out;
}

Environment merge_environment(Environment env, const std::vector<RegistryValue>& machine,
                              const std::vector<RegistryValue>& user, PathRules rules) {
  // env is captured by reference, so each value sees the variables set before it; a reference to
  // one that comes later in the list stays as written.
  auto value_of = [&](const RegistryValue& v) { return v.expand ? expand(v.data, env, rules) : v.data; };
  for (const RegistryValue& v : machine)
    if (!same_name(v.name, "USERNAME", rules)) set(env, v.name, value_of(v), rules);
  for (const RegistryValue& v : user) {
    std::string value = value_of(v);
    EnvVar* path = same_name(v.name, "PATH", rules) ? find_var(env, "PATH", rules) : nullptr;
    if (path && !path->value.empty())
      path->value += ";" + value;
    else
      set(env, v.name, std::move(value), rules);
  }
  return env;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces; 9 marks a byte that cannot
    // start a character.
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || (n > 0 && i + n >= s.size())) return false;
    // The mask keeps the lead byte's payload bits: E2 82 AC has n = 2 and mask 0x0f, so cp goes
    // 0x2, 0x82, 0x20AC.
    std::uint32_t cp = n == 0 ? c : c & (0x3f >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    // The smallest code point each length may carry, indexed by n. It rejects overlong forms such
    // as C0 80, which decodes to 0 but needs at least 0x80; surrogates and values above 0x10ffff
    // fail too.
    static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

std::string working_directory(const Environment& process) {
  // USERPROFILE is a Windows name, so it is looked up as Windows would.
  const std::string* home = find(process, "USERPROFILE", PathRules::windows);
  return home && valid_utf8(*home) ? *home : ".";
}

std::string find_program_windows(const std::string& name, const Environment& env,
                                 const IsProgram& is_program) {
  const std::string* path = find(env, "PATH", PathRules::windows);
  if (!path || name.find_first_of("/\\:") != std::string::npos) return name;
  const std::string* pathext = find(env, "PATHEXT", PathRules::windows);
  const std::vector<std::string> extensions = split(pathext ? *pathext : ".EXE", ';');
  for (const std::string& dir : split(*path, ';')) {
    const std::string candidate = text::join_path(dir, name, '\\');
    if (is_program(candidate)) return candidate;
    for (const std::string& ext : extensions)
      if (is_program(with_extension(candidate, ext))) return with_extension(candidate, ext);
  }
  return name;
}

std::string find_program_posix(const std::string& name, const Environment& env, const IsProgram& is_program) {
  if (name.find('/') != std::string::npos) return name;
  const std::string* path = find(env, "PATH", PathRules::posix);
  const std::vector<std::string> dirs = path ? split(*path, ':') : std::vector<std::string>{};
  std::vector<std::string> names{name};
  if (name.size() > 4 && text::iequals_ascii(name.substr(name.size() - 4), ".exe"))
    names.push_back(name.substr(0, name.size() - 4));
  for (const std::string& n : names)
    for (const std::string& dir : dirs)
      if (is_program(text::join_path(dir, n, '/'))) return text::join_path(dir, n, '/');
  const std::string* shell = find(env, "SHELL", PathRules::posix);
  return shell && !shell->empty() ? *shell : "/bin/sh";
}

Environment launch_environment(PtyApi& pty, RegistryApi& registry) {
  return merge_environment(
      pty.environment(), registry.string_values(RegistryRoot::local_machine, machine_environment_key),
      registry.string_values(RegistryRoot::current_user, user_environment_key), pty.rules());
}

PtyLaunch plan_launch(const std::string& cmd, PtyApi& pty, RegistryApi& registry,
                      std::vector<std::string> args) {
  const PathRules rules = pty.rules();
  std::string cwd = working_directory(pty.environment());
  Environment env = launch_environment(pty, registry);
  // A pty has no terminal type of its own; the UI's terminal is xterm-compatible.
  if (rules == PathRules::posix && !find(env, "TERM", rules)) env.push_back({"TERM", "xterm-256color"});
  auto is_program = [&pty](const std::string& p) { return pty.is_program(p); };
  std::string program = rules == PathRules::windows ? find_program_windows(cmd, env, is_program)
                                                    : find_program_posix(cmd, env, is_program);
  return {std::move(program), std::move(cwd), std::move(env), std::move(args)};
}

}  // namespace lumenor::pty
