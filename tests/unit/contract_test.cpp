// The UI's typed contract and the backend must name the same commands with the same argument
// keys, and the same events with the same payload types: a drift shows up here, not as a
// failing click or a listener that never hears.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/command_table.h"
#include "host/bridge/message.h"
#include "platform/events.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

using namespace std::string_view_literals;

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

// The layout the UI reads: ui/src/host.test.ts decodes the same bytes.
TEST(Contract, ATerminalsOutputFrameIsItsKindItsIdLittleEndianAndTheBytes) {
  using namespace std::string_literals;
  const struct {
    PtyData data;
    std::string frame;
  } cases[] = {
      {{7, ""}, "\x01\x07\x00\x00\x00"s},
      {{0x04030201, "hi\0\xff"sv}, "\x01\x01\x02\x03\x04hi\0\xff"s},
      {{0xffffffff, "\r\n"}, "\x01\xff\xff\xff\xff\r\n"s},
  };
  for (const auto& c : cases) EXPECT_EQ(pty_data_frame(c.data), c.frame) << c.data.id;
}

// The same for a text answered in a binary frame: the id's JSON text with its length first.
TEST(Contract, AnAnswersFrameIsItsKindTheIdsTextWithItsLengthAndTheText) {
  using namespace std::string_literals;
  const struct {
    Json id;
    std::string_view value;
    std::string frame;
  } cases[] = {
      {7, "",
       "\x02\x01\x00\x00\x00"
       "7"s},
      {"x", "h\xc3\xa9\0"sv, "\x02\x03\x00\x00\x00\"x\"h\xc3\xa9\0"s},
      {1234567890123, "\"\\",
       "\x02\x0d\x00\x00\x00"
       "1234567890123\"\\"s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge::answer_frame_head(c.id) + std::string(c.value), c.frame) << c.id;
}

}  // namespace
}  // namespace lumenor
