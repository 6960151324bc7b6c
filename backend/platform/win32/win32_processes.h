#pragma once
#include "platform/process_api.h"

namespace lumenor::win32 {

class Win32Processes final : public ProcessApi {
 public:
  std::vector<ProcessEntry> snapshot() override;
  SpawnResult spawn(const std::string& exe, const std::vector<std::string>& args,
                    std::uint32_t flags) override;
  RunResult run(const std::string& exe, const std::vector<std::string>& args, std::uint32_t flags) override;
  CaptureResult capture(const std::string& exe, const std::vector<std::string>& args, std::uint32_t flags,
                        std::chrono::milliseconds timeout) override;
  bool wait_for_exit(win::Pid pid) override;
  std::optional<std::uint64_t> start_time(win::Pid pid) override;
  Status open_document(const std::string& target) override;
  win::Pid own_pid() override;
  std::optional<std::string> own_path() override;
  std::optional<std::string> image_path(win::Pid pid) override;
};

// The system's text for an error code, as "text (os error N)".
std::string error_text(unsigned long code);
// The calling thread's last error, by that text, with its code.
Error last_error();
// An HRESULT as every error text shows it: signed decimal, as the pseudo console's texts must.
std::string hresult_text(long hr);

}  // namespace lumenor::win32
