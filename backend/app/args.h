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
#include "text/json.h"

namespace lumenor::args {

std::string describe(const Json& v);  // "integer `256`", "string \"a\"", ...
std::string invalid_type(const Json& v, std::string_view expected);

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
  static std::optional<T> decode(const Json& v, std::string& error) {
    if (v.is_number_integer()) {
      // Parsed JSON keeps non-negative numbers unsigned; values built in code may be signed.
      const bool negative = !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
      if (!negative && v.get<std::uint64_t>() <= std::numeric_limits<T>::max())
        return static_cast<T>(v.get<std::uint64_t>());
      if constexpr (std::is_signed_v<T>) {
        if (negative && v.get<std::int64_t>() >= std::numeric_limits<T>::min())
          return static_cast<T>(v.get<std::int64_t>());
      }
    }
    error = v.is_number_integer() ? "invalid value: " + describe(v) + ", expected " + expected()
                                  : invalid_type(v, expected());
    return std::nullopt;
  }
};

template <>
struct Decoder<float> {
  static constexpr bool required = true;
  static std::optional<float> decode(const Json& v, std::string& error);
};

template <>
struct Decoder<bool> {
  static constexpr bool required = true;
  static std::optional<bool> decode(const Json& v, std::string& error);
};

template <>
struct Decoder<std::string> {
  static constexpr bool required = true;
  static std::optional<std::string> decode(const Json& v, std::string& error);
};

// "string or null": null and a missing key both decode to none.
template <>
struct Decoder<std::optional<std::string>> {
  static constexpr bool required = false;
  static std::optional<std::optional<std::string>> decode(const Json& v, std::string& error);
};

template <>
struct Decoder<std::vector<std::string>> {
  static constexpr bool required = true;
  static std::optional<std::vector<std::string>> decode(const Json& v, std::string& error);
};

template <>
struct Decoder<std::map<std::string, std::string>> {
  static constexpr bool required = true;
  static std::optional<std::map<std::string, std::string>> decode(const Json& v, std::string& error);
};

template <>
struct Decoder<SlotKind> {
  static constexpr bool required = true;
  static std::optional<SlotKind> decode(const Json& v, std::string& error);
};

template <>
struct Decoder<std::vector<SlotReport>> {
  static constexpr bool required = true;
  static std::optional<std::vector<SlotReport>> decode(const Json& v, std::string& error);
};

std::string missing_key(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message);

// Decodes one argument into out; on failure sets error to the command's error text.
template <class T>
bool decode(const Json& args, std::string_view command, std::string_view key, std::optional<T>& out,
            std::string& error) {
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }
  if (!value) {
    if constexpr (Decoder<T>::required) {
      error = missing_key(command, key);
      return false;
    } else {
      out = T{};
      return true;
    }
  }
  std::string message;
  out = Decoder<T>::decode(*value, message);
  if (!out) error = invalid_args(command, key, message);
  return out.has_value();
}

}  // namespace lumenor::args
