#include "app/pty_commands.h"

#include <chrono>
#include <utility>

#include "platform/win32_values.h"
#include "text/text.h"

namespace lumenor::pty {

Result pty_spawn(Shell& shell, std::string cmd, std::uint16_t cols, std::uint16_t rows,
                 std::optional<std::vector<std::string>> args) {
  return shell.ptys.spawn(cmd, cols, rows, args.value_or(std::vector<std::string>{}));
}

Result pty_profiles(Shell& shell) {
  ProcessApi& processes = shell.platform.processes;
  const auto capture = [&processes](const std::string& exe,
                                    const std::vector<std::string>& args) -> std::optional<std::string> {
    // A listing that hangs must not hold the menu: it is left out.
    auto ran = processes.capture(exe, args, win::create_no_window, std::chrono::milliseconds(3000));
    if (!ran || ran->exit_code != 0) return std::nullopt;
    return ran->output;
  };
  Json out = Json::array();
  for (const Profile& p : shell.ptys.profiles(capture))
    out.push_back({{"name", p.name}, {"cmd", p.cmd}, {"args", p.args}});
  return Result::success(std::move(out));
}

std::optional<std::string> link_refusal(std::string_view url) {
  constexpr std::size_t longest = 2048;
  const std::string shown(url.substr(0, 200));
  if (url.empty() || url.size() > longest)
    return "not a link to open: " + std::to_string(url.size()) + " bytes";
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return "not a link to open: " + shown;
  if (!text::is_valid_utf8(url)) return "not a link to open: not UTF-8";
  const std::size_t colon = url.find(':');
  const std::string scheme = text::to_lower_ascii(std::string(url.substr(0, colon)));
  const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : url.substr(colon + 1);
  const bool web =
      (scheme == "http" || scheme == "https") && rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
  const bool mail = scheme == "mailto" && !rest.empty();
  if (colon == std::string_view::npos || !(web || mail))
    return "only http, https and mailto links are opened: " + shown;
  return std::nullopt;
}

Result open_url(Shell& shell, std::string url) {
  if (auto refused = link_refusal(url)) return Error{*refused};
  if (Status opened = shell.platform.processes.open_document(url); !opened.ok())
    return Error{"the link could not be opened: " + opened.error().message};
  return Result::success();
}

Result pty_write(Shell& shell, std::uint32_t id, std::string data) {
  return shell.ptys.write(id, std::move(data));
}

Result pty_resize(Shell& shell, std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  return shell.ptys.resize(id, cols, rows);
}

Result pty_kill(Shell& shell, std::uint32_t id) { return shell.ptys.kill(id); }

Result pty_ack(Shell& shell, std::uint32_t id, std::size_t bytes) { return shell.ptys.ack(id, bytes); }

}  // namespace lumenor::pty
