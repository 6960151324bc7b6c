#pragma once
// The launcher: everything the user can start or go to from the keyboard, in the order the
// user chose them most, and the start of one of them.
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::launcher {

// Every item as {id, kind, name, detail, icon}: the Start Menu's programs, the desktop
// shortcuts, the pages, the workspaces and the shell's own actions, the most chosen first
// (then the most recently chosen); the rest keep that order. Icons come from launcher_icons.
Result launcher_items(Shell& shell);
// Item id → the PNG data URL of its icon, for the items that have one.
Result launcher_icons(Shell& shell);
// Starts or goes to the item and counts the choice. Actions the UI carries out itself (a new
// terminal tab, a file in the editor) are only counted.
Result launcher_start(Shell& shell, std::string id, bool elevated);
// A typed command line: its program (quoted when it has spaces) started with the rest.
Result launcher_run(Shell& shell, std::string text);
// The launcher covers the screen while open: hosted windows get out of its way, and come back
// when it closes.
Result launcher_shown(Shell& shell, bool open);

}  // namespace lumenor::launcher
