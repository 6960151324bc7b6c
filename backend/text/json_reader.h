#pragma once
// Reading the JSON files we keep or are given (the saved state, the sim world): one way to take
// a member by type, and one error for a value that does not fit the file's format.
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/json.h"

namespace lumenor::json_reader {

// A value that does not fit its file's format; the text names where it is.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The member, or null when there is none (or j is no object).
inline const Json* member(const Json& j, std::string_view key) {
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// The value as a T, by the library's own conversions, or none when it is of another type.
template <class T>
std::optional<T> as(const Json& v) {
  try {
    return v.get<T>();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// j itself when ok holds, else FormatError(text).
inline const Json& expect(const Json& j, bool ok, const std::string& text) {
  if (!ok) throw FormatError(text);
  return j;
}

// Takes members by type; a member of another type throws FormatError in the file's own words.
class Reader {
 public:
  using WrongType = std::string (*)(const std::string& where, std::string_view key);
  explicit constexpr Reader(WrongType wrong_type) : wrong_type_(wrong_type) {}

  // Member key of object (named where in the error), or fallback when it is absent.
  template <class T>
  T field(const Json& object, std::string_view key, T fallback, const std::string& where) const {
    const Json* v = member(object, key);
    if (!v) return fallback;
    if (auto value = as<T>(*v)) return *std::move(value);
    throw FormatError(wrong_type_(where, key));
  }

 private:
  WrongType wrong_type_;
};

// A record: an object with the named members (others ignored) or an array of exactly their
// values. None when element is neither.
template <std::size_t N>
std::optional<std::array<const Json*, N>> record(const Json& element,
                                                 const std::array<const char*, N>& keys) {
  std::array<const Json*, N> out{};
  if (element.is_array()) {
    if (element.size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) out[i] = &element[i];
    return out;
  }
  if (!element.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i)
    if (!(out[i] = member(element, keys[i]))) return std::nullopt;
  return out;
}

}  // namespace lumenor::json_reader
