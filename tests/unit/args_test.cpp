/*
 * Runs small command handlers on JSON arguments and checks the value or the exact error text that
 * comes back. The echo handlers return what they were given, so a table row can state a JSON input
 * and the JSON or message expected from it. command() binds a name, a handler and the argument
 * keys into a Command, whose run() takes the parsed arguments. Further tests cover signed JSON
 * integers, a handler that must stay uncalled after a failed argument, and the name lookup of
 * dispatch().
 */
#include <gtest/gtest.h>

#include "app/command.h"
#include "app/command_table.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

// Commands built here with the real decoders, so every argument type is covered whether or
// not a command of the table uses it yet.
Result echo_u8(Shell&, std::uint8_t v) { return Result::success(v); }
Result echo_u16(Shell&, std::uint16_t v) { return Result::success(v); }
Result echo_u32(Shell&, std::uint32_t v) { return Result::success(v); }
// The error text calls this type usize. The table passes 18446744073709551615, which is 2^64 - 1,
// so that row needs a std::size_t of 64 bits.
Result echo_index(Shell&, std::size_t v) { return Result::success(v); }
// The table uses 0.5 and 1, which a float holds exactly, so the echo equals the JSON number
// without a tolerance. A value such as 0.1 would come back changed by the narrowing to float.
Result echo_number(Shell&, float v) { return Result::success(v); }
Result echo_bool(Shell&, bool v) { return Result::success(v); }
Result echo_string(Shell&, std::string v) { return Result::success(v); }
// A missing key and an explicit null both arrive here as an empty optional and are echoed as null,
// so the result alone cannot tell them apart. A value of another type, such as 5, is an error and
// not an empty optional.
Result echo_optional(Shell&, std::optional<std::string> v) {
  return v ? Result::success(*v) : Result::success();
}
Result echo_strings(Shell&, std::vector<std::string> v) { return Result::success(v); }
Result echo_map(Shell&, std::map<std::string, std::string> v) { return Result::success(v); }
Result echo_kind(Shell&, SlotKind v) { return Result::success(slot_kind_name(v)); }
// Flattens each report into an array in a fixed order, so the expected text does not depend on the
// key order of the input. One row lists page first and id last to show this.
Result echo_reports(Shell&, std::vector<SlotReport> v) {
  // Starting from an array makes an empty list echo as []; a default Json would be null and the
  // row with no rects would not match.
  Json out = Json::array();
  for (const auto& r : v)
    out.push_back({r.id, r.rect.x, r.rect.y, r.rect.w, r.rect.h, slot_kind_name(r.kind), r.page});
  return Result::success(out);
}
// Both rows that use this handler expect an error, so "ran" is not compared. The four parameters
// are there to give the decoder an order to follow.
Result four(Shell&, std::uint8_t, std::uint8_t, std::size_t, std::uint8_t) { return Result::success("ran"); }

// Exactly one of ok and error is set in a row, and a non-null ok selects the success checks.
struct Case {
  Command cmd;
  const char* args;
  const char* ok;     // expected result as JSON text, or null
  const char* error;  // expected error text, or null
};

