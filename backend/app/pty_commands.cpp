/*
 * Hands each terminal command to the shell's ptys and returns their result unchanged. Nothing is
 * checked here: whether an id, a size or a byte count is accepted is decided there.
 */
#include "app/pty_commands.h"

#include <utility>

namespace lumenor::pty {

Result pty_spawn(Shell& shell, std::string cmd, std::uint16_t cols, std::uint16_t rows) {
  return shell.ptys.spawn(cmd, cols, rows);
}

Result pty_write(Shell& shell, std::uint32_t id, std::string data) {
  return shell.ptys.write(id, std::move(data));
}

Result pty_resize(Shell& shell, std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  return shell.ptys.resize(id, cols, rows);
}

Result pty_kill(Shell& shell, std::uint32_t id) { return shell.ptys.kill(id); }

Result pty_ack(Shell& shell, std::uint32_t id, std::size_t bytes) { return shell.ptys.ack(id, bytes); }

}  // namespace lumenor::pty
