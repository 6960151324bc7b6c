#pragma once
// A command is a name, argument keys and a plain handler; decoding is generic over the
// handler's parameter types and reads the arguments in declared order.
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/args.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor {

// Where the bridge may run a command: most go to the worker pool, where they may wait on a
// program or the disk; those that never wait also run beside commands that do, even when every
// worker waits; and reads under locks that no command holds while it waits (nor while it takes
// one that a waiting command may hold) are answered on the I/O thread itself.
enum class Runs { on_a_worker, never_waits, inline_on_io };

struct Command {
  std::string_view name;
  std::vector<std::string_view> keys;  // in declared order
  std::function<Result(Shell&, const Json&)> run;
  Runs runs = Runs::on_a_worker;
};

inline Command with(Runs runs, Command c) {
  c.runs = runs;
  return c;
}

template <class... A, class... K>
Command command(std::string_view name, Result (*handler)(Shell&, A...), K... keys) {
  static_assert(sizeof...(A) == sizeof...(K), "one key per argument");
  const std::array<std::string_view, sizeof...(K)> names{keys...};
  return {name, {names.begin(), names.end()}, [name, handler, names](Shell& shell, const Json& json) {
            std::tuple<std::optional<std::decay_t<A>>...> values;
            std::optional<Error> error;
            // In declared order, up to the first that fails.
            const auto take = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
              auto value =
                  args::decode<std::tuple_element_t<I, std::tuple<std::decay_t<A>...>>>(json, name, names[I]);
              if (!value)
                error = value.error();
              else
                std::get<I>(values) = std::move(*value);
              return value.has_value();
            };
            const bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
              return (take(std::integral_constant<std::size_t, I>{}) && ...);
            }
            (std::index_sequence_for<A...>{});
            if (!decoded) return Result(*error);
            return std::apply([&](auto&... v) { return handler(shell, std::move(*v)...); }, values);
          }};
}

}  // namespace lumenor
