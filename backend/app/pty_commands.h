#pragma once
// The terminal commands of the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::pty {

// args: absent (or null) runs the program with none, as before.
Result pty_spawn(Shell& shell, std::string cmd, std::uint16_t cols, std::uint16_t rows,
                 std::optional<std::vector<std::string>> args);
// [{name, cmd, args}]: the programs a new terminal tab offers on this machine.
Result pty_profiles(Shell& shell);
// The reason a terminal's link is not opened, or none: only http, https and mailto addresses
// of printable characters, at most 2,048 bytes, go to the system's opener.
std::optional<std::string> link_refusal(std::string_view url);
// Opens an address a terminal showed, with the system's default program for it.
Result open_url(Shell& shell, std::string url);
Result pty_write(Shell& shell, std::uint32_t id, std::string data);
Result pty_resize(Shell& shell, std::uint32_t id, std::uint16_t cols, std::uint16_t rows);
Result pty_kill(Shell& shell, std::uint32_t id);
Result pty_ack(Shell& shell, std::uint32_t id, std::size_t bytes);

}  // namespace lumenor::pty
