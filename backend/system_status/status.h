#pragma once
// The status bar's values and controls: clock, volume, brightness, Bluetooth and Wi-Fi.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::status {

inline constexpr const char* brightness_query =
    "(Get-WmiObject -Namespace root/wmi -Class WmiMonitorBrightness).CurrentBrightness";
// A helper program still running after this is ended with everything it started.
inline constexpr std::chrono::milliseconds capture_timeout{5000};
// A brightness query that found nothing is not repeated sooner: on a monitor without WMI
// brightness each one costs a PowerShell start.
inline constexpr std::chrono::seconds brightness_retry{30};

// "..." + level + ")"
std::string brightness_script(std::uint8_t level);

std::string format_time(const std::tm& t);  // 09:05:07
std::string format_date(const std::tm& t);  // 2026-01-05 Mon
// PowerShell's answer to the brightness query: one decimal number 0..255 between white space.
std::optional<std::uint8_t> parse_brightness(std::string_view output);
// The network name of netsh's interface report; none when no line names one.
std::optional<std::string> parse_ssid(std::string_view output);
// The number as JSON written with the shortest digits that read back as the same float.
Json float_json(float v);

Result system_status(Shell& shell);
Result set_volume(Shell& shell, float v);
Result set_mute(Shell& shell, bool muted);
Result set_brightness(Shell& shell, std::uint8_t v);

}  // namespace lumenor::status
