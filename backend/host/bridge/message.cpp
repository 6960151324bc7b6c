#include "host/bridge/message.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumenor::bridge {

namespace {

const char* const kShapeError =
    "invalid request: expected {\"id\", \"cmd\", \"args\"} or {\"id\", \"dialog\"}";

// Takes the value of key out of the object, or null.
Json take(Json& object, std::string_view key) {
  // The key stays in the object with its value moved out, so each key can be taken only once.
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : std::move(*it);
}

// The id of a message too deep or too big to build whole, from a parse that keeps only the
// top level's "id", if it is a scalar.
Json shallow_id(std::string_view text) {
  const Json::parser_callback_t keep_shallow = [](int depth, Json::parse_event_t event, Json& parsed) {
    // The outermost container opens at depth 0 and its keys come at depth 1, so
    // {"id":7,"args":{"a":[1]}} is built as just {"id":7}.
    if (event == Json::parse_event_t::key) return depth != 1 || parsed == "id";
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    return !opens || depth == 0;
  };
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the id
  // becomes null.
  Json message = Json::parse(text.begin(), text.end(), keep_shallow, false);
  Json id = message.is_object() ? take(message, "id") : Json(nullptr);
  // A structured id has lost its parts: echoing it would name another request.
  return id.is_primitive() ? id : Json(nullptr);
}

std::string dialog_error(std::string_view what) { return "invalid dialog request: " + std::string(what); }

Request decode_dialog(Json id, const Json& dialog) {
  // Moves the id out, so every use must return at once.
  auto bad = [&](std::string_view what) -> Request { return BadRequest{std::move(id), dialog_error(what)}; };
  if (!dialog.is_object()) return bad("expected an object");
  DialogOptions options;
  if (const auto d = dialog.find("directory"); d != dialog.end()) {
    if (!d->is_boolean()) return bad("`directory` must be a boolean");
    options.directory = d->get<bool>();
  }
  // An explicit false is accepted and means the same as leaving the key out.
  if (const auto m = dialog.find("multiple"); m != dialog.end()) {
    if (!m->is_boolean()) return bad("`multiple` must be a boolean");
    if (m->get<bool>()) return bad("only one path can be chosen");
  }
  if (const auto filters = dialog.find("filters"); filters != dialog.end()) {
    if (!filters->is_array()) return bad("`filters` must be an array");
    for (const Json& f : *filters) {
      const auto name = f.is_object() ? f.find("name") : f.end();
      const auto extensions = f.is_object() ? f.find("extensions") : f.end();
      // Each test guards the next: the iterators are dereferenced only once the keys are known to
      // exist. An empty extensions list passes.
      const bool well_formed =
          f.is_object() && name != f.end() && name->is_string() && extensions != f.end() &&
          extensions->is_array() &&
          std::all_of(extensions->begin(), extensions->end(), [](const Json& e) { return e.is_string(); });
      if (!well_formed) return bad("each filter must be {\"name\": string, \"extensions\": [string]}");
      DialogFilter filter{name->get<std::string>(), {}};
      for (const Json& e : *extensions) filter.extensions.push_back(e.get<std::string>());
      options.filters.push_back(std::move(filter));
    }
  }
  return DialogRequest{std::move(id), std::move(options)};
}

// Calls on_char with every character of JSON text that stands outside a string.
template <typename OnChar>
void for_each_outside_strings(std::string_view text, OnChar on_char) {
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (!in_string) {
      if (c == '"')
        in_string = true;
      else
        on_char(c);
    } else if (escaped) {
      // Skipping the character after a backslash keeps an escaped quote from ending the string,
      // and an escaped backslash from escaping what follows it.
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = false;
    }
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of the \uXXXX escape at text[at] (at: the backslash), if it is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int d = hex_digit(text[k]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(d);
  }
  return unit;
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// JSON from JavaScript may escape half of a surrogate pair (a string cut between the two, a
// paste): that half becomes U+FFFD, as a browser shows it, instead of failing the whole request.
std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const auto unit = escaped_unit(text, i);
    if (!unit) {
      ++i;  // the escaped character, whatever it is
      continue;
    }
    if (is_high(*unit)) {
      const auto next = escaped_unit(text, i + 6);
      if (next && is_low(*next)) {
        i += 11;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) {
      if (!out) out.emplace();
      out->append(text.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
    }
    i += 5;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

// The envelope as the UI writes it, {"id":N,"cmd":"name"} or {"id":N,"cmd":"name","args":A}
// and nothing else, read here with only A left to the library: its parse of the whole text is
// most of a small command's cost. Any other text, valid or not, takes the full parse, whose
// answers decide every other case.
std::optional<CommandRequest> plain_envelope(std::string_view text) {
  constexpr std::string_view id_key = R"({"id":)", cmd_key = R"(,"cmd":")", args_key = R"(,"args":)";
  if (!text.starts_with(id_key)) return std::nullopt;
  std::size_t at = id_key.size();
  const std::size_t digits = text.find_first_not_of("0123456789", at) - at;
  // No leading zero (not JSON) and short enough for any integer the library reads as such.
  if (digits == 0 || digits > 18 || (digits > 1 && text[at] == '0')) return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : text.substr(at, digits)) id = id * 10 + static_cast<std::uint64_t>(c - '0');
  at += digits;
  if (text.substr(at, cmd_key.size()) != cmd_key) return std::nullopt;
  at += cmd_key.size();
  const std::size_t name_end = text.find('"', at);
  if (name_end == std::string_view::npos || name_end == at) return std::nullopt;
  const std::string_view name = text.substr(at, name_end - at);
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!plain) return std::nullopt;
  at = name_end + 1;
  CommandRequest request{Json(id), std::string(name), Json::object()};
  if (text.substr(at) == "}") return request;
  if (text.substr(at, args_key.size()) != args_key || !text.ends_with('}')) return std::nullopt;
  // What stands between the key and the closing brace is one value exactly when the whole is
  // valid JSON: the same value the full parse would give. But the library ends its input at a
  // NUL and skips a byte-order mark at its start, which inside the whole are errors.
  const std::string_view args = text.substr(at + args_key.size(), text.size() - 1 - at - args_key.size());
  if (args.find('\0') != std::string_view::npos || args.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  request.args = Json::parse(args.begin(), args.end(), nullptr, false);
  if (request.args.is_discarded()) return std::nullopt;
  return request;
}

}  // namespace

std::size_t nesting_depth(std::string_view text) {
  // [{"a":[]},[]] gives 3. A stray closer at depth 0 is ignored, since the unsigned count would
  // wrap around.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  for_each_outside_strings(text, [&](char c) {
    if (c == '[' || c == '{')
      deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0)
      --depth;
  });
  return deepest;
}

