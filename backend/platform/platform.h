#pragma once
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/keyboard_api.h"
#include "platform/process_api.h"
#include "platform/registry_api.h"
#include "platform/shell_links_api.h"
#include "platform/system_controls_api.h"
#include "platform/tray_api.h"
#include "platform/windows_api.h"

namespace lumenor {

// The seams the core runs on; the objects are owned by whoever builds the shell.
struct Platform {
  WindowsApi& windows;
  ProcessApi& processes;
  Clock& clock;
  FileSystem& files;
  RegistryApi& registry;
  SystemControls& controls;
  ShellLinks& links;
  // The variables the shell reads; every folder it derives from them is in platform/paths.h.
  EnvironmentApi& environment;
  // The global keyboard hook; none where the platform has no keyboard to hook.
  KeyboardApi* keyboard = nullptr;
  // The notification area's window and calls; none where the shell hosts no tray.
  TrayApi* tray = nullptr;
};

}  // namespace lumenor
