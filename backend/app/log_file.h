#pragma once
// The shell's log file: a sink of our own for spdlog.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

namespace lumenor {

// A log file that keeps its past: at max_size it becomes NAME.1 (older ones move up a number,
// the one past `kept` goes) and a new file starts. A rotation that fails, as when another
// process holds the file, truncates nothing: the file grows on and the rotation is tried again
// later. The name is a path, opened wide on Windows, so a profile of any name works. Its
// folder is made when missing.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LogFileSink(std::filesystem::path file, std::size_t max_size, std::size_t kept);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open_();
  void rotate_();

  const std::filesystem::path file_;
  const std::size_t max_size_;
  const std::size_t kept_;
  std::size_t size_ = 0;
  std::size_t rotate_at_;
  std::ofstream out_;
};

// Records at warning level and above reach the disk at once: they explain a failure that may
// end the process next.
inline constexpr spdlog::level::level_enum kFlushedAtOnce = spdlog::level::warn;

// The shell's logger over these sinks, flushing at every warning.
std::shared_ptr<spdlog::logger> make_logger(const std::string& name, std::vector<spdlog::sink_ptr> sinks);

}  // namespace lumenor
