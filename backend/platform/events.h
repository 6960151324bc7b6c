#pragma once
// The events the backend sends the UI, each named once with its payload: the C++ type it is
// sent from and the type the UI's contract gives it (a unit test holds the two lists equal).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/host.h"
#include "text/base64.h"
#include "text/json.h"

namespace lumenor {

template <class Payload = void>
struct UiEvent {
  std::string_view name;
  std::string_view ui_type;  // as ui/src/contract.ts writes it
};

// A terminal's output: the bytes read, sent base64 encoded, or as they are in a binary frame to a
// client that asked for those.
struct PtyData {
  std::uint32_t id = 0;
  std::string_view bytes;
};

namespace event {

inline constexpr UiEvent<std::uint8_t> page_changed{"page-changed", "number"};
inline constexpr UiEvent<std::uint8_t> workspace_changed{"workspace-changed", "number"};
inline constexpr UiEvent<> workspaces_changed{"workspaces-changed", "null"};
inline constexpr UiEvent<> task_view_open{"task-view-open", "null"};
inline constexpr UiEvent<> task_view_close{"task-view-close", "null"};
// The active index; none when the list changed and the UI should ask again.
inline constexpr UiEvent<std::optional<std::size_t>> ide_active_changed{"ide-active-changed",
                                                                        "number | null"};
inline constexpr UiEvent<> ide_request_new{"ide-request-new", "null"};
inline constexpr UiEvent<std::string> im_toggle{"im-toggle", "string"};
inline constexpr UiEvent<> custom_pages_changed{"custom-pages-changed", "null"};
// The custom page whose instances or active index changed.
inline constexpr UiEvent<std::uint8_t> custom_active_changed{"custom-active-changed", "number"};
inline constexpr UiEvent<> wm_resize{"wm-resize", "null"};
// data: base64 text in the JSON event, the bytes themselves from a binary frame.
inline constexpr UiEvent<PtyData> pty_data{"pty-data", "{ id: number; data: string | Uint8Array }"};
// The session that ended.
inline constexpr UiEvent<std::uint32_t> pty_exit{"pty-exit", "number"};
// The tray's icons changed: the UI asks tray_list again.
inline constexpr UiEvent<> tray_changed{"tray-changed", "null"};
inline constexpr UiEvent<Json> tray_balloon{"tray-balloon", "TrayBalloon"};

// A tap of the Win key alone: the UI opens or closes its launcher.
inline constexpr UiEvent<> launcher_toggle{"launcher-toggle", "null"};
// A key Explorer used to answer: "run" (Win+R), "files" (Win+E), "desktop" (Win+D).
inline constexpr UiEvent<Json> shell_key{"shell-key", "{ name: string }"};

struct Named {
  std::string_view name;
  std::string_view ui_type;
};
template <class P>
constexpr Named named(UiEvent<P> e) {
  return {e.name, e.ui_type};
}
inline constexpr Named all[] = {
    named(page_changed),
    named(workspace_changed),
    named(workspaces_changed),
    named(task_view_open),
    named(task_view_close),
    named(ide_active_changed),
    named(ide_request_new),
    named(im_toggle),
    named(custom_pages_changed),
    named(custom_active_changed),
    named(wm_resize),
    named(pty_data),
    named(pty_exit),
    named(launcher_toggle),
    named(shell_key),
    named(tray_changed),
    named(tray_balloon),
};

}  // namespace event

template <class Payload>
Json event_payload(Payload payload) {
  if constexpr (std::is_same_v<Payload, std::optional<std::size_t>>) {
    return payload ? Json(*payload) : Json(nullptr);
  } else {
    return Json(std::move(payload));
  }
}

// An event without a payload carries null.
inline void emit(Host& host, UiEvent<> e) { host.emit(e.name, nullptr); }
template <class Payload>
void emit(Host& host, UiEvent<Payload> e, std::type_identity_t<Payload> payload) {
  host.emit(e.name, event_payload(std::move(payload)));
}

// The most frequent event: its message is written straight from the bytes, with no Json value
// in between and nothing to escape (base64 and the id need none).
inline std::string pty_data_message(PtyData data) {
  const std::string head = R"({"event":")" + std::string(event::pty_data.name) + R"(","payload":{"id":)" +
                           std::to_string(data.id) + R"(,"data":")";
  constexpr std::string_view tail = R"("}})";
  std::string message;
  message.reserve(head.size() + base64::encoded_size(data.bytes.size()) + tail.size());
  message += head;
  base64::encode_append(reinterpret_cast<const unsigned char*>(data.bytes.data()), data.bytes.size(),
                        message);
  message += tail;
  return message;
}

// The same output as a binary frame: the kind byte, the id as 4 bytes little-endian, then the
// bytes as read.
inline constexpr unsigned char pty_data_frame_kind = 1;
inline std::string pty_data_frame(PtyData data) {
  std::string frame;
  frame.reserve(5 + data.bytes.size());
  frame += static_cast<char>(pty_data_frame_kind);
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((data.id >> shift) & 0xff);
  frame += data.bytes;
  return frame;
}

inline void emit(Host& host, UiEvent<PtyData>, PtyData data) {
  host.emit_message(pty_data_message(data), pty_data_frame(data));
}

}  // namespace lumenor
