#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_values.h"

namespace lumenor {

// Page numbers: the four built-in pages, then one per custom page, numbered by the page's id.
using Page = std::uint8_t;
namespace page {
inline constexpr Page dashboard = 1, ide = 2, im = 3, desktop = 4, first_custom = 5;
constexpr bool is_custom(Page p) { return p >= first_custom; }
}  // namespace page

// A new 8-bit id: one above the largest in use (when_empty for none); where that would wrap
// past 255, the lowest id from `lowest` that is free; none when every one of them is taken.
std::optional<std::uint8_t> next_free_id(const std::vector<std::uint8_t>& used, std::uint8_t lowest,
                                         std::uint8_t when_empty);

enum class SlotKind : std::uint8_t { terminal, ide, we_chat, qq, we_com, desktop_app, custom };

std::string_view slot_kind_name(SlotKind k);
std::optional<SlotKind> slot_kind_from_name(std::string_view name);

struct SlotRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const SlotRect&) const = default;
};

struct SlotReport {
  std::string id;
  SlotRect rect;
  SlotKind kind = SlotKind::terminal;
  std::uint8_t page = 0;
  bool operator==(const SlotReport&) const = default;
};

struct ManagedWindow {
  std::string slot_key;
  win::Hwnd window = 0;
  SlotKind kind = SlotKind::terminal;
  std::uint8_t page = 0;
  std::uint8_t workspace = 0;
  bool operator==(const ManagedWindow&) const = default;
};

struct IdeInstance {
  std::string title;
  std::optional<std::string> folder;
  win::Hwnd window = 0;
  std::uint8_t workspace = 0;
};

struct CustomPage {
  std::uint8_t id = 0;
  std::string name;
  std::string exe;
  std::string args;
  // Which addition of a page this is (0: loaded at start); never stored. Ids are reused, so a
  // launch still waiting for a window tells its page from a later one under the same id.
  std::uint64_t serial = 0;
  bool operator==(const CustomPage&) const = default;
};

}  // namespace lumenor
