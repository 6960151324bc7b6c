#pragma once
// The programs a new terminal tab offers: found on this machine, each a program and its
// arguments for pty_spawn.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pty_api.h"
#include "pty/launch.h"

namespace lumenor::pty {

struct Profile {
  std::string name;
  std::string cmd;
  std::vector<std::string> args;
  bool operator==(const Profile&) const = default;
};

// A program's standard output, or none when it could not be run.
using Capture =
    std::function<std::optional<std::string>(const std::string& exe, const std::vector<std::string>& args)>;

// The names `wsl.exe -l -q` printed (UTF-16LE, one a line), in order.
std::vector<std::string> wsl_distributions(std::string_view utf16le);

// Windows: Windows PowerShell, PowerShell (pwsh) when installed, Command Prompt, each WSL
// distribution, Git Bash when installed. Elsewhere: the user's shell, then /bin/sh.
std::vector<Profile> list_profiles(const Environment& env, PathRules rules, const IsProgram& is_program,
                                   const Capture& capture);

}  // namespace lumenor::pty
