#pragma once
#include "platform/host.h"
#include "shell/shell.h"

namespace lumenor {

// Runs once on the main thread after the main window exists, before any command.
void setup(Shell& shell);
void on_window_event(Shell& shell, WindowEvent event);
// Another window shows the UI now (none: the system browser): the old one is hidden, the new
// one recorded and stretched, and the windows placed again.
void replace_main_window(Shell& shell, std::optional<win::Hwnd> main);
// On the exit event: every window given back, then Explorer started.
void shut_down(Shell& shell);

// On any fatal error of the process: close the tray window and start Explorer (as the desktop:
// see start_explorer), then the usual reporting.
void install_fatal_error_handler(ProcessApi& processes, RegistryApi& registry, TrayApi* tray = nullptr);
// Once the shell exists, a fatal error first gives every window back, so none is left parked
// off-screen. The failing thread may hold a lock the give-back needs: it gets a short while,
// then Explorer starts regardless.
void give_back_on_fatal_error(Shell& shell);

}  // namespace lumenor