// Integer rows pair the largest accepted value with the first refused one: 255 and 256 for u8,
// 65535 and 65536 for u16, 4294967295 and 4294967296 for u32. An integer out of range is an
// invalid value, another JSON type is an invalid type, and a key the handler did not declare, such
// as state, is ignored.
TEST(ArgumentDecoding, AcceptsExactlyWhatEachTypeAllows) {
  test::SimWorld world;
  const Case cases[] = {
      {command("set_current_page", echo_u8, "page"), R"({"page":255})", "255", nullptr},
      {command("set_current_page", echo_u8, "page"), R"({"page":256})", nullptr,
       "invalid args `page` for command `set_current_page`: invalid value: integer `256`, expected u8"},
      {command("set_current_page", echo_u8, "page"), R"({"page":-1})", nullptr,
       "invalid args `page` for command `set_current_page`: invalid value: integer `-1`, expected u8"},
      {command("set_current_page", echo_u8, "page"), R"({"page":1.5})", nullptr,
       "invalid args `page` for command `set_current_page`: invalid type: floating point `1.5`, expected u8"},
      {command("set_current_page", echo_u8, "page"), R"({"page":"2"})", nullptr,
       "invalid args `page` for command `set_current_page`: invalid type: string \"2\", expected u8"},
      {command("set_current_page", echo_u8, "page"), R"({})", nullptr,
       "command set_current_page missing required key page"},
      {command("set_current_page", echo_u8, "page"), R"({"page":3,"state":{}})", "3", nullptr},
      {command("pty_resize", echo_u16, "cols"), R"({"cols":65535})", "65535", nullptr},
      {command("pty_resize", echo_u16, "cols"), R"({"cols":65536})", nullptr,
       "invalid args `cols` for command `pty_resize`: invalid value: integer `65536`, expected u16"},
      {command("pty_kill", echo_u32, "id"), R"({"id":4294967295})", "4294967295", nullptr},
      {command("pty_kill", echo_u32, "id"), R"({"id":4294967296})", nullptr,
       "invalid args `id` for command `pty_kill`: invalid value: integer `4294967296`, expected u32"},
      {command("ide_close", echo_index, "index"), R"({"index":18446744073709551615})", "18446744073709551615",
       nullptr},
      {command("ide_close", echo_index, "index"), R"({"index":-3})", nullptr,
       "invalid args `index` for command `ide_close`: invalid value: integer `-3`, expected usize"},
      {command("set_volume", echo_number, "v"), R"({"v":0.5})", "0.5", nullptr},
      {command("set_volume", echo_number, "v"), R"({"v":1})", "1.0", nullptr},
      {command("set_volume", echo_number, "v"), R"({"v":null})", nullptr,
       "invalid args `v` for command `set_volume`: invalid type: null, expected f32"},
      {command("set_mute", echo_bool, "muted"), R"({"muted":false})", "false", nullptr},
      {command("set_mute", echo_bool, "muted"), R"({"muted":0})", nullptr,
       "invalid args `muted` for command `set_mute`: invalid type: integer `0`, expected a boolean"},
      {command("read_file", echo_string, "path"), R"({"path":"C:\\a"})", R"("C:\\a")", nullptr},
      {command("read_file", echo_string, "path"), R"({"path":null})", nullptr,
       "invalid args `path` for command `read_file`: invalid type: null, expected a string"},
      {command("ide_new", echo_optional, "folder"), R"({})", "null", nullptr},
      {command("ide_new", echo_optional, "folder"), R"({"folder":null})", "null", nullptr},
      {command("ide_new", echo_optional, "folder"), R"({"folder":"D:\\src"})", R"("D:\\src")", nullptr},
      {command("ide_new", echo_optional, "folder"), R"({"folder":5})", nullptr,
       "invalid args `folder` for command `ide_new`: invalid type: integer `5`, expected a string or null"},
      {command("launch_and_attach", echo_strings, "args"), R"({"args":["a","b c"]})", R"(["a","b c"])",
       nullptr},
      {command("launch_and_attach", echo_strings, "args"), R"({"args":["a",1]})", nullptr,
       "invalid args `args` for command `launch_and_attach`: invalid type: integer `1`, expected a string"},
      {command("im_set_paths", echo_map, "paths"), R"({"paths":{"qq":"Q.exe"}})", R"({"qq":"Q.exe"})",
       nullptr},
      {command("im_set_paths", echo_map, "paths"), R"({"paths":{"qq":null}})", nullptr,
       "invalid args `paths` for command `im_set_paths`: invalid type: null, expected a string"},
      {command("launch_and_attach", echo_kind, "kind"), R"({"kind":"we_com"})", R"("we_com")", nullptr},
      {command("launch_and_attach", echo_kind, "kind"), R"({"kind":"WeCom"})", nullptr,
       "invalid args `kind` for command `launch_and_attach`: unknown variant `WeCom`, expected one of "
       "`terminal`, `ide`, `we_chat`, `qq`, `we_com`, `desktop_app`, `custom`"},
      {command("report_slot_rects", echo_reports, "rects"),
       R"({"rects":[{"page":2,"kind":"ide","rect":{"h":4,"w":3,"y":-2,"x":1},"id":"ide","extra":1}]})",
       R"([["ide",1,-2,3,4,"ide",2]])", nullptr},
      {command("report_slot_rects", echo_reports, "rects"),
       R"({"rects":[{"id":"ide","rect":{"x":1,"y":2,"w":3},
       "kind":"ide","page":2}]})",
       nullptr, "invalid args `rects` for command `report_slot_rects`: missing field `h`"},
      {command("report_slot_rects", echo_reports, "rects"),
       R"({"rects":[{"id":"a","rect":{"x":2147483648,"y":0,"w":0,"h":0},"kind":"ide","page":2}]})", nullptr,
       "invalid args `rects` for command `report_slot_rects`: invalid value: integer `2147483648`, expected "
       "i32"},
      {command("report_slot_rects", echo_reports, "rects"), R"({"rects":[]})", "[]", nullptr},
      // Arguments are read in declared order: the first failing one decides.
      {command("move_custom_to_workspace", four, "sourceWs", "pageId", "index", "targetWs"),
       R"({"sourceWs":0,"index":0})", nullptr,
       "command move_custom_to_workspace missing required key pageId"},
      {command("move_custom_to_workspace", four, "sourceWs", "pageId", "index", "targetWs"),
       R"({"sourceWs":300,"targetWs":"x"})", nullptr,
       "invalid args `sourceWs` for command `move_custom_to_workspace`: invalid value: integer `300`, "
       "expected u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd.name) + " " + c.args);
    const Result r = c.cmd.run(world.shell, Json::parse(c.args));
    if (c.ok) {
      ASSERT_TRUE(r.ok) << r.error;
      // Compared as parsed JSON, so spacing does not matter and numbers match by value: the row
      // expecting 1.0 would also accept an integer 1.
      EXPECT_EQ(r.value, Json::parse(c.ok));
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// The JSON parser stores non-negative integers as unsigned, while a Json built from a C++ int
// holds a signed one. The decoder must take 7 in both forms and still refuse -1.
TEST(ArgumentDecoding, SignedJsonIntegersDecodeByValue) {
  test::SimWorld world;
  const Command cmd = command("set_current_page", echo_u8, "page");
  EXPECT_EQ(cmd.run(world.shell, Json{{"page", 7}}).value, 7);
  EXPECT_EQ(cmd.run(world.shell, Json{{"page", -1}}).error,
            "invalid args `page` for command `set_current_page`: invalid value: integer `-1`, expected u8");
  const Command rects = command("report_slot_rects", echo_reports, "rects");
  EXPECT_EQ(
      rects
          .run(world.shell, Json::parse(R"({"rects":[{"id":"a","rect":{"x":-2147483648,"y":2147483647,"w":0,
            "h":0},"kind":"qq","page":3}]})"))
          .value,
      Json::parse(R"([["a",-2147483648,2147483647,0,0,"qq",3]])"));
}

