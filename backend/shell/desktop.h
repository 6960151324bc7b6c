#pragma once
#include <atomic>
#include <optional>

#include "platform/process_api.h"
#include "platform/windows_api.h"
#include "state/rescue_journal.h"

namespace lumenor {

// What the window functions below the command handlers act on: the window and process seams,
// the journal every window is recorded in before its first change, the shell's own window as
// it was when the view was taken, and where that window last went in the z-order. A handler
// takes one for the length of a call.
struct Desktop {
  WindowsApi& windows;
  ProcessApi& processes;
  RescueJournal& journal;
  std::optional<win::Hwnd> main;
  std::atomic<bool>& main_lowered;
};

}  // namespace lumenor
