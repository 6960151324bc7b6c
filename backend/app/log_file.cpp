#include "app/log_file.h"

#include <string>
#include <system_error>

// Named here, not only through the header, so that the Windows build compiles this file alone.
#include <spdlog/spdlog.h>

namespace lumenor {

namespace fs = std::filesystem;

namespace {
fs::path numbered(const fs::path& file, std::size_t n) {
  fs::path out = file;
  // Two steps: g++ 12 warns falsely (-Wrestrict) about "." + a number.
  out += ".";
  out += std::to_string(n);
  return out;
}
}  // namespace

LogFileSink::LogFileSink(fs::path file, std::size_t max_size, std::size_t kept)
    : file_(std::move(file)), max_size_(max_size), kept_(kept), rotate_at_(max_size) {
  open_();
}

void LogFileSink::open_() {
  std::error_code ec;
  if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
  out_.open(file_, std::ios::binary | std::ios::app);
  const auto size = fs::file_size(file_, ec);
  size_ = ec ? 0 : static_cast<std::size_t>(size);
  rotate_at_ = std::max(max_size_, size_ + 1);
  if (size_ >= max_size_) rotate_();
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (size_ + line.size() > rotate_at_) rotate_();
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  size_ += line.size();
}

void LogFileSink::flush_() { out_.flush(); }

void LogFileSink::rotate_() {
  out_.close();
  std::error_code ec;
  for (std::size_t n = kept_; n > 1; --n)
    if (fs::exists(numbered(file_, n - 1), ec)) fs::rename(numbered(file_, n - 1), numbered(file_, n), ec);
  ec.clear();
  if (kept_ > 0)
    fs::rename(file_, numbered(file_, 1), ec);
  else
    fs::remove(file_, ec);
  if (ec) {
    // Not moved: the lines stay, and the next try comes after another eighth of the size.
    rotate_at_ = size_ + max_size_ / 8 + 1;
  } else {
    size_ = 0;
    rotate_at_ = max_size_;
  }
  out_.clear();
  out_.open(file_, std::ios::binary | std::ios::app);
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& name, std::vector<spdlog::sink_ptr> sinks) {
  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  logger->flush_on(kFlushedAtOnce);
  return logger;
}

}  // namespace lumenor
