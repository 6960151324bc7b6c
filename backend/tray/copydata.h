#pragma once
// The WM_COPYDATA blobs that reach the window of class Shell_TrayWnd, read without trusting a
// byte of them: notification icons in the Windows format (handles as 32-bit values, the
// program's cbSize) and in Wine's own, icon rectangles and app-bar messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "text/expected.h"

namespace lumenor::tray {

inline constexpr std::uint32_t kNotifySignature = 0x34753423;
// The whole Windows message: the signature, dwMessage, then NOTIFYICONDATAW with 32-bit handles.
inline constexpr std::size_t kWindowsNotifySize = 964;
// Wine 8's notify_data up to its icon bits.
inline constexpr std::size_t kWineHeaderSize = 960;
// The NOTIFYICONDATAW sizes of older programs (32-bit layout).
inline constexpr std::uint32_t kNidV1Size = 152;
inline constexpr std::uint32_t kNidV2Size = 936;
inline constexpr std::uint32_t kNidV3Size = 952;
inline constexpr std::uint32_t kNidFullSize = 956;
// Wine's icons are at most this wide and high; larger ones are refused, not scaled.
inline constexpr int kMaxIconSide = 256;

namespace nim {
inline constexpr std::uint32_t add = 0, modify = 1, remove = 2, set_focus = 3, set_version = 4;
}
namespace nif {
inline constexpr std::uint32_t message = 0x01, icon = 0x02, tip = 0x04, state = 0x08, info = 0x10,
                               guid = 0x20, realtime = 0x40, show_tip = 0x80;
}
namespace nis {
inline constexpr std::uint32_t hidden = 1, shared_icon = 2;
}

using Guid = std::array<std::uint8_t, 16>;

enum class Format { windows, wine };

// An icon as Wine sends it: GetBitmapBits of the mask and of the colour bitmap.
struct IconBits {
  int width = 0;
  int height = 0;
  int planes = 0;
  int bpp = 0;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> color;
  bool operator==(const IconBits&) const = default;
};

struct NotifyRequest {
  Format format = Format::windows;
  std::uint32_t message = 0;  // NIM_*
  std::uint32_t hwnd = 0;     // as sent: 32 bits
  std::uint32_t uid = 0;
  // Flags whose fields the sender's cbSize does not reach are cleared.
  std::uint32_t flags = 0;
  std::uint32_t callback_message = 0;
  std::uint32_t hicon = 0;            // Windows format: the program's handle
  std::optional<IconBits> icon_bits;  // Wine format: the pixels themselves
  std::string tip;                    // UTF-8
  std::uint32_t state = 0;
  std::uint32_t state_mask = 0;
  std::string info;
  std::uint32_t timeout_or_version = 0;
  std::string info_title;
  std::uint32_t info_flags = 0;
  Guid guid{};
  std::uint32_t balloon_icon = 0;
  bool operator==(const NotifyRequest&) const = default;
};

struct Rect32 {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect32&) const = default;
};

// SHAppBarMessage's request; the answer goes to the shared memory the sender allocated.
struct AppBarRequest {
  std::uint32_t hwnd = 0;
  std::uint32_t callback_message = 0;
  std::uint32_t edge = 0;
  Rect32 rc;
  std::int64_t lparam = 0;
  std::uint32_t message = 0;  // ABM_*
  std::uint64_t shared_memory = 0;
  std::uint32_t pid = 0;
  bool operator==(const AppBarRequest&) const = default;
};

// Shell_NotifyIconGetRect: message 1 asks for (left, top), 2 for (right, bottom).
struct IconRectRequest {
  std::uint32_t message = 0;
  std::uint32_t hwnd = 0;
  std::uint32_t uid = 0;
  Guid guid{};
  bool operator==(const IconRectRequest&) const = default;
};

using Request = std::variant<NotifyRequest, AppBarRequest, IconRectRequest>;

// What the COPYDATASTRUCT carried (dwData and the cbData bytes) as a request; the error says
// why it is not one.
Expected<Request> parse_copydata(std::uint64_t dw_data, std::span<const std::uint8_t> bytes);

// The handle a 32-bit value stands for, sign-extended as WOW64 does.
inline std::uint64_t handle_from_32(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// The blob a sender of the Windows format writes (for tests and the Wine helper's twin).
std::vector<std::uint8_t> windows_notify_blob(const NotifyRequest& r, std::uint32_t cb_size = kNidFullSize);
// Wine 8's blob for the request (dwData is the message itself).
std::vector<std::uint8_t> wine_notify_blob(const NotifyRequest& r);
std::vector<std::uint8_t> app_bar_blob(const AppBarRequest& r);

}  // namespace lumenor::tray
