#pragma once
// What a terminal starts, where, and with which environment: decided here, on any platform,
// so that the rules are tested on Linux too.
#include <functional>
#include <optional>
#include <string>

#include "platform/pty_api.h"
#include "platform/registry_api.h"

namespace lumenor::pty {

inline constexpr char machine_environment_key[] =
    R"(System\CurrentControlSet\Control\Session Manager\Environment)";
inline constexpr char user_environment_key[] = "Environment";

// The value of name, or none; names compare without case under the windows rules.
const std::string* find(const Environment& env, std::string_view name, PathRules rules);

// The process environment, then the machine's environment key without USERNAME, then the
// user's; a later value replaces an earlier one of the same name, except that the user's PATH
// is appended to the PATH so far after a ';'. REG_EXPAND_SZ values are expanded against what
// has been gathered before them.
Environment merge_environment(Environment process, const std::vector<RegistryValue>& machine,
                              const std::vector<RegistryValue>& user, PathRules rules);

// %NAME% references replaced by their values; unknown ones are kept as written.
std::string expand(std::string_view text, const Environment& env, PathRules rules);

// USERPROFILE when it is set and valid UTF-8, else ".".
std::string working_directory(const Environment& process);

using IsProgram = std::function<bool(const std::string&)>;

// Each PATH directory in order: the name unchanged, then with its extension replaced by each
// of PATHEXT (".EXE" without it); the name unchanged when nothing is found.
std::string find_program_windows(const std::string& name, const Environment& env,
                                 const IsProgram& is_program);

// A name with a '/' is used as given. Otherwise the PATH directories are searched for the name,
// then for the name without a ".exe" ending; when neither exists the user's shell (SHELL, else
// /bin/sh) runs instead, so the dashboard's "powershell.exe" terminals work here too.
std::string find_program_posix(const std::string& name, const Environment& env, const IsProgram& is_program);

// The process's environment merged with the registry's, as a spawned program gets it.
Environment launch_environment(PtyApi& pty, RegistryApi& registry);

// The whole decision for one spawn; args follow the program unchanged.
PtyLaunch plan_launch(const std::string& cmd, PtyApi& pty, RegistryApi& registry,
                      std::vector<std::string> args = {});

bool valid_utf8(std::string_view s);

}  // namespace lumenor::pty
