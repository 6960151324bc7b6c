// Process entry: parses the options, builds the seams of the chosen platform, then runs the
// start-up, the main loop and the shut-down in their fixed order.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/command_table.h"
#include "app/explorer.h"
#include "app/lifecycle.h"
#include "app/platforms.h"
#include "files/replace_file.h"
#include "host/bridge/bridge_host.h"
#include "platform/system.h"

// After the project headers: on Windows spdlog brings <windows.h>, whose macros share the
// names of the values in win32_values.h.
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace {

struct Options {
  std::string platform = lumenor::default_platform_name();
  std::uint16_t port = 0;
  std::string token_file;
  std::string sim_dialog_answer;
  std::string sim_world;
  bool open_browser = true;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "lumenor: " << problem << "\n"
            << "usage: lumenor [--platform sim|win32] [--port N] [--token-file PATH] [--no-browser]\n"
            << "               [--sim-dialog-answer FILE] [--sim-world FILE]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--platform") {
      o.platform = value();
    } else if (arg == "--port") {
      const std::string v = value();
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.port);
      if (ec != std::errc() || end != v.data() + v.size()) usage("bad port " + v);
    } else if (arg == "--token-file") {
      o.token_file = value();
    } else if (arg == "--sim-dialog-answer") {
      o.sim_dialog_answer = value();
    } else if (arg == "--sim-world") {
      o.sim_world = value();
    } else if (arg == "--no-browser") {
      o.open_browser = false;
    } else {
      usage("unknown option " + arg);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumenor;
  const Options options = parse(argc, argv);

  spdlog::set_default_logger(spdlog::stderr_color_mt("lumenor"));
  spdlog::cfg::load_env_levels();

  std::unique_ptr<Platforms> seams;
  try {
    seams = make_platform(options.platform, {options.sim_dialog_answer, options.sim_world});
  } catch (const std::runtime_error& e) {
    usage(std::string("sim world: ") + e.what());
  }
  if (!seams) usage("unknown platform " + options.platform);
  Platform platform = seams->platform();
  install_fatal_error_handler(platform.processes);
  end_explorer_for_startup(platform);

  const std::string token = sys::random_hex(32);
  bridge::BridgeHost host({options.port, token, seams->open_main_window(),
                           [&seams](const DialogOptions& o) { return seams->open_dialog(o); }});
  Shell shell(platform, host, persistence::data_dir_from_environment());
  give_back_on_fatal_error(shell);
  seams->on_main_window_resized([&shell] { on_window_event(shell, WindowEvent::resized); });
  sys::on_interrupt([&host] { host.request_exit(0); });

  setup(shell);
  host.serve([&shell](std::string_view name, const Json& args) { return dispatch(shell, name, args); });
  if (!options.token_file.empty()) files::replace_file(options.token_file, token, true);
  std::cout << "LUMENOR_UI=" << host.url() << std::endl;
  if (options.open_browser) sys::open_browser(host.url());

  const int code = host.run();
  host.stop();
  shut_down(shell);
  std::cout.flush();
  // Commands may still be waiting for windows on worker threads; like the end of a GUI
  // process, exit takes them along instead of waiting for them.
  std::_Exit(code);
}
