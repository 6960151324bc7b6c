#pragma once
// Where each hosted window belongs, kept in the data folder so that a start after a restart, a
// crash or a clean exit can take the windows that are still open back to the same place. A
// window is known again by its program, its class and the stable part of its title; a handle
// only helps to tell two alike apart.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/persistence.h"
#include "state/types.h"

namespace lumenor::resume {

// What a start does with the record: nothing, take the open windows back, or also start the
// IDE folders and custom pages whose windows are gone.
enum class Mode { off, take_back, reopen };
std::string_view mode_name(Mode mode);
std::optional<Mode> mode_from_name(std::string_view name);

// How a window is known again.
struct Identity {
  std::string program;  // the full path of its program
  std::string window_class;
  std::string title;  // as it was last
  // Part of the title that stays while the window lives (the IDE's folder name); empty when
  // the program and class are enough (a chat client's own window).
  std::string stable;
  win::Hwnd handle = 0;
  bool operator==(const Identity&) const = default;
};

// Which table of its workspace the window is in.
enum class Holder { managed, ide, custom };

struct Placement {
  Holder holder = Holder::managed;
  std::uint8_t workspace = 0;
  std::uint8_t page = 0;
  SlotKind kind = SlotKind::desktop_app;
  std::string slot_key;               // managed: its key; custom: the page's "custom-N" key
  std::optional<std::string> folder;  // ide
  std::size_t order = 0;              // in the IDE list, the page's instances or the taskbar
  std::string page_program;           // custom: the page's program, to know the page again
  Identity who;
  bool operator==(const Placement&) const = default;
};

struct Record {
  Mode mode = Mode::take_back;
  std::vector<Placement> windows;
  std::map<std::uint8_t, std::size_t> ide_active;                              // by workspace
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::size_t> custom_active;  // by workspace, page
  bool operator==(const Record&) const = default;
};

std::string format_record(const Record& record);
// None when the text is not a record.
std::optional<Record> parse_record(std::string_view text);
// The record in the data folder; an empty one (mode take back) when there is none or it cannot
// be read (then it is kept aside first).
Record load_record(const persistence::DataDir& dir);
// Replaces the file whole or not at all.
Status save_record(const persistence::DataDir& dir, const Record& record);

}  // namespace lumenor::resume
