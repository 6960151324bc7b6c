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

// Where a window whose rectangle is `now` goes when it is given back: the place it had before
// the shell took it when that is on the virtual screen (on the monitor it was on, not the one
// the shell showed it on); else, when none of it is seen now, the virtual screen's top-left
// corner at its recorded size; none when it may stay where it is.
std::optional<WindowRect> back_on_screen(WindowsApi& windows, const WindowRect& now,
                                         const std::optional<WindowRect>& recorded);

// Gives one window back as recorded: style, extended style, place (see back_on_screen), shown.
void give_back_entry(WindowsApi& windows, const JournalEntry& entry);

// Gives back every recorded window that still exists and still belongs to its process (a
// handle may have been reused): its own style and extended style, shown (minimised if it was),
// and moved back to its place when it is off the screen. Answers how many were given back.
std::size_t give_back_journal(WindowsApi& windows, ProcessApi& processes, const Journal& journal);

}  // namespace lumenor::wm
