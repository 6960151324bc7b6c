#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32_values.h"

namespace lumenor {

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
  bool operator==(const CustomPage&) const = default;
};

}  // namespace lumenor
