#pragma once
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

namespace lumenor::test {

// Where a started shell's UI listens, read from the first line it prints.
struct UiAddress {
  std::uint16_t port = 0;
  std::string token;
};

inline std::optional<UiAddress> parse_ui_line(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, std::regex(R"(LUMENOR_UI=http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))")))
    return std::nullopt;
  return UiAddress{static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
}

}  // namespace lumenor::test
