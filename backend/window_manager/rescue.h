#pragma once
#include <cstddef>
#include <optional>

#include "platform/process_api.h"
#include "platform/windows_api.h"
#include "state/rescue_journal.h"

namespace lumenor::wm {

// Records h as it is before the shell first changes it; a window already recorded keeps its
// first record.
void journal_window(RescueJournal& journal, WindowsApi& windows, ProcessApi& processes, win::Hwnd h);
// Drops the records of windows that are gone.
void prune_journal(RescueJournal& journal, WindowsApi& windows);

// Where a window whose rectangle is `now` goes to be seen again: its recorded place when
// that is on the virtual screen, else the screen's top-left corner at its recorded size; none
// when some of it is on the screen already.
std::optional<WindowRect> back_on_screen(WindowsApi& windows, const WindowRect& now,
                                         const std::optional<WindowRect>& recorded);

// Gives back every recorded window that still exists and still belongs to its process (a
// handle may have been reused): its own style and extended style, shown (minimised if it was),
// and moved back to its place when it is off the screen. Answers how many were given back.
std::size_t give_back_journal(WindowsApi& windows, ProcessApi& processes, const Journal& journal);

}  // namespace lumenor::wm
