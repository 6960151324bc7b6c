#pragma once
// Coming back as the user left it: the record of where each hosted window belongs is kept
// while the shell runs, and at start the windows still open are taken back to the same place.
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "state/resume_record.h"
#include "text/result.h"

namespace lumenor::resume {

// A window open now, as the matching sees it.
struct OpenWindow {
  win::Hwnd handle = 0;
  Identity who;
};

// For each placement of the record, the index in `open` of the window it takes back; none when
// no window matches. Program and class must agree, and the title must hold the stable part;
// among those the same handle comes first, then the same title, then the first in `open`'s
// order. No window is given to two placements.
std::vector<std::optional<std::size_t>> match(const std::vector<Placement>& record,
                                              const std::vector<OpenWindow>& open);

// What the shell holds now, as a record; windows whose program cannot be read are left out.
Record describe(Shell& shell, Mode mode);

struct TakenBack {
  std::size_t taken = 0;
  // The placements no open window matched, in the record's order.
  std::vector<Placement> gone;
};
// Takes the record's windows that are still open back into their workspace, page and slot, in
// order, and restores the active indexes. Nothing while another copy of the shell runs: its
// windows are its own.
TakenBack take_back(Shell& shell, const Record& record);

// Starts again, as ide_new and launch_custom_page do, the IDE folders and the custom pages of
// placements whose windows are gone (one launch per folder, one per page); the launches made.
std::size_t reopen(Shell& shell, const std::vector<Placement>& gone);

// Loads the record, takes back (unless resume is off), then keeps the record in the data
// folder, each change within a second, on a thread of its own.
void start(Shell& shell);
// Before the windows are given back at exit, so the record still names them for the next start.
void stop(Shell& shell);

Result resume_mode(Shell& shell);
Result set_resume_mode(Shell& shell, std::string mode);

}  // namespace lumenor::resume
