#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "hotkeys/chords.h"
#include "shell/shell.h"

namespace lumenor::hotkeys {

// The global key chords: the hook's callback decides at once and queues the chord's action;
// a thread of its own runs the actions in order. A callback that waits on the shell's state
// (a layout pass, a hung program's window) would outlast the system's hook time-out, and the
// system would drop the hook for good. The queue is bounded, and a toggle repeated while one
// is still waiting adds nothing.
class Hotkeys {
 public:
  Hotkeys(Shell& shell, KeyboardApi& keyboard);
  // Removes the hook, then ends the action thread; queued actions are dropped.
  ~Hotkeys();

  // The hook's callback: true swallows the event.
  bool on_key(const KeyEvent& event);
  // Installs the hook again when the system dropped it or it never took; logged once per loss.
  void check_hook();
  // Returns once every action queued so far has run.
  void wait_idle();
  // Whether every action queued so far has run.
  bool idle();

 private:
  void serve(std::stop_token stop);

  Shell& shell_;
  KeyboardApi& keyboard_;
  ChordDecider decider_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Action> queue_;
  bool running_ = false;
  std::atomic<bool> loss_reported_{false};
  // Last: it reaches everything above.
  std::jthread thread_;
};

// Runs one chord's action on the calling thread.
void run_action(Shell& shell, Action action);

// Started by setup where the platform has a keyboard hook; stopped before the windows go back.
void start(Shell& shell);
void stop(Shell& shell);

}  // namespace lumenor::hotkeys
