#include "app/command_table.h"

#include <unordered_map>

#include "app/command.h"
#include "app/core_commands.h"
#include "window_manager/workspaces.h"

namespace lumenor {

namespace {

const std::unordered_map<std::string_view, Command>& table() {
  static const std::unordered_map<std::string_view, Command> commands = [] {
    const Command rows[] = {
        command("quit_app", quit_app),
        command("hide_overlays", hide_overlays),
        command("workspace_current", wm::workspace_current),
    };
    std::unordered_map<std::string_view, Command> by_name;
    for (const Command& c : rows) by_name.emplace(c.name, c);
    return by_name;
  }();
  return commands;
}

}  // namespace

Result dispatch(Shell& shell, std::string_view name, const Json& args) {
  auto it = table().find(name);
  if (it == table().end()) return Result::failure("Command " + std::string(name) + " not found");
  return it->second.run(shell, args);
}

}  // namespace lumenor