TEST(ArgumentDecoding, HandlerDoesNotRunWhenAnArgumentFails) {
  test::SimWorld world;
  int runs = 0;
  // The unary plus turns the handler below into a plain function pointer, which needs a lambda
  // without captures. A static variable can be used without capturing it, so the count goes
  // through this pointer.
  static int* counter = nullptr;
  // Assigned here and not in the initializer, which runs once: if the test is repeated in one
  // process, runs is a new local each time.
  counter = &runs;
  const Command cmd = command(
      "workspace_close",
      +[](Shell&, std::uint8_t, bool) -> Result {
        ++*counter;
        return Result::success();
      },
      "id", "release");
  // The id decodes in both calls and only release is missing or of the wrong type. A decoder that
  // called the handler before reading the last argument would show up in the count.
  EXPECT_FALSE(cmd.run(world.shell, Json::parse(R"({"id":1})")).ok);
  EXPECT_FALSE(cmd.run(world.shell, Json::parse(R"({"id":1,"release":"yes"})")).ok);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(cmd.run(world.shell, Json::parse(R"({"id":1,"release":true})")).ok);
  EXPECT_EQ(runs, 1);
}

// Names are case-sensitive and go into the error text as given, so the empty name leaves two
// spaces in the message.
TEST(Dispatch, NamesMatchExactly) {
  test::SimWorld world;
  EXPECT_EQ(dispatch(world.shell, "Workspace_current", Json::object()).error,
            "Command Workspace_current not found");
  EXPECT_EQ(dispatch(world.shell, "", Json::object()).error, "Command  not found");
  const Result r = dispatch(world.shell, "workspace_current", Json::parse(R"({"state":1})"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, 0);
}

}  // namespace
}  // namespace lumenor
