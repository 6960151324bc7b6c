#pragma once
// The backend's one way to report a failure: an Error (words a user may read, and the
// platform's code when it gave one), carried by Expected<T> in place of a value or by Status
// for an operation that has none. Command answers (Result) are built from either.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumenor {

struct Error {
  std::string message;
  long code = 0;  // the platform's (an HRESULT, say); 0 when it gave none
  bool operator==(const Error&) const = default;
};

// A value or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Expected {
 public:
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Error> &&
           !std::is_same_v<std::remove_cvref_t<U>, Expected> && std::is_constructible_v<T, U&&>)
      Expected(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Done, or the Error that stopped it. Deliberately no conversion to bool: ok() says which.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace lumenor
