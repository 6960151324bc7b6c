#include "app/platforms.h"

#include <fstream>
#include <iterator>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_processes.h"
#ifdef _WIN32
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_windows.h"
#endif

namespace lumenor {

namespace {

// A simulated desktop in real time, with an Explorer to end and a main window 1280 x 800.
class SimPlatforms final : public Platforms {
 public:
  explicit SimPlatforms(std::string dialog_answer_file) : dialog_answer_file_(std::move(dialog_answer_file)) {
    processes_.add("explorer.exe", 4);
  }
  Platform platform() override { return {desktop_, processes_, clock_}; }
  std::optional<win::Hwnd> open_main_window() override {
    main_ = desktop_.open({.title = "Lumenor",
                           .style = win::WS_POPUP | win::WS_VISIBLE,
                           .width = 1280,
                           .height = 800,
                           .pid = processes_.own_pid()});
    return main_;
  }
  void on_main_window_resized(std::function<void()> listener) override {
    desktop_.on_resize([this, listener = std::move(listener)](win::Hwnd h) {
      if (h == main_) listener();
    });
  }
  std::optional<std::string> open_dialog(const DialogOptions&) override {
    if (dialog_answer_file_.empty()) return std::nullopt;
    std::ifstream in(dialog_answer_file_, std::ios::binary);
    std::string answer((std::istreambuf_iterator<char>(in)), {});
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty()) return std::nullopt;
    return answer;
  }

 private:
  std::string dialog_answer_file_;
  sim::SimDesktop desktop_;
  sim::SimProcesses processes_;
  SystemClock clock_;
  win::Hwnd main_ = 0;
};

#ifdef _WIN32
// The real desktop. The UI runs in a browser here, so there is no main window of our own.
class Win32Platforms final : public Platforms {
 public:
  Platform platform() override { return {windows_, processes_, clock_}; }
  std::optional<win::Hwnd> open_main_window() override { return std::nullopt; }
  void on_main_window_resized(std::function<void()>) override {}
  std::optional<std::string> open_dialog(const DialogOptions& options) override {
    return show_open_dialog(options);
  }

 private:
  win32::Win32Windows windows_;
  win32::Win32Processes processes_;
  SystemClock clock_;
};
#endif

}  // namespace

std::unique_ptr<Platforms> make_platform(const std::string& name, const std::string& dialog_answer_file) {
  if (name == "sim") return std::make_unique<SimPlatforms>(dialog_answer_file);
#ifdef _WIN32
  if (name == "win32") return std::make_unique<Win32Platforms>();
#endif
  return nullptr;
}

std::string default_platform_name() {
#ifdef _WIN32
  return "win32";
#else
  return "sim";
#endif
}

}  // namespace lumenor
