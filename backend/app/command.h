#pragma once
// A command is a name, argument keys and a plain handler; decoding is generic over the
// handler's parameter types and reads the arguments in declared order.
#include <array>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/args.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor {

struct Command {
  std::string_view name;
  std::vector<std::string_view> keys;  // in declared order
  std::function<Result(Shell&, const Json&)> run;
};

template <class... A, class... K>
Command command(std::string_view name, Result (*handler)(Shell&, A...), K... keys) {
  static_assert(sizeof...(A) == sizeof...(K), "one key per argument");
  const std::array<std::string_view, sizeof...(K)> names{keys...};
  return {name, {names.begin(), names.end()}, [name, handler, names](Shell& shell, const Json& json) {
            std::tuple<std::optional<std::decay_t<A>>...> values;
            std::string error;
            const bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
              return (args::decode(json, name, names[I], std::get<I>(values), error) && ...);
            }
            (std::index_sequence_for<A...>{});
            if (!decoded) return Result::failure(error);
            return std::apply([&](auto&... v) { return handler(shell, std::move(*v)...); }, values);
          }};
}

}  // namespace lumenor
