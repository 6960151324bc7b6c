#pragma once
#include <string>
#include <utility>

#include "text/json.h"

namespace lumenor {

// A command's one answer: a JSON value or an error text.
struct Result {
  bool ok = true;
  Json value;
  std::string error;

  static Result success(Json v = nullptr) { return {true, std::move(v), {}}; }
  static Result failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

}  // namespace lumenor
