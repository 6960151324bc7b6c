// The shell's log file: what a killed shell said is on the disk, and its past is kept.
#include <gtest/gtest.h>

#include <string>

#include "app/log_file.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nothing may depend on a flush at exit: a killed process has none.
TEST(LogFile, AWarningReachesTheDiskAtOnceWithEverythingBeforeIt) {
  test::TempDir dir;
  const fs::path file = dir.path / "no folder yet" / "lumenor.log";
  auto logger = make_logger("test", {std::make_shared<LogFileSink>(file, 1 << 20, 3)});
  logger->info("the first line");
  logger->warn("a warning");
  const std::string text = test::read_text(file);
  EXPECT_EQ(count(text, "the first line"), 1u) << text;
  EXPECT_EQ(count(text, "a warning"), 1u) << text;
}

TEST(LogFile, AtItsSizeTheFileMovesUpAndTheOldestGoes) {
  test::TempDir dir;
  const fs::path file = dir.path / "lumenor.log";
  test::write_text(file, std::string(500, 'x') + "\n");  // a file from before is kept, not cut
  {
    auto logger = make_logger("test", {std::make_shared<LogFileSink>(file, 1000, 2)});
    for (int i = 0; i < 40; ++i) logger->info("line {:03}", i);
    logger->flush();
  }
  const std::string now = test::read_text(file), one = test::read_text(dir.path / "lumenor.log.1"),
                    two = test::read_text(dir.path / "lumenor.log.2");
  EXPECT_FALSE(fs::exists(dir.path / "lumenor.log.3"));
  for (const std::string* part : {&now, &one, &two}) EXPECT_LE(part->size(), 1000u);
  EXPECT_NE(now.find("line 039"), std::string::npos) << now;
  EXPECT_NE(one.find("line 0"), std::string::npos) << one;
  // Each line once, the newest in the file, the older ones behind it in order.
  const std::string all = two + one + now;
  for (int i = 0; i < 40; ++i) {
    const std::string line = "line " + std::string(i < 10 ? "00" : "0") + std::to_string(i);
    EXPECT_LE(count(all, line), 1u) << line;
  }
  EXPECT_LT(all.find("line 030"), all.find("line 039"));
}

// Where the file cannot move (held open by another process on Windows; here a folder takes the
// name it would move to), it is not cut: every line stays.
TEST(LogFile, ARotationThatFailsLosesNoLine) {
  test::TempDir dir;
  const fs::path file = dir.path / "lumenor.log";
  fs::create_directories(dir.path / "lumenor.log.1" / "full");
  {
    auto logger = make_logger("test", {std::make_shared<LogFileSink>(file, 300, 1)});
    for (int i = 0; i < 30; ++i) logger->info("line {:03}", i);
    logger->flush();
  }
  const std::string text = test::read_text(file);
  for (int i = 0; i < 30; ++i) {
    const std::string line = "line " + std::string(i < 10 ? "00" : "0") + std::to_string(i);
    EXPECT_EQ(count(text, line), 1u) << line;
  }
}

}  // namespace
}  // namespace lumenor
