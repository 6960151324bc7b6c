/*
 * Drives record_start and record_clean_exit with a simulated clock and a file in a temporary
 * directory. Starts leave notes in that file, and a start is handed to Explorer when three earlier
 * notes are less than two minutes old. The file alone carries state from one start to the next, so
 * each case gets a fresh directory.
 */
#include "app/start_guard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/sim/sim_clock.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

using namespace std::chrono_literals;

// A step: wait, then either start (expecting a decision) or exit cleanly.
struct Step {
  std::chrono::seconds after;
  bool clean_exit;
  StartDecision expected;
};
constexpr auto take = StartDecision::take_over;
constexpr auto hand = StartDecision::hand_to_explorer;

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(StartGuard, HandsOverAfterThreeDeathsWithinTwoMinutes) {
  // In the last case the starts fall at 0, 60, 90 and 120 s. At 120 s the first note is exactly
  // two minutes old and drops out, which leaves two, so the answer is still take.
  const std::vector<Case> cases = {
      {"fourth start after three quick deaths",
       {{0s, false, take}, {20s, false, take}, {20s, false, take}, {20s, false, hand}}},
      {"deaths spread over more than two minutes",
       {{0s, false, take}, {50s, false, take}, {50s, false, take}, {50s, false, take}, {50s, false, take}}},
      {"a clean exit resets the count",
       {{0s, false, take}, {5s, false, take}, {5s, false, take}, {1s, true, take}, {5s, false, take}}},
      {"after handing over the next start tries again",
       {{0s, false, take}, {1s, false, take}, {1s, false, take}, {1s, false, hand}, {1s, false, take}}},
      {"exactly two minutes after the first death it no longer counts",
       {{0s, false, take}, {60s, false, take}, {30s, false, take}, {30s, false, take}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir.path / "Lumenor" / "starts";
    sim::SimClock clock;
    clock.advance(1h);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      clock.advance(s.after);
      // Such a step also records a start straight afterwards, at the same clock time.
      if (s.clean_exit) record_clean_exit(file);
      EXPECT_EQ(record_start(file, clock), s.expected) << "start " << i;
    }
  }
}

TEST(StartGuard, NotesFromAheadOfTheClockOrUnreadableDoNotCount) {
  test::TempDir dir;
  const auto file = dir.path / "starts";
  sim::SimClock clock;
  clock.advance(10min);
  const auto ahead = std::chrono::duration_cast<Clock::Duration>(clock.now() + 1h).count();
  std::ofstream(file) << ahead << "\n" << ahead << "\n" << ahead << "\n";
  EXPECT_EQ(record_start(file, clock), take);
  // Opening the stream again truncates the file, so only the garbage line is left. If that line
  // counted as a death, the third start below would see three notes and hand over.
  std::ofstream(file) << "garbage\n";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record_start(file, clock), take) << i;
}

}  // namespace
}  // namespace lumenor
