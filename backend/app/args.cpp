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

std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

std::optional<float> Decoder<float>::decode(const Json& v, std::string& error) {
  if (v.is_number()) return v.get<float>();
  error = invalid_type(v, "f32");
  return std::nullopt;
}

std::optional<bool> Decoder<bool>::decode(const Json& v, std::string& error) {
  if (v.is_boolean()) return v.get<bool>();
  error = invalid_type(v, "a boolean");
  return std::nullopt;
}

std::optional<std::string> Decoder<std::string>::decode(const Json& v, std::string& error) {
  if (v.is_string()) return v.get<std::string>();
  error = invalid_type(v, "a string");
  return std::nullopt;
}

std::optional<std::optional<std::string>> Decoder<std::optional<std::string>>::decode(const Json& v,
                                                                                      std::string& error) {
  if (v.is_null()) return std::optional<std::string>{};
  if (v.is_string()) return std::optional<std::string>{v.get<std::string>()};
  error = invalid_type(v, "a string or null");
  return std::nullopt;
}

std::optional<std::vector<std::string>> Decoder<std::vector<std::string>>::decode(const Json& v,
                                                                                  std::string& error) {
  if (!v.is_array()) {
    error = invalid_type(v, "a sequence of strings");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const Json& item : v) {
    if (!item.is_string()) {
      error = invalid_type(item, "a string");
      return std::nullopt;
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::map<std::string, std::string>> Decoder<std::map<std::string, std::string>>::decode(
    const Json& v, std::string& error) {
  if (!v.is_object()) {
    error = invalid_type(v, "a map of strings");
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : v.items()) {
    if (!item.is_string()) {
      error = invalid_type(item, "a string");
      return std::nullopt;
    }
    out[key] = item.get<std::string>();
  }
  return out;
}

std::optional<SlotKind> Decoder<SlotKind>::decode(const Json& v, std::string& error) {
  if (!v.is_string()) {
    error = invalid_type(v, "a slot kind");
    return std::nullopt;
  }
  auto kind = slot_kind_from_name(v.get<std::string>());
  if (!kind)
    error = "unknown variant `" + v.get<std::string>() +
            "`, expected one of `terminal`, `ide`, `we_chat`, `qq`, `we_com`, `desktop_app`, `custom`";
  return kind;
}

namespace {

// A record field: the same decoders, with serde-like "missing field" wording.
template <class T>
std::optional<T> field(const Json& object, const char* key, std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) {
    error = std::string("missing field `") + key + "`";
    return std::nullopt;
  }
  return Decoder<T>::decode(*it, error);
}

std::optional<SlotRect> decode_rect(const Json& v, std::string& error) {
  if (!v.is_object()) {
    error = invalid_type(v, "struct SlotRect");
    return std::nullopt;
  }
  auto x = field<std::int32_t>(v, "x", error);
  if (!x) return std::nullopt;
  auto y = field<std::int32_t>(v, "y", error);
  if (!y) return std::nullopt;
  auto w = field<std::int32_t>(v, "w", error);
  if (!w) return std::nullopt;
  auto h = field<std::int32_t>(v, "h", error);
  if (!h) return std::nullopt;
  return SlotRect{*x, *y, *w, *h};
}

}  // namespace

std::optional<std::vector<SlotReport>> Decoder<std::vector<SlotReport>>::decode(const Json& v,
                                                                                std::string& error) {
  if (!v.is_array()) {
    error = invalid_type(v, "a sequence");
    return std::nullopt;
  }
  std::vector<SlotReport> out;
  for (const Json& item : v) {
    if (!item.is_object()) {
      error = invalid_type(item, "struct SlotReport");
      return std::nullopt;
    }
    auto id = field<std::string>(item, "id", error);
    if (!id) return std::nullopt;
    auto rect_it = item.find("rect");
    if (rect_it == item.end()) {
      error = "missing field `rect`";
      return std::nullopt;
    }
    auto rect = decode_rect(*rect_it, error);
    if (!rect) return std::nullopt;
    auto kind = field<SlotKind>(item, "kind", error);
    if (!kind) return std::nullopt;
    auto page = field<std::uint8_t>(item, "page", error);
    if (!page) return std::nullopt;
    out.push_back({std::move(*id), *rect, *kind, *page});
  }
  return out;
}

}  // namespace lumenor::args
