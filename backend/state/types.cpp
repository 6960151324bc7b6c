/*
 * Maps slot kinds to and from their text names through one table, and picks unused 8-bit ids.
 */
#include "state/types.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace lumenor {

namespace {
// Indexed by the enum's numeric value, so the order must match SlotKind.
constexpr std::array<std::string_view, 7> kSlotKindNames = {"terminal", "ide",         "we_chat", "qq",
                                                            "we_com",   "desktop_app", "custom"};
}

std::string_view slot_kind_name(SlotKind k) { return kSlotKindNames[static_cast<std::size_t>(k)]; }

std::optional<SlotKind> slot_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kSlotKindNames.size(); ++i)
    if (kSlotKindNames[i] == name) return static_cast<SlotKind>(i);
  return std::nullopt;
}

std::optional<std::uint8_t> next_free_id(const std::vector<std::uint8_t>& used, std::uint8_t lowest,
                                         std::uint8_t when_empty) {
  if (used.empty()) return when_empty;
  const std::uint8_t largest = *std::max_element(used.begin(), used.end());
  // With lowest 5, ids {5, 7} give 8 and leave the gap at 6, while {5, 255} fall through to the
  // scan, which finds 6.
  if (largest < 255 && largest + 1 >= lowest) return static_cast<std::uint8_t>(largest + 1);
  std::bitset<256> taken;
  for (std::uint8_t id : used) taken.set(id);
  // The counter is wider than a byte so that it can reach 256 and end the loop.
  for (unsigned id = lowest; id < 256; ++id)
    if (!taken[id]) return static_cast<std::uint8_t>(id);
  return std::nullopt;
}

}  // namespace lumenor
