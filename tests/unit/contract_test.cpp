// The UI's typed contract and the backend's command table must name the same commands with
// the same argument keys: a drift shows up here, not as a failing click.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/command_table.h"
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

}  // namespace
}  // namespace lumenor
