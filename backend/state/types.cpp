#include "state/types.h"

#include <array>

namespace lumenor {

namespace {
constexpr std::array<std::string_view, 7> kSlotKindNames = {"terminal", "ide",         "we_chat", "qq",
                                                            "we_com",   "desktop_app", "custom"};
}

std::string_view slot_kind_name(SlotKind k) { return kSlotKindNames[static_cast<std::size_t>(k)]; }

std::optional<SlotKind> slot_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kSlotKindNames.size(); ++i)
    if (kSlotKindNames[i] == name) return static_cast<SlotKind>(i);
  return std::nullopt;
}

}  // namespace lumenor
