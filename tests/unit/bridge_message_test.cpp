/*
 * Checks how a bridge message is measured, decoded and answered. `nesting_depth`, `value_count`
 * and `widest_object` each measure raw text, and their tests fix the counting rules by which the
 * limit cases for `decode_message` are worked out. The other decoding tests sort texts into a
 * command, a dialog request or a bad request; a refusal is compared by its error and by the id it
 * hands back. The last test covers the way out, from a result to the answer's text.
 */
#include <gtest/gtest.h>

#include "host/bridge/message.h"

namespace lumenor::bridge {
namespace {

// Puts `depth` arrays around `inner`: nested(2) is `[[0]]` and nested(0) is a bare `0`. As the
// value of an object's member it lies one level deeper, which the limit cases below count on.
std::string nested(std::size_t depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Brackets count only outside strings, so escapes have to be followed: in the fourth text `\"`
// does not end its string while the quote after `\\` does, which leaves the outer array and `{}`
// for a depth of 2. The text need not be valid JSON.
TEST(NestingDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"0", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"(["[[[[", "\"[[", "\\", {}])", 2},
      {R"("[[[[[")", 0},
      {"]]]][[", 2},  // stray closers never go below zero
      {nested(47'500), 47'500},
  };
  for (const Case& c : cases) {
    // The trace is cut short because the last text is 95,001 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(nesting_depth(c.text), c.depth);
  }
}

// The limit is spelled out in the text, so a change of the limit fails here until the message and
// the cases built around 128 follow.
const std::string kTooDeep = "invalid request: nested deeper than 128 levels";

// A message refused before it is built: the error, and the id read from it (null when none
// can be trusted).
struct Refusal {
  std::string text;
  Json id;
};

// A failed ASSERT returns from this helper only, so the caller's loop goes on with the next case.
// It has to come before std::get, which throws when the variant holds another type.
void expect_refused(const Refusal& c, const std::string& error) {
  SCOPED_TRACE(c.text.substr(0, 60));
  const Request r = decode_message(c.text);
  ASSERT_TRUE(std::holds_alternative<BadRequest>(r));
  EXPECT_EQ(std::get<BadRequest>(r).error, error);
  EXPECT_EQ(std::get<BadRequest>(r).id, c.id);
}
// One text serves several faults: input that is not JSON, JSON that is not an object, and a
// command that is missing or not a string.
const std::string kShape = "invalid request: expected {\"id\", \"cmd\", \"args\"} or {\"id\", \"dialog\"}";

TEST(DecodeMessage, RefusesDeepNestingWithoutBuildingIt) {
  // Where the id stands matters as much as the depth. It is found after the deep part too
  // ("late"), but an id that is itself an array comes back as null, even nested(127), which with
  // its object is 128 deep and breaks no limit by itself. The two unclosed texts get the depth
  // error and not the shape error, so depth is judged before validity.
  const Refusal cases[] = {
      {R"({"id":7,"cmd":"x","args":)" + nested(47'500) + "}", 7},
      {R"({"cmd":"x","args":{"a":)" + nested(128) + R"(},"id":"late"})", "late"},
      {R"({"id":)" + nested(47'500) + R"(,"cmd":"x"})", nullptr},
      {R"({"id":)" + nested(127) + R"(,"cmd":"x","args":)" + nested(200) + "}", nullptr},
      {R"({"id":3,"dialog":)" + nested(47'500, "{}") + "}", 3},
      {nested(47'500), nullptr},
      // Not JSON as a whole: no id can be trusted.
      {R"({"id":5,"cmd":"x","args":)" + std::string(47'500, '['), nullptr},
      {R"({"id":6,"cmd":"x","args":)" + std::string(47'500, '{'), nullptr},
  };
  for (const Refusal& c : cases) expect_refused(c, kTooDeep);
}

TEST(ValueCount, CountsContainersCommasAndColonsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  // The count is one, plus one for each opening bracket, comma and colon outside strings.
  // `{"a":[1,2],"b":[3]}` gives 1 + 3 + 2 + 2 = 8: one object, two keys, two arrays and three
  // numbers.
  const Case cases[] = {
      {"0", 1},
      {"[0,0,0]", 4},
      {R"({"a":[1,2],"b":[3]})", 8},
      {R"({"a":[],"b":{}})", 7},  // five, and one more per empty container
      {R"(["a,b:c[{", "\",:", 1])", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_count(c.text), c.count);
  }
}

TEST(WidestObject, CountsTheKeysOfEachObjectAtItsOwnLevel) {
  struct Case {
    std::string text;
    std::size_t keys;
  };
  // The result is the largest single object, not a sum: the second text has three keys outside and
  // one inside and gives 3. Colons within strings are no keys, and the text may be cut off or
  // unbalanced.
  const Case cases[] = {
      {"[1,2,3]", 0},
      {R"({"a":1,"b":{"c":2},"d":3})", 3},
      {R"({"a":{"b":1,"c":2,"d":3}})", 3},
      {R"([{"a":1},{"b":2,"c":3}])", 2},
      {R"({"a:b:c":"::", "d":[{"e":1}]})", 2},
      {R"(]}:{"a":1,"b":{)", 2},  // stray closers and colons outside any object count nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(widest_object(c.text), c.keys);
  }
}

// Each key is looked up among those before it while the object is built.
TEST(DecodeMessage, RefusesObjectsOfTooManyKeysWithoutBuildingThem) {
  // Gives `{"k0":0,"k1":0}` for 2. The names differ, so the parsed object has exactly `n` members;
  // repeated keys would collapse into one.
  const auto keys = [](std::size_t n) {
    std::string text = "{";
    for (std::size_t i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}";
  };
  // The wide part sits two objects down. The top level has three keys and `args` has one, so only
  // the part passed in can go over the limit.
  const auto command = [](const std::string& args) {
    return R"({"id":4,"cmd":"x","args":{"paths":)" + args + "}}";
  };
  // The limit is inclusive: exactly `max_keys` keys are accepted and kept.
  const Request at_limit = decode_message(command(keys(max_keys)));
  ASSERT_TRUE(std::holds_alternative<CommandRequest>(at_limit));
  EXPECT_EQ(std::get<CommandRequest>(at_limit).args["paths"].size(), max_keys);
  const std::string kTooWide = "invalid request: an object of more than 256 keys";
  // By the rule of `value_count`, 100,000 keys with their values come to 1 + 1 + 99,999 + 100,000
  // = 200,001, still under 262,144, so these texts are refused for their width and not for their
  // number of values.
  const Refusal cases[] = {
      {command(keys(max_keys + 1)), 4},
      {command("[" + keys(100'000) + "]"), 4},
      // The id is found among the top level's keys without keeping the others.
      {keys(100'000).insert(1, R"("id":"mine",)"), "mine"},
  };
  for (const Refusal& c : cases) expect_refused(c, kTooWide);
}

// Each value takes 16 bytes or more once built, however short its text.
TEST(DecodeMessage, RefusesMessagesOfTooManyValuesWithoutBuildingThem) {
  // By itself zeros(n) counts as n + 1 values: the starting one, the bracket and n - 1 commas.
  const auto zeros = [](std::size_t n) {
    std::string text = "[0";
    for (std::size_t i = 1; i < n; ++i) text += ",0";
    return text + "]";
  };
  const std::string kTooMany = "invalid request: more than 262144 values";
  // In the second text the id comes after more than eight million zeros and still has to be found.
  // In the third the array is the id itself, so the refusal carries null.
  const Refusal cases[] = {
      {R"({"id":7,"cmd":"x","args":{"rects":)" + zeros(max_values) + "}}", 7},
      {R"({"cmd":"x","args":)" + zeros(8u << 20) + R"(,"id":"late"})", "late"},
      {R"({"id":)" + zeros(max_values) + R"(,"cmd":"x"})", nullptr},
  };
  for (const Refusal& c : cases) expect_refused(c, kTooMany);
  // The object, its keys and their values are seven: the message at the limit, then one more.
  const auto message = [&](std::size_t n) { return R"({"id":1,"cmd":"x","args":)" + zeros(n) + "}"; };
  // The envelope counts 1 + 1 brace + 2 commas + 3 colons = 7, and zeros(n) adds its bracket and n
  // - 1 commas, which is n. So `max_values - 7` lands exactly on the limit and one more zero
  // passes it.
  const Request r = decode_message(message(max_values - 7));
  ASSERT_TRUE(std::holds_alternative<CommandRequest>(r));
  EXPECT_EQ(std::get<CommandRequest>(r).args.size(), max_values - 7);
  EXPECT_EQ(std::get<BadRequest>(decode_message(message(max_values - 6))).error, kTooMany);
}

TEST(DecodeMessage, AcceptsNestingUpToTheLimit) {
  // The whole message, object included, is 128 deep.
  const Request r = decode_message(R"({"id":1,"cmd":"x","args":)" + nested(127) + "}");
  ASSERT_TRUE(std::holds_alternative<CommandRequest>(r));
  EXPECT_EQ(std::get<CommandRequest>(r).args, Json::parse(nested(127)));
  EXPECT_TRUE(
      std::holds_alternative<BadRequest>(decode_message(R"({"id":1,"cmd":"x","args":)" + nested(128) + "}")));
  // A thousand brackets inside a string are no nesting; they arrive unchanged as the argument.
  EXPECT_EQ(std::get<CommandRequest>(
                decode_message(R"({"id":1,"cmd":"x","args":")" + std::string(1000, '[') + "\"}"))
                .args,
            std::string(1000, '['));
}

TEST(DecodeMessage, CommandsAndBadShapes) {
  struct Case {
    std::string text;
    Json id;
    std::string name;  // empty: a bad request
    Json args;
  };
  // A missing `args` becomes an empty object while a written `null` stays null. When only the
  // command is wrong the refusal keeps the id, but a text that fails to parse gives null even if
  // an id can be seen in it, as in the last case.
  const Case cases[] = {
      {R"({"id":1,"cmd":"workspace_list","args":{"a":1}})", 1, "workspace_list", {{"a", 1}}},
      {R"({"cmd":"x"})", nullptr, "x", Json::object()},
      {R"({"id":"s","cmd":"x","args":null})", "s", "x", nullptr},
      {R"({"id":2,"cmd":3})", 2, "", nullptr},
      {R"({"id":2})", 2, "", nullptr},
      {R"([1,2])", nullptr, "", nullptr},
      {"not json", nullptr, "", nullptr},
      {"", nullptr, "", nullptr},
      {"{\"id\":1,\"cmd\":\"\xff\"}", nullptr, "", nullptr},  // not UTF-8: not JSON
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Request r = decode_message(c.text);
    if (c.name.empty()) {
      ASSERT_TRUE(std::holds_alternative<BadRequest>(r));
      EXPECT_EQ(std::get<BadRequest>(r).id, c.id);
      EXPECT_EQ(std::get<BadRequest>(r).error, kShape);
    } else {
      ASSERT_TRUE(std::holds_alternative<CommandRequest>(r));
      const auto& command = std::get<CommandRequest>(r);
      EXPECT_EQ(command.id, c.id);
      EXPECT_EQ(command.name, c.name);
      EXPECT_EQ(command.args, c.args);
    }
  }
}

// What a request decodes to, the id's type among it (an answer prints 1 and 1.0 alike).
std::string described(const Request& r) {
  // For a refusal the id's type is its type_name(), which nlohmann/json gives as `number` for
  // integers and floats alike. The command branch prints type() instead, which tells unsigned,
  // signed and floating ids apart.
  if (const auto* bad = std::get_if<BadRequest>(&r))
    return "bad " + bad->id.dump() + " " + std::string(bad->id.type_name()) + " " + bad->error;
  if (const auto* dialog = std::get_if<DialogRequest>(&r)) return "dialog " + dialog->id.dump();
  const auto& c = std::get<CommandRequest>(r);
  return "cmd " + c.id.dump() + " " + std::to_string(static_cast<int>(c.id.type())) + " " + c.name + " " +
         c.args.dump();
}

// The envelope as the UI writes it is read without the full parse: it and its near misses
// decode as the same text and a space after it, which only the full parse reads.
TEST(DecodeMessage, ThePlainEnvelopeDecodesAsTheFullParseDoes) {
  // These 21 digits do not fit an unsigned 64-bit integer, so nlohmann/json reads them as a
  // floating-point number. The 18 nines in the list still fit.
  const std::string long_id = R"({"id":123456789012345678901,"cmd":"x"})";
  // The NULs are added by count, since a std::string made from a plain literal would end at the
  // first one.
  const std::string nul_after_args = R"({"id":1,"cmd":"x","args":{})" + std::string(3, '\0') + "}";
  const std::string nul_in_args = R"({"id":1,"cmd":"x","args":[1)" + std::string(1, '\0') + "]}";
  const std::string texts[] = {
      R"({"id":1,"cmd":"workspace_current"})",
      R"({"id":0,"cmd":"x","args":{}})",
      R"({"id":42,"cmd":"read_file","args":{"path":"/a \"b\" }"}})",
      R"({"id":7,"cmd":"x","args":[1,{"k":null}] })",
      R"({"id":7,"cmd":"x","args":"}"})",
      R"({"id":7,"cmd":"x","args":null})",
      R"({"id":999999999999999999,"cmd":"x"})",
      long_id,
      nul_after_args,
      nul_in_args,
      R"({"id":1,"cmd":"x","args":)"
      "\xEF\xBB\xBF"
      "{}}",
      "\xEF\xBB\xBF"
      R"({"id":1,"cmd":"x"})",
      R"({"id":1,"cmd":"x","args":{}})" + std::string(1, '\0') + "trailing",
      R"({"id":01,"cmd":"x"})",
      R"({"id":-1,"cmd":"x"})",
      R"({"id":1.5,"cmd":"x"})",
      R"({"id":1,"cmd":""})",
      R"({"id":1,"cmd":"a\u0062"})",
      R"({"id":1,"cmd":"x"} )",
      R"({"id":1,"cmd":"x",})",
      R"({"id":1,"cmd":"x","args":})",
      R"({"id":1,"cmd":"x","args":{},"args":{"a":1}})",
      R"({"id":1,"cmd":"x","args":{}, "dialog":{}})",
      R"({"id":1,"cmd":"x","args":{"a":1})",
      R"({"id":1,"cmd":"x","args":{"a":"\ud800"}})",
      R"({"id":1,"cmd":"x","args":{"a":1}}})",
      R"({"id":1,"cmd":"x")",
      R"({"id":1,"cmd":"x)",
      R"({"id":1)",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Only agreement is tested, so a text that is refused must be refused both ways with the same
    // error and id. Space after a JSON text does not change its meaning, so a difference can only
    // come from how it was read.
    EXPECT_EQ(described(decode_message(text)), described(decode_message(text + " ")));
  }
  // Not left to chance: the fast path's own cases are commands.
  EXPECT_EQ(described(decode_message(texts[0])), "cmd 1 6 workspace_current {}");
}

// A lone half of a surrogate pair (a paste cut in two) is U+FFFD, and the answer keeps its id.
TEST(DecodeMessage, ALoneSurrogateBecomesTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string escaped;  // as JSON.stringify writes the string
    std::string text;     // what the command gets
  };
  const Case cases[] = {
      {R"(\ud800)", fffd},
      {R"(a\udc00b)", "a" + fffd + "b"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a whole pair stays
      {R"(\ud800\ud83d\ude00\udbff)", fffd + "\xF0\x9F\x98\x80" + fffd},
      {R"(\\ud800)", "\\ud800"},  // an escaped backslash: no escape follows
      {R"(\"\ud800\u0041)", "\"" + fffd + "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    // The extra key `k` puts a lone half outside the arguments as well; it must not cost the
    // message its command or its id.
    const std::string text =
        R"({"id":7,"cmd":"pty_write","args":{"id":1,"data":")" + c.escaped + R"("},"k":"\udfff"})";
    const Request r = decode_message(text);
    ASSERT_TRUE(std::holds_alternative<CommandRequest>(r));
    const auto& command = std::get<CommandRequest>(r);
    EXPECT_EQ(command.id, 7);
    EXPECT_EQ(command.args["data"], c.text);
  }
}

TEST(DecodeMessage, DialogOptionsOrTheirError) {
  const DialogOptions none{};
  struct Case {
    std::string dialog;
    std::string error;  // empty: decoded
    DialogOptions options;
  };
  // A key given as `null` is refused for its type, while a missing key takes its default.
  // `multiple` is accepted only as false. In the rows with an error the options are a filler and
  // are not compared.
  const Case cases[] = {
      {R"({})", "", none},
      {R"({"directory":true,"multiple":false})", "", {true, {}}},
      {R"({"filters":[{"name":"程序","extensions":["exe","bat"]}]})",
       "",
       {false, {{"程序", {"exe", "bat"}}}}},
      {R"({"directory":"yes"})", "`directory` must be a boolean", none},
      {R"({"directory":null})", "`directory` must be a boolean", none},
      {R"({"multiple":1})", "`multiple` must be a boolean", none},
      {R"({"multiple":true})", "only one path can be chosen", none},
      {R"({"filters":{}})", "`filters` must be an array", none},
      {R"({"filters":null})", "`filters` must be an array", none},
      {R"({"filters":["exe"]})", "each filter must be {\"name\": string, \"extensions\": [string]}", none},
      {R"({"filters":[{"name":1,"extensions":[]}]})",
       "each filter must be {\"name\": string, \"extensions\": [string]}", none},
      {R"({"filters":[{"name":"a"}]})", "each filter must be {\"name\": string, \"extensions\": [string]}",
       none},
      {R"({"filters":[{"name":"a","extensions":"exe"}]})",
       "each filter must be {\"name\": string, \"extensions\": [string]}", none},
      {R"({"filters":[{"name":"a","extensions":["exe",null]}]})",
       "each filter must be {\"name\": string, \"extensions\": [string]}", none},
      {R"(null)", "expected an object", none},
      {R"("open")", "expected an object", none},
      {R"([])", "expected an object", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const Request r = decode_message(R"({"id":4,"dialog":)" + c.dialog + "}");
    if (c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<DialogRequest>(r));
      const auto& d = std::get<DialogRequest>(r);
      EXPECT_EQ(d.id, 4);
      EXPECT_EQ(d.options.directory, c.options.directory);
      // This has to be fatal, because the loop below indexes both lists by the expected size.
      ASSERT_EQ(d.options.filters.size(), c.options.filters.size());
      for (std::size_t i = 0; i < c.options.filters.size(); ++i) {
        EXPECT_EQ(d.options.filters[i].name, c.options.filters[i].name);
        EXPECT_EQ(d.options.filters[i].extensions, c.options.filters[i].extensions);
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<BadRequest>(r));
      EXPECT_EQ(std::get<BadRequest>(r).id, 4);
      EXPECT_EQ(std::get<BadRequest>(r).error, "invalid dialog request: " + c.error);
    }
  }
}

// Members keep the order they were given, `b` before `a`, and are not sorted. The lone byte FF is
// not UTF-8 and comes out as EF BF BD, so the answer remains valid text.
TEST(AnswerText, KeepsTheIdFirstAndReplacesBadUtf8) {
  EXPECT_EQ(answer_text(3, Result::success(Json{{"b", 1}, {"a", 2}})), R"({"id":3,"ok":{"b":1,"a":2}})");
  EXPECT_EQ(answer_text(nullptr, Error{"no"}), R"({"id":null,"err":"no"})");
  EXPECT_EQ(answer_text("x", Result::success("\xff")), "{\"id\":\"x\",\"ok\":\"\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace lumenor::bridge
