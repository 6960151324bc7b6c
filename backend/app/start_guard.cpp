#include "app/start_guard.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/replace_file.h"
#include "text/log.h"

namespace lumenor {

StartDecision record_start(const std::filesystem::path& file, Clock& clock) {
  const auto now = clock.now();
  std::string kept;
  int recent = 0;
  std::ifstream in(file);
  for (long long stamp = 0; in >> stamp;) {
    // Times ahead of now are from before a restart of the machine's clock.
    const Clock::Duration then{stamp};
    if (then <= now && now - then < kDeathWindow) {
      ++recent;
      kept += std::to_string(stamp) + "\n";
    }
  }
  in.close();
  if (recent >= kDeathsBeforeHandOver) {
    record_clean_exit(file);
    return StartDecision::hand_to_explorer;
  }
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  // Unnoted, this start cannot count towards a hand-over: the shell starts all the same.
  if (Status noted = files::replace_file(file, kept + std::to_string(now.count()) + "\n"); !noted.ok())
    log::warn("the start could not be noted in " + file.string() + ": " + noted.error().message);
  return StartDecision::take_over;
}

void record_clean_exit(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace lumenor
