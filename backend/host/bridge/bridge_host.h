#pragma once
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/bridge/message.h"
#include "host/bridge/server.h"
#include "host/worker_pool.h"
#include "platform/host.h"
#include "platform/main_loop.h"
#include "platform/open_dialog.h"
#include "text/result.h"

namespace lumenor::bridge {

// The host that serves the UI to a browser over loopback: the main loop, the server and the
// workers on which commands run.
class BridgeHost final : public Host {
 public:
  using Dispatch = std::function<Result(std::string_view name, const Json& args)>;

  struct Options {
    std::uint16_t port = 0;
    std::string token;
    std::optional<win::Hwnd> main_window = {};  // none where the browser draws the UI
    // Answers the UI's open-dialog requests; none means cancelled.
    std::function<std::optional<std::string>(const DialogOptions&)> open_dialog = {};
    Limits limits = {};
    WorkerPool::Options workers = {};
    // The platform's main-thread loop, when its windows drive the thread; a queue otherwise.
    MainLoop* loop = nullptr;
    // Commands that never wait: they run on workers of their own, so they answer even while
    // every other worker waits for a program.
    std::function<bool(std::string_view name)> never_waits = {};
    // Commands that only read state under locks no one holds while waiting: answered on the I/O
    // thread itself, without the hand-off to a worker and back.
    std::function<bool(std::string_view name)> answers_inline = {};
  };

  explicit BridgeHost(Options options);  // binds the port
  ~BridgeHost() override;

  std::uint16_t port() const;
  std::string url() const;  // http://127.0.0.1:PORT/#token=TOKEN
  // Starts answering requests with dispatch.
  void serve(Dispatch dispatch);
  int run() { return loop_.run(); }
  // No new connections, messages or events, and no further window task: the one running
  // may finish within a moment; one that waits longer (on a hung window) is left behind.
  void stop();
  Server::Stats stats() const;

  void emit(std::string_view event, const Json& payload) override;
  void emit_message(std::string message, std::string frame) override {
    server_->broadcast(std::move(message), std::move(frame));
  }
  void post_main(std::function<void()> task) override { loop_.post(std::move(task)); }
  void post_windows(std::function<void()> task) override { windows_loop_->post(std::move(task)); }
  void request_exit(int code) override;
  std::optional<win::Hwnd> main_window() override { return options_.main_window; }
  std::uint64_t current_client() override;
  // Told of each client that is gone; set before serve().
  void on_client_gone(std::function<void(std::uint64_t client)> listener) {
    client_gone_ = std::move(listener);
  }
  // A main window found after the host was built; before the setup step and serve().
  void set_main_window(win::Hwnd h) { options_.main_window = h; }

 private:
  void handle(std::uint64_t client, std::string message, Server::Reply reply);
  void run(std::uint64_t client, Request request, const Server::Reply& reply, WorkerPool* pool);
  // A command or dialog that was decoded, on the thread that runs it.
  void execute(std::uint64_t client, Request& request, const Server::Reply& reply);
  void run_dialog(DialogRequest& dialog, const Server::Reply& reply);

  Options options_;
  std::unique_ptr<QueueLoop> own_loop_;
  MainLoop& loop_;
  Dispatch dispatch_;
  std::function<void(std::uint64_t)> client_gone_;
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<WorkerPool> quick_workers_;
  std::unique_ptr<Server> server_;
  // Shared with its thread, which a stop may leave behind on a hung window.
  std::shared_ptr<QueueLoop> windows_loop_ = std::make_shared<QueueLoop>();
  std::future<void> windows_done_;
  std::thread windows_thread_;
};

}  // namespace lumenor::bridge
