#pragma once
// One WebSocket message of the UI, decoded into what the host must do with it. Pure, so it can
// be tested and fuzzed without a socket.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/open_dialog.h"
#include "text/json.h"
#include "text/result.h"

namespace lumenor::bridge {

// Deeper values are refused before they are built: copying, printing or destroying them
// recurses once per level.
inline constexpr std::size_t max_nesting = 128;
// More values than this in one message are refused before they are built: each takes 16 bytes
// or more however short its text ("0," is two), so a 16 MiB frame could take hundreds of MB.
// Far above what any command takes.
inline constexpr std::size_t max_values = 1u << 18;
// Objects of more keys than this are refused before they are built: a key is looked up among
// those before it, so an object's cost grows with the square of its keys. No command takes
// more than a handful.
inline constexpr std::size_t max_keys = 256;

struct CommandRequest {
  Json id;
  std::string name;
  Json args;  // an empty object when the message has none
};

struct DialogRequest {
  Json id;
  DialogOptions options;
};

// Answered at once with the error, never run.
struct BadRequest {
  Json id;  // null when the message has none or it cannot be read safely
  std::string error;
};

using Request = std::variant<CommandRequest, DialogRequest, BadRequest>;

// The deepest nesting of arrays and objects in the text, counted outside strings. Exact for
// valid JSON and for every valid prefix, so a parser stopped by an error never went deeper.
std::size_t nesting_depth(std::string_view text);
// The number of values and keys in valid JSON, plus one per empty array or object: each
// follows the start, a '[', '{', ',' or ':' outside strings. A bound on what the text builds.
std::size_t value_count(std::string_view text);

// The most keys of one object in the text (each follows a ':' outside strings, one level in).
std::size_t widest_object(std::string_view text);

// Never throws for any text (short of running out of memory).
Request decode_message(std::string_view text);

// {"id":id,"ok":value} or {"id":id,"err":text}, taking the values by move.
std::string answer_text(Json id, Result result);

// An answer whose value is a string, as a binary frame for a client that asked for those (no
// escaping, nothing to parse): this head (the kind byte, the length of the id's JSON text as 4
// bytes little-endian, that text), then the string's bytes.
inline constexpr unsigned char answer_frame_kind = 2;
std::string answer_frame_head(const Json& id);

}  // namespace lumenor::bridge
