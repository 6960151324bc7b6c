#include "app/args.h"

namespace lumenor::args {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // dump() already puts quotes around a string and escapes it, so no backticks are added here.
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// With command read_file, key path and message "invalid type: integer `5`, expected a string", the
// text is: invalid args `path` for command `read_file`: invalid type: integer `5`, expected a
// string.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

Expected<float> Decoder<float>::decode(const Json& v) {
  // is_number() also accepts integers, so 1 decodes to 1.0f; a double is narrowed to float
  // precision.
  if (v.is_number()) return v.get<float>();
  return Error{invalid_type(v, "f32")};
}

Expected<bool> Decoder<bool>::decode(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return Error{invalid_type(v, "a boolean")};
}

Expected<std::string> Decoder<std::string>::decode(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return Error{invalid_type(v, "a string")};
}

Expected<std::optional<std::string>> Decoder<std::optional<std::string>>::decode(const Json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (v.is_string()) return std::optional<std::string>{v.get<std::string>()};
  return Error{invalid_type(v, "a string or null")};
}

Expected<std::optional<bool>> Decoder<std::optional<bool>>::decode(const Json& v) {
  if (v.is_null()) return std::optional<bool>{};
  if (v.is_boolean()) return std::optional<bool>{v.get<bool>()};
  return Error{invalid_type(v, "a boolean or null")};
}

Expected<std::vector<std::string>> Decoder<std::vector<std::string>>::decode(const Json& v) {
  if (!v.is_array()) return Error{invalid_type(v, "a sequence of strings")};
  std::vector<std::string> out;
  for (const Json& item : v) {
    // The error describes the offending item, not the list: ["a", 5] reports integer `5`.
    if (!item.is_string()) return Error{invalid_type(item, "a string")};
    out.push_back(item.get<std::string>());
  }
  return out;
}

Expected<std::optional<std::vector<std::string>>> Decoder<std::optional<std::vector<std::string>>>::decode(
    const Json& v) {
  if (v.is_null()) return std::optional<std::vector<std::string>>{};
  auto list = Decoder<std::vector<std::string>>::decode(v);
  if (!list) return list.error();
  return std::optional<std::vector<std::string>>{std::move(*list)};
}

Expected<std::map<std::string, std::string>> Decoder<std::map<std::string, std::string>>::decode(
    const Json& v) {
  if (!v.is_object()) return Error{invalid_type(v, "a map of strings")};
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : v.items()) {
    if (!item.is_string()) return Error{invalid_type(item, "a string")};
    out[key] = item.get<std::string>();
  }
  return out;
}

Expected<SlotKind> Decoder<SlotKind>::decode(const Json& v) {
  if (!v.is_string()) return Error{invalid_type(v, "a slot kind")};
  // The variant list in the error below is plain text, separate from slot_kind_from_name, so a new
  // kind has to be added in both places.
  if (auto kind = slot_kind_from_name(v.get<std::string>())) return *kind;
  return Error{"unknown variant `" + v.get<std::string>() +
               "`, expected one of `terminal`, `ide`, `we_chat`, `qq`, `we_com`, `desktop_app`, `custom`"};
}

namespace {

// A record field: the same decoders, with serde-like "missing field" wording.
template <class T>
Expected<T> field(const Json& object, const char* key) {
  // The caller must have checked that object is an object. A key that is present but null goes to
  // the decoder, so it reports an invalid type instead of a missing field.
  auto it = object.find(key);
  if (it == object.end()) return Error{std::string("missing field `") + key + "`"};
  return Decoder<T>::decode(*it);
}

Expected<SlotRect> decode_rect(const Json& v) {
  if (!v.is_object()) return Error{invalid_type(v, "struct SlotRect")};
  auto x = field<std::int32_t>(v, "x");
  if (!x) return x.error();
  auto y = field<std::int32_t>(v, "y");
  if (!y) return y.error();
  auto w = field<std::int32_t>(v, "w");
  if (!w) return w.error();
  auto h = field<std::int32_t>(v, "h");
  if (!h) return h.error();
  // Positional initialisation: the order must match the member order of SlotRect.
  return SlotRect{*x, *y, *w, *h};
}

}  // namespace

Expected<std::vector<SlotReport>> Decoder<std::vector<SlotReport>>::decode(const Json& v) {
  if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
  std::vector<SlotReport> out;
  for (const Json& item : v) {
    if (!item.is_object()) return Error{invalid_type(item, "struct SlotReport")};
    auto id = field<std::string>(item, "id");
    if (!id) return id.error();
    // SlotRect has no Decoder, so field() cannot read it and the missing-field text is repeated
    // here.
    auto rect_it = item.find("rect");
    if (rect_it == item.end()) return Error{"missing field `rect`"};
    auto rect = decode_rect(*rect_it);
    if (!rect) return rect.error();
    auto kind = field<SlotKind>(item, "kind");
    if (!kind) return kind.error();
    // Limited to 0 to 255 by the u8 decoder; 256 fails the whole report list.
    auto page = field<std::uint8_t>(item, "page");
    if (!page) return page.error();
    out.push_back({std::move(*id), *rect, *kind, *page});
  }
  return out;
}

}  // namespace lumenor::args
