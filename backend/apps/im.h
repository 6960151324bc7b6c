#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::apps {

struct ImKind {
  std::string_view wire;  // "wechat", "qq", "wecom"
  SlotKind slot_kind;
  std::vector<std::string> executables;  // in search order
  bool full_view;                        // shown in the full view, else in the split view
};

const std::vector<ImKind>& im_kinds();
const ImKind* im_kind(std::string_view wire);  // exact, case-sensitive; null when unknown

// The configured path, else the first executable found on disk; the path table lock is
// not held during the search.
std::optional<std::string> im_executable(Guarded<std::map<std::string, std::string>>& configured,
                                         FileSystem& files, EnvironmentApi& environment, const ImKind& kind);
std::optional<std::string> installed_im_executable(FileSystem& files, EnvironmentApi& environment,
                                                   const ImKind& kind);

// Takes over the candidates that ws does not manage yet, under free keys wire-N; returns the
// ones taken, in the candidates' order.
std::vector<win::Hwnd> adopt_im_windows(const Desktop& desktop, Workspace& ws, const ImKind& kind,
                                        const std::vector<win::Hwnd>& candidates);
// Switches the current workspace between the split and the full view.
void toggle_im_view(Shell& shell);

Result im_launch(Shell& shell, std::string kind);
Result im_toggle(Shell& shell);
// The most names the IM path table holds; three kinds are known.
inline constexpr std::size_t kMaxImPaths = 64;
Result im_set_paths(Shell& shell, std::map<std::string, std::string> paths);
Result kill_im_processes(Shell& shell);

}  // namespace lumenor::apps
