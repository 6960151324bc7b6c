#pragma once
#include <string>
#include <utility>

#include "text/expected.h"
#include "text/json.h"

namespace lumenor {

// A command's one answer: a JSON value or an error text. A handler may return an Error or a
// Status as it is: the failure answers with its message, a status that holds answers null.
struct Result {
  bool ok = true;
  Json value;
  std::string error;

  Result() = default;
  Result(bool ok_, Json value_, std::string error_)
      : ok(ok_), value(std::move(value_)), error(std::move(error_)) {}
  Result(Error e) : Result(false, nullptr, std::move(e.message)) {}
  Result(const Status& s) : Result(s.ok() ? success() : Result(s.error())) {}

  static Result success(Json v = nullptr) { return {true, std::move(v), {}}; }
};

}  // namespace lumenor
