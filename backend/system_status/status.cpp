#include "system_status/status.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "text/text.h"

namespace lumenor::status {

namespace {

// Every helper program runs without a console window, so polling flashes nothing.
CaptureResult run_powershell(ProcessApi& processes, const std::string& script) {
  return processes.capture("powershell", {"-NoProfile", "-NonInteractive", "-Command", script},
                           win::create_no_window, capture_timeout);
}

void probe_brightness(ProcessApi& processes, Guarded<std::optional<std::uint8_t>>& brightness) {
  const CaptureResult ran = run_powershell(processes, brightness_query);
  const auto level = ran ? parse_brightness(ran->output) : std::nullopt;
  // A failed or unreadable query leaves the level unknown, so a later poll tries again once
  // brightness_retry has passed.
  if (!level) return;
  // A value set_brightness chose while the query ran stays.
  auto known = brightness.lock();
  if (!*known) *known = *level;
}

void probe_wifi(ProcessApi& processes, Guarded<std::optional<std::string>>& ssid) {
  const CaptureResult netsh =
      processes.capture("netsh", {"wlan", "show", "interfaces"}, win::create_no_window, capture_timeout);
  ssid.set(netsh ? parse_ssid(netsh->output) : std::nullopt);
}

// Both probes run in the background; the answer is what the last completed ones found.
void start_probes(Shell& shell) {
  if (!shell.brightness.get())
    shell.probes.brightness.start([&shell] { probe_brightness(shell.platform.processes, shell.brightness); },
                                  brightness_retry);
  // No minimum gap here: each poll starts a new query unless the last is still running. The lambda
  // holds shell by reference, so shell must outlive the run.
  shell.probes.wifi.start([&shell] { probe_wifi(shell.platform.processes, shell.probes.ssid); });
}

}  // namespace

std::string brightness_script(std::uint8_t level) {
  // std::to_string widens the byte to int, so level 70 is written as digits, not as a character.
  return "(Get-WmiObject -Namespace root/wmi -Class WmiMonitorBrightnessMethods).WmiSetBrightness(1," +
         std::to_string(level) + ")";
}

std::string format_time(const std::tm& t) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return out;
}

std::string format_date(const std::tm& t) {
  // English names whatever the user's locale.
  static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char out[32];
  // tm counts years from 1900 and months from 0: 126, 0, 5 prints as 2026-01-05. The double modulo
  // keeps the weekday index within 0..6 even for a negative tm_wday, -1 giving 6.
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                weekdays[((t.tm_wday % 7) + 7) % 7]);
  return out;
}

std::optional<std::uint8_t> parse_brightness(std::string_view output) {
  if (!text::is_valid_utf8(output)) return std::nullopt;
  std::string_view digits = text::trim(output);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // all_of holds for an empty range, so empty text has to be refused on its own.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so a long run of digits cannot overflow value; 256 is refused, 007
    // reads as 7.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> parse_ssid(std::string_view output) {
  const std::string decoded = text::utf8_lossy(output);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    // The name must start the line and be followed by a colon or a space, which keeps BSSID lines
    // out.
    if (line.size() <= 4 || !line.starts_with("SSID") || (line[4] != ':' && line[4] != ' ')) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Split at the first colon only, so "SSID : a:b" gives "a:b". An empty name moves on to the
    // next line.
    const std::string_view value = text::trim(line.substr(colon + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// Widening 0.1f directly would give 0.10000000149011612 in the JSON. Its shortest float digits,
// "0.1", read back as a double, print as 0.1.
Json float_json(float v) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  double wide = 0;
  std::from_chars(digits, end, wide);
  return wide;
}

Result system_status(Shell& shell) {
  const std::tm now = shell.platform.clock.local_time();

  float volume = 0.0f;
  bool muted = false;
  // Volume and mute are reported as a pair: without a device, or when either read fails, the
  // answer is 0 and not muted.
  if (auto endpoint = shell.platform.controls.default_audio_endpoint()) {
    const auto level = endpoint->volume();
    const auto mute = level ? endpoint->muted() : std::nullopt;
    if (level && mute) {
      volume = *level;
      muted = *mute;
    }
  }

  start_probes(shell);
  // 255 is sent while no level is known; set_brightness stores 100 at most.
  const std::uint8_t brightness = shell.brightness.get().value_or(255);
  const bool bluetooth = shell.platform.controls.bluetooth_radio();
  // One copy serves both Wi-Fi fields, so a probe ending meanwhile cannot make them disagree.
  const std::optional<std::string> ssid = shell.probes.ssid.get();

  Json record = Json::object();
  record["time"] = format_time(now);
  record["date"] = format_date(now);
  record["volume"] = float_json(volume);
  record["muted"] = muted;
  record["brightness"] = brightness;
  record["bluetooth_on"] = bluetooth;
  record["wifi_ssid"] = ssid.value_or("");
  record["wifi_connected"] = ssid.has_value();
  return Result::success(std::move(record));
}

Result set_volume(Shell& shell, float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  // Answered null either way: the next status read shows the level the device kept.
  if (auto endpoint = shell.platform.controls.default_audio_endpoint()) (void)endpoint->set_volume(v);
  return Result::success();
}

Result set_mute(Shell& shell, bool muted) {
  if (auto endpoint = shell.platform.controls.default_audio_endpoint()) (void)endpoint->set_muted(muted);
  return Result::success();
}

// Waits for PowerShell, so the answer can take as long as capture_timeout.
Result set_brightness(Shell& shell, std::uint8_t v) {
  const std::uint8_t level = std::min<std::uint8_t>(v, 100);
  (void)run_powershell(shell.platform.processes,
                       brightness_script(level));  // the command answers success either way
  // Stored whatever the script's outcome; a probe still running then leaves this level in place.
  shell.brightness.set(level);
  return Result::success();
}

}  // namespace lumenor::status
