#pragma once
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/process_api.h"
#include "platform/windows_api.h"
#include "text/expected.h"

namespace lumenor::wm {

struct ProcessInfo {
  std::string image;
  win::Pid parent = 0;
};
// pid -> process; empty when the snapshot failed. Of two entries with one pid the later wins.
using ProcessMap = std::unordered_map<win::Pid, ProcessInfo>;
using Exclusions = std::vector<win::Hwnd>;
// A window, or the timeout.
using WaitResult = Expected<win::Hwnd>;

ProcessMap process_snapshot(ProcessApi& processes);
std::vector<win::Hwnd> visible_windows(WindowsApi& windows);
// b is a or one of a's first 63 ancestors.
bool is_descendant(win::Pid a, win::Pid b, const ProcessMap& snapshot);
// Titled windows (visible or not) of processes with one of the image names (ASCII case ignored).
std::vector<win::Hwnd> windows_by_image_name(WindowsApi& windows, ProcessApi& processes,
                                             const std::vector<std::string>& names);
std::optional<win::Hwnd> first_window_by_image_name(WindowsApi& windows, ProcessApi& processes,
                                                    const std::string& name, const Exclusions& exclusions);
// A visible window of the process or of one of its descendants.
std::optional<win::Hwnd> first_window_of_process(WindowsApi& windows, ProcessApi& processes, win::Pid pid,
                                                 const Exclusions& exclusions);

// Poll every 150 ms until a window turns up or the time is over.
WaitResult wait_for_process_window(WindowsApi& windows, ProcessApi& processes, Clock& clock, win::Pid pid,
                                   const Exclusions& exclusions, std::chrono::seconds timeout);
// The same, or else a window of a process with the image name (ASCII case ignored), other than
// the excluded ones: a launcher may hand over to a process that is not its descendant (Windows
// 11 starts its inbox programs so), so the caller excludes the image's windows from before the
// start. No image name: the process's windows only; pid 0 (none known): the image's only.
WaitResult wait_for_launched_window(WindowsApi& windows, ProcessApi& processes, Clock& clock, win::Pid pid,
                                    const std::string& image, const Exclusions& exclusions,
                                    std::chrono::seconds timeout);
WaitResult wait_for_image_window(WindowsApi& windows, ProcessApi& processes, Clock& clock,
                                 const std::string& name, const Exclusions& exclusions);

}  // namespace lumenor::wm