std::size_t value_count(std::string_view text) {
  // {"a":[1,2]} gives 5: the start, '{', ':', '[' and ','.
  std::size_t count = 1;
  for_each_outside_strings(text, [&](char c) {
    if (c == ',' || c == ':' || c == '[' || c == '{') ++count;
  });
  return count;
}

std::size_t widest_object(std::string_view text) {
  constexpr std::size_t in_array = SIZE_MAX;
  std::vector<std::size_t> keys;  // per open container
  std::size_t widest = 0;
  for_each_outside_strings(text, [&](char c) {
    if (c == '{' || c == '[') {
      keys.push_back(c == '{' ? 0 : in_array);
    } else if ((c == '}' || c == ']') && !keys.empty()) {
      keys.pop_back();
    } else if (c == ':' && !keys.empty() && keys.back() != in_array) {
      // Counts go with their container, so in {"a":{"b":1,"c":2},"d":3} the inner object reaches
      // 2, is popped, and the outer one goes on from 1 to 2. Repeated keys count each time.
      widest = std::max(widest, ++keys.back());
    }
  });
  return widest;
}

Request decode_message(std::string_view text) {
  // Each bound counts characters of the text, so a text no longer than the least of them is
  // within all three: most messages, spared the scans.
  if (text.size() > std::min({max_nesting, max_values, max_keys})) {
    if (nesting_depth(text) > max_nesting)
      return BadRequest{shallow_id(text),
                        "invalid request: nested deeper than " + std::to_string(max_nesting) + " levels"};
    if (value_count(text) > max_values)
      return BadRequest{shallow_id(text),
                        "invalid request: more than " + std::to_string(max_values) + " values"};
    if (widest_object(text) > max_keys)
      return BadRequest{shallow_id(text),
                        "invalid request: an object of more than " + std::to_string(max_keys) + " keys"};
  }
  const std::optional<std::string> mended = mend_lone_surrogates(text);
  if (mended) text = *mended;
  if (auto request = plain_envelope(text)) return std::move(*request);
  Json message = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!message.is_object()) return BadRequest{nullptr, kShapeError};
  Json id = take(message, "id");
  if (const auto dialog = message.find("dialog"); dialog != message.end())
    return decode_dialog(std::move(id), *dialog);
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return BadRequest{std::move(id), kShapeError};
  CommandRequest request{std::move(id), cmd->get<std::string>(), Json::object()};
  if (const auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  return request;
}

std::string answer_frame_head(const Json& id) {
  const std::string id_text = to_text(id);
  std::string head(1, static_cast<char>(answer_frame_kind));
  for (int shift = 0; shift < 32; shift += 8) head += static_cast<char>((id_text.size() >> shift) & 0xff);
  return head + id_text;
}

std::string answer_text(Json id, Result result) {
  Json answer = Json::object();
  answer["id"] = std::move(id);
  // Just one of the two keys is written, so a success without a value still reads as "ok":null.
  if (result.ok)
    answer["ok"] = std::move(result.value);
  else
    answer["err"] = std::move(result.error);
  return to_text(answer);
}

}  // namespace lumenor::bridge
