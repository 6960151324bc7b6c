#pragma once
#include <filesystem>

#include "platform/clock.h"

namespace lumenor {

// A logon shell that keeps dying must not leave the user at a black screen. Each start as the
// logon shell is noted in a small file; a clean exit clears it.
enum class StartDecision { take_over, hand_to_explorer };

inline constexpr int kDeathsBeforeHandOver = 3;
inline constexpr std::chrono::minutes kDeathWindow{2};

// Notes a start at clock.now(). Answers hand_to_explorer when three earlier starts within the
// last two minutes ended without a clean exit; the notes are then cleared, so that the next
// logon tries the shell again.
StartDecision record_start(const std::filesystem::path& file, Clock& clock);
void record_clean_exit(const std::filesystem::path& file);

}  // namespace lumenor
