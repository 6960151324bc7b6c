#pragma once
// Typed decoding of command arguments. Each decoder accepts exactly the JSON its type allows
// and otherwise explains what it found, in the words the invalid-args text carries.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/types.h"
#include "text/expected.h"
#include "text/json.h"

namespace lumenor::args {

std::string describe(const Json& v);  // "integer `256`", "string \"a\"", ...
std::string invalid_type(const Json& v, std::string_view expected);

// Left undefined on purpose of type checking: a handler parameter with no specialisation fails to
// compile.
template <class T>
struct Decoder;

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct Decoder<T> {
  static constexpr bool required = true;
  static const char* expected() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
      return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
      return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return "u32";
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return "i32";
    else
      return "usize";
  }
  // Takes integers only, so 1.0 is refused even for a whole value. For u8, 255 passes, while 256
  // exceeds the maximum and gives "invalid value: integer `256`, expected u8".
  static Expected<T> decode(const Json& v) {
    if (v.is_number_integer()) {
      // Parsed JSON keeps non-negative numbers unsigned; values built in code may be signed.
      const bool negative = !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
      // The sign is tested first because -1 read as unsigned would become 18446744073709551615 and
      // could pass for a 64-bit T.
      if (!negative && v.get<std::uint64_t>() <= std::numeric_limits<T>::max())
        return static_cast<T>(v.get<std::uint64_t>());
      // Negative values fit only signed types; for an unsigned T they fall through to the error.
      if constexpr (std::is_signed_v<T>) {
        if (negative && v.get<std::int64_t>() >= std::numeric_limits<T>::min())
          return static_cast<T>(v.get<std::int64_t>());
      }
    }
    // An integer out of range is an invalid value; any other JSON is an invalid type.
    return Error{v.is_number_integer() ? "invalid value: " + describe(v) + ", expected " + expected()
                                       : invalid_type(v, expected())};
  }
};

// Any JSON value, as sent.
template <>
struct Decoder<Json> {
  static constexpr bool required = true;
  static Expected<Json> decode(const Json& v) { return v; }
};

template <>
struct Decoder<float> {
  static constexpr bool required = true;
  static Expected<float> decode(const Json& v);
};

template <>
struct Decoder<bool> {
  static constexpr bool required = true;
  static Expected<bool> decode(const Json& v);
};

template <>
struct Decoder<std::string> {
  static constexpr bool required = true;
  static Expected<std::string> decode(const Json& v);
};

// "string or null": null and a missing key both decode to none.
template <>
struct Decoder<std::optional<std::string>> {
  // Makes decode() return an empty optional for a missing key; an explicit null is handled by the
  // decoder itself.
  static constexpr bool required = false;
  static Expected<std::optional<std::string>> decode(const Json& v);
};

// "boolean or null": null and a missing key both decode to none.
template <>
struct Decoder<std::optional<bool>> {
  static constexpr bool required = false;
  static Expected<std::optional<bool>> decode(const Json& v);
};

template <>
struct Decoder<std::vector<std::string>> {
  static constexpr bool required = true;
  static Expected<std::vector<std::string>> decode(const Json& v);
};

// "array of strings or null": null and a missing key both decode to none.
template <>
struct Decoder<std::optional<std::vector<std::string>>> {
  static constexpr bool required = false;
  static Expected<std::optional<std::vector<std::string>>> decode(const Json& v);
};

template <>
struct Decoder<std::map<std::string, std::string>> {
  static constexpr bool required = true;
  static Expected<std::map<std::string, std::string>> decode(const Json& v);
};

template <>
struct Decoder<SlotKind> {
  static constexpr bool required = true;
  static Expected<SlotKind> decode(const Json& v);
};

template <>
struct Decoder<std::vector<SlotReport>> {
  static constexpr bool required = true;
  static Expected<std::vector<SlotReport>> decode(const Json& v);
};

std::string missing_key(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message);

// One argument; the error is the command's error text.
template <class T>
Expected<T> decode(const Json& args, std::string_view command, std::string_view key) {
  // Points into args, so the value is not copied before decoding.
  const Json* value = nullptr;
  // Arguments that are not an object count as having no keys: a required one is then reported as
  // missing, not as a wrong type.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }
  if (!value) {
    if constexpr (Decoder<T>::required)
      return Error{missing_key(command, key)};
    else
      return T{};
  }
  auto decoded = Decoder<T>::decode(*value);
  if (!decoded) return Error{invalid_args(command, key, decoded.error().message)};
  return decoded;
}

}  // namespace lumenor::args
