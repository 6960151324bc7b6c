// The UI's typed contract and the backend must name the same commands with the same argument
// keys, and the same events with the same payload types: a drift shows up here, not as a
// failing click or a listener that never hears.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/command_table.h"
#include "platform/events.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

struct UiCommand {
  std::string name;
  std::vector<std::string> keys;
};

std::vector<UiCommand> ui_commands(const std::string& contract) {
  const auto begin = contract.find("export interface Commands {");
  const auto end = contract.find("\n}", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string body = contract.substr(begin, end - begin);
  const std::regex entry(R"((\w+):\s*\[\s*(None|\{([^}]*)\}))");
  const std::regex key(R"((\w+)\??\s*:)");
  std::vector<UiCommand> out;
  for (std::sregex_iterator it(body.begin(), body.end(), entry), last; it != last; ++it) {
    UiCommand c{(*it)[1], {}};
    const std::string args = (*it)[3];
    for (std::sregex_iterator k(args.begin(), args.end(), key); k != last; ++k) c.keys.push_back((*k)[1]);
    out.push_back(std::move(c));
  }
  return out;
}

TEST(Contract, EveryCommandOfTheUiExistsWithTheSameArgumentKeys) {
  const auto commands = ui_commands(test::read_text(LUMENOR_UI_CONTRACT));
  ASSERT_GT(commands.size(), 20u);
  // Named by the UI ahead of the backend; each leaves this list when it lands.
  const std::set<std::string> pending = {};
  for (const UiCommand& c : commands) {
    SCOPED_TRACE(c.name);
    const auto keys = argument_keys(c.name);
    if (pending.count(c.name)) {
      EXPECT_FALSE(keys) << "now in the backend: drop it from the pending list";
      continue;
    }
    ASSERT_TRUE(keys) << "the UI calls a command the backend does not have";
    EXPECT_EQ(std::set<std::string>(keys->begin(), keys->end()),
              std::set<std::string>(c.keys.begin(), c.keys.end()));
  }
}

TEST(Contract, EveryCommandOfTheBackendIsTypedForTheUi) {
  std::set<std::string> ui;
  for (const UiCommand& c : ui_commands(test::read_text(LUMENOR_UI_CONTRACT))) ui.insert(c.name);
  ASSERT_GT(ui.size(), 20u);
  for (std::string_view name : command_names()) EXPECT_TRUE(ui.count(std::string(name))) << name;
}

// Event name → payload type, one per line of the Events interface, spaces as written.
std::map<std::string, std::string> ui_events(const std::string& contract) {
  const auto begin = contract.find("export interface Events {");
  const auto end = contract.find("\n}", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string body = contract.substr(begin, end - begin);
  const std::regex entry(R"re(\s*"([\w-]+)":\s*(.+);\s*)re");
  std::map<std::string, std::string> out;
  std::istringstream lines(body);
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, entry)) out[m[1]] = m[2];
  return out;
}

TEST(Contract, TheUiAndTheBackendNameTheSameEventsWithTheSamePayloads) {
  const auto ui = ui_events(test::read_text(LUMENOR_UI_CONTRACT));
  ASSERT_GT(ui.size(), 10u);
  std::map<std::string, std::string> backend;
  for (const event::Named& e : event::all) backend[std::string(e.name)] = std::string(e.ui_type);
  EXPECT_EQ(backend, ui);
}

}  // namespace
}  // namespace lumenor
