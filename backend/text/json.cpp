#include "text/json.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "text/text.h"

namespace lumenor {

namespace {

// The replace handler is what keeps ill-formed UTF-8 from throwing.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void append_string(std::string_view s, std::string& out) {
  // Ill-formed text keeps the library's replacement rules.
  if (!text::is_valid_utf8(s)) {
    out += dump(Json(s));
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  // One allocation for a big text, rather than a series of doublings that copy it each time.
  if (const std::size_t needed = out.size() + s.size() + s.size() / 16 + 2; needed > out.capacity())
    out.reserve(std::max(needed, 2 * out.capacity()));
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up are copied as they are: the text was found valid above, and dump is
    // likewise told not to escape non-ASCII.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, plain, i - plain);
    // Steps over the escaped byte itself. For a"b, the run a is copied, the escape follows, and b
    // waits for the append after the loop.
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s, plain);
  out += '"';
}

template <class Integer>
void append_integer(Integer value, std::string& out) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append(const Json& j, std::string& out) {
  switch (j.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_string(it.key(), out);
        out += ':';
        append(it.value(), out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& value : j) {
        if (!first) out += ',';
        first = false;
        append(value, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      return append_string(j.get_ref<const std::string&>(), out);
    // The library's own text for these, without a serializer built for each.
    case Json::value_t::boolean:
      out += j.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_integer:
      return append_integer(j.get<std::int64_t>(), out);
    case Json::value_t::number_unsigned:
      return append_integer(j.get<std::uint64_t>(), out);
    default:  // floating point, binary, discarded
      out += dump(j);
  }
}

}  // namespace

std::string to_text(const Json& j) {
  std::string out;
  append(j, out);
  return out;
}

}  // namespace lumenor
