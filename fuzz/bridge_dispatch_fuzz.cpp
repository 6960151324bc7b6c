// Bridge messages, one per line, decoded and run against a fresh shell on the sim seams, the
// answers printed as the bridge would print them. Nothing is written: the shell has no data
// directory, and the sim clock makes every wait for a window instant. Terminal and file
// commands are left out: they start real programs and touch real files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_table.h"
#include "host/bridge/message.h"
#include "support/fake_host.h"

namespace {
constexpr int kMaxMessages = 32;  // enough to build up a state; each input stays quick

// What a request decodes to, the id's type among it.
std::string described(const lumenor::bridge::Request& r) {
  using namespace lumenor::bridge;
  if (const auto* bad = std::get_if<BadRequest>(&r))
    return "bad " + bad->id.dump() + std::to_string(static_cast<int>(bad->id.type())) + bad->error;
  if (const auto* dialog = std::get_if<DialogRequest>(&r)) return "dialog " + dialog->id.dump();
  const auto& c = std::get<CommandRequest>(r);
  return "cmd " + c.id.dump() + std::to_string(static_cast<int>(c.id.type())) + c.name + " " + c.args.dump();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumenor;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  test::SimWorld world;
  world.main_window();
  world.app("Editor", "editor.exe");
  for (int n = 0; n < kMaxMessages && !input.empty(); ++n) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    bridge::Request request = bridge::decode_message(line);
    // The plain envelope is read without the full parse; a trailing space takes the full parse.
    if (described(request) != described(bridge::decode_message(std::string(line) + " "))) std::abort();
    if (auto* command = std::get_if<bridge::CommandRequest>(&request)) {
      // Terminals and the file viewer work on this machine, whichever desktop the shell
      // drives: a fuzzer must never pick one by name.
      if (command->name.starts_with("pty_") || command->name == "list_dir" || command->name == "read_file" ||
          command->name == "write_file")
        continue;
      Result result = dispatch(world.shell, command->name, command->args);
      (void)bridge::answer_text(std::move(command->id), std::move(result));
    } else if (auto* bad = std::get_if<bridge::BadRequest>(&request)) {
      (void)bridge::answer_text(std::move(bad->id), Error{std::move(bad->error)});
    }
    world.host.run_main();
  }
  return 0;
}
