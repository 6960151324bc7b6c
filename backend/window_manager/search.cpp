#include "window_manager/search.h"

#include <algorithm>

#include "text/text.h"
#include "window_manager/primitives.h"

namespace lumenor::wm {

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr auto kPollInterval = 150ms;

bool excluded(const Exclusions& exclusions, Hwnd h) {
  return std::find(exclusions.begin(), exclusions.end(), h) != exclusions.end();
}

// A window of a process with one of the names, whose title is not blank. Every program with
// a window also has hidden, titled input-method windows; taking one over would show it in a
// slot, so those are left out.
bool titled_window_of_image(WindowsApi& windows, Hwnd h, const ProcessMap& snapshot,
                            const std::vector<std::string>& names) {
  // A pid missing from the snapshot means no match, so a failed, empty snapshot finds nothing.
  const auto process = snapshot.find(windows.window_thread_process(h).process);
  if (process == snapshot.end()) return false;
  const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return text::iequals_ascii(process->second.image, n);
  });
  // The name is settled first, so titles are read only for windows of matching processes.
  if (!named) return false;
  const std::string title = windows.window_text(h);
  return !text::trim(title).empty() && !is_input_method_title(title);
}

// The search runs before the deadline is tested, so even a zero timeout gets one try, and a window
// that appears during the last sleep is still found. The wait can therefore overrun the timeout by
// about one interval plus the search itself.
template <class Search>
WaitResult poll(Clock& clock, Clock::Duration timeout, Search search, const std::string& timeout_text) {
  const auto deadline = clock.now() + timeout;
  for (;;) {
    if (auto found = search()) return *found;
    if (clock.now() > deadline) return Error{timeout_text};
    clock.sleep(kPollInterval);
  }
}

}  // namespace

ProcessMap process_snapshot(ProcessApi& processes) {
  ProcessMap map;
  for (ProcessEntry& p : processes.snapshot()) map[p.pid] = {std::move(p.image), p.parent};
  return map;
}

std::vector<Hwnd> visible_windows(WindowsApi& windows) {
  std::vector<Hwnd> out;
  for (Hwnd h : windows.enum_windows())
    if (windows.is_window_visible(h)) out.push_back(h);
  return out;
}

bool is_descendant(Pid a, Pid b, const ProcessMap& snapshot) {
  // The bound ends the walk when reused pids make the parent links circular. Step 0 compares a
  // itself: with 30 a child of 20 and 20 a child of 10, asking for 10 succeeds at step 2.
  for (int step = 0; step < 64; ++step) {
    if (a == b) return true;
    const auto it = snapshot.find(a);
    // b is compared before this lookup, so an ancestor that has already exited is still recognised
    // by the parent pid its child carries.
    if (it == snapshot.end()) return false;
    a = it->second.parent;
  }
  return false;
}

std::vector<Hwnd> windows_by_image_name(WindowsApi& windows, ProcessApi& processes,
                                        const std::vector<std::string>& names) {
  const ProcessMap snapshot = process_snapshot(processes);
  std::vector<Hwnd> out;
  for (Hwnd h : windows.enum_windows())
    if (titled_window_of_image(windows, h, snapshot, names)) out.push_back(h);
  return out;
}

std::optional<Hwnd> first_window_by_image_name(WindowsApi& windows, ProcessApi& processes,
                                               const std::string& name, const Exclusions& exclusions) {
  const ProcessMap snapshot = process_snapshot(processes);
  for (Hwnd h : windows.enum_windows())
    if (!excluded(exclusions, h) && titled_window_of_image(windows, h, snapshot, {name})) return h;
  return std::nullopt;
}

std::optional<Hwnd> first_window_of_process(WindowsApi& windows, ProcessApi& processes, Pid pid,
                                            const Exclusions& exclusions) {
  // Taken anew on each call, so a polling caller also sees children started since its last try.
  const ProcessMap snapshot = process_snapshot(processes);
  for (Hwnd h : visible_windows(windows)) {
    if (excluded(exclusions, h)) continue;
    const Pid owner = windows.window_thread_process(h).process;
    // Descendants count because a launcher may hand over to a child that owns the real window. The
    // direct comparison needs no snapshot entry.
    if (owner == pid || is_descendant(owner, pid, snapshot)) return h;
  }
  return std::nullopt;
}

WaitResult wait_for_process_window(WindowsApi& windows, ProcessApi& processes, Clock& clock, Pid pid,
                                   const Exclusions& exclusions, std::chrono::seconds timeout) {
  return poll(
      clock, timeout, [&] { return first_window_of_process(windows, processes, pid, exclusions); },
      "timed out waiting for window of pid " + std::to_string(pid));
}

WaitResult wait_for_launched_window(WindowsApi& windows, ProcessApi& processes, Clock& clock, Pid pid,
                                    const std::string& image, const Exclusions& exclusions,
                                    std::chrono::seconds timeout) {
  return poll(
      clock, timeout,
      [&]() -> std::optional<Hwnd> {
        if (pid != 0)
          if (auto own = first_window_of_process(windows, processes, pid, exclusions)) return own;
        if (image.empty()) return std::nullopt;
        auto handed_over = first_window_by_image_name(windows, processes, image, exclusions);
        if (handed_over && !windows.is_window_visible(*handed_over)) return std::nullopt;
        return handed_over;
      },
      "timed out waiting for window of pid " + std::to_string(pid));
}

WaitResult wait_for_image_window(WindowsApi& windows, ProcessApi& processes, Clock& clock,
                                 const std::string& name, const Exclusions& exclusions) {
  // The name is shown as a one-element list: ["Code.exe"].
  std::string quoted = "[\"";
  for (char c : name) {
    // Quotes and backslashes are escaped, so the name a"b is shown as ["a\"b"].
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\"]";
  return poll(
      clock, 20s, [&] { return first_window_by_image_name(windows, processes, name, exclusions); },
      "timed out waiting for " + quoted + " window");
}

}  // namespace lumenor::wm
