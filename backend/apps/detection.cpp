/*
 * Builds one JSON object with a usability flag for the code editor and one for each entry of
 * im_kinds(), keyed by its wire name. The editor is judged by its file on disk alone, a chat
 * program by any of three signs.
 */
#include "apps/detection.h"

#include <algorithm>

#include "apps/im.h"
#include "apps/install_search.h"
#include "text/text.h"
#include "window_manager/search.h"

namespace lumenor::apps {

namespace {

// A visible window of a process with one of the kind's image names; titles do not matter.
bool running(WindowsApi& windows, ProcessApi& processes, const ImKind& kind) {
  // One snapshot serves the whole loop; a window whose process is missing from it is skipped.
  const wm::ProcessMap snapshot = wm::process_snapshot(processes);
  for (win::Hwnd h : wm::visible_windows(windows)) {
    const auto process = snapshot.find(windows.window_thread_process(h).process);
    if (process == snapshot.end()) continue;
    if (std::any_of(kind.executables.begin(), kind.executables.end(), [&](const std::string& name) {
          return text::iequals_ascii(process->second.image, name);
        }))
      return true;
  }
  return false;
}

bool configured(Guarded<std::map<std::string, std::string>>& paths, const ImKind& kind) {
  return paths.lock()->count(std::string(kind.wire)) > 0;
}

}  // namespace

Result detect_apps(Shell& shell) {
  const Platform& seams = shell.platform;
  Json out = {{"vscode", locate_code_editor(seams.files, seams.environment).has_value()}};
  // The disk walk comes last, so it runs only without a visible window and a configured path.
  for (const ImKind& kind : im_kinds())
    out[std::string(kind.wire)] = running(seams.windows, seams.processes, kind) ||
                                  configured(shell.state.im_paths, kind) ||
                                  installed_im_executable(seams.files, seams.environment, kind).has_value();
  return Result::success(std::move(out));
}

}  // namespace lumenor::apps
