#include "host/bridge/bridge_host.h"

#include "host/bridge/assets.h"
#include "host/bridge/message.h"

namespace lumenor::bridge {

namespace {
// Set while a worker runs a command: an exit it asks for waits until its answer is sent.
thread_local std::optional<int>* exit_after_answer = nullptr;
// Set while a worker runs a command: the client that sent it.
thread_local std::uint64_t running_for = 0;

const char* const kNoWorker = "no worker thread could be started; try again";
// Bigger messages are decoded on a worker: a 16 MiB one takes the better part of a second.
constexpr std::size_t kDecodedInline = 64 * 1024;
// A window task checks a window before each call that could wait for it, at most a moment.
constexpr auto kWindowTaskGrace = std::chrono::seconds(2);

// Every request is answered, and so frees its place among the client's requests in flight:
// an answer that cannot be built (out of memory) is answered as an error instead. A text goes
// as it is, in a binary frame, to a client that takes those.
void answer(const Server::Reply& reply, Json id, Result result) {
  std::string text;
  try {
    if (reply.binary_frames && result.ok && result.value.is_string())
      return reply.send(answer_frame_head(id), std::move(result.value.get_ref<std::string&>()), true);
    text = answer_text(id, std::move(result));
  } catch (const std::exception& e) {
    try {
      text = answer_text(std::move(id), Error{std::string("the answer could not be built: ") + e.what()});
    } catch (const std::exception&) {
      text = R"({"id":null,"err":"the answer could not be built"})";
    }
  }
  reply(std::move(text));
}
}  // namespace

void BridgeHost::request_exit(int code) {
  if (exit_after_answer)
    *exit_after_answer = code;
  else
    loop_.quit(code);
}

BridgeHost::BridgeHost(Options options)
    : options_(std::move(options)),
      own_loop_(options_.loop ? nullptr : std::make_unique<QueueLoop>()),
      loop_(options_.loop ? *options_.loop : *own_loop_),
      workers_(std::make_unique<WorkerPool>(options_.workers)),
      quick_workers_(std::make_unique<WorkerPool>(WorkerPool::Options{.core = 1, .cap = 4})) {
  server_ = std::make_unique<Server>(
      Server::Options{options_.port, options_.token, embedded_assets(), options_.limits,
                      [this](std::uint64_t client) {
                        if (client_gone_) client_gone_(client);
                      }},
      [this](std::uint64_t client, std::string message, Server::Reply reply) {
        handle(client, std::move(message), std::move(reply));
      });
  std::promise<void> done;
  windows_done_ = done.get_future();
  windows_thread_ = std::thread([loop = windows_loop_, done = std::move(done)]() mutable {
    loop->run();
    done.set_value();
  });
}

BridgeHost::~BridgeHost() {
  stop();
  workers_.reset();
  quick_workers_.reset();
}

std::uint64_t BridgeHost::current_client() { return running_for; }

std::uint16_t BridgeHost::port() const { return server_->port(); }

std::string BridgeHost::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/#token=" + options_.token;
}

void BridgeHost::serve(Dispatch dispatch) {
  dispatch_ = std::move(dispatch);
  server_->start();
}

void BridgeHost::stop() {
  server_->stop();
  if (!windows_thread_.joinable()) return;
  windows_loop_->quit(0);
  if (windows_done_.wait_for(kWindowTaskGrace) == std::future_status::ready)
    windows_thread_.join();
  else
    windows_thread_.detach();
}

Server::Stats BridgeHost::stats() const { return server_->stats(); }

void BridgeHost::emit(std::string_view event, const Json& payload) {
  // Written around the payload, which a Json message would copy first.
  server_->broadcast(R"({"event":)" + to_text(Json(event)) + R"(,"payload":)" + to_text(payload) + "}");
}

// On the I/O thread: decodes, then hands the work to a worker, or answers at once a command
// that is cheap and never waits; a big message is decoded on the worker, so the other clients'
// messages need not wait for it. Every path answers once.
void BridgeHost::handle(std::uint64_t client, std::string message, Server::Reply reply) {
  if (message.size() > kDecodedInline) {
    auto text = std::make_shared<std::string>(std::move(message));
    const bool started = workers_->submit(
        [this, client, text, reply] {
          Request request = decode_message(*text);
          *text = std::string();
          run(client, std::move(request), reply, nullptr);
        },
        client);
    if (!started) answer(reply, nullptr, Error{kNoWorker});
    return;
  }
  Request request = decode_message(message);
  message = std::string();
  WorkerPool* pool = workers_.get();
  if (auto* command = std::get_if<CommandRequest>(&request)) {
    if (options_.answers_inline && options_.answers_inline(command->name))
      pool = nullptr;
    else if (options_.never_waits && options_.never_waits(command->name))
      pool = quick_workers_.get();
  }
  run(client, std::move(request), reply, pool);
}

// On pool's worker, or here when there is none.
void BridgeHost::run(std::uint64_t client, Request request, const Server::Reply& reply, WorkerPool* pool) {
  if (auto* bad = std::get_if<BadRequest>(&request))
    return answer(reply, std::move(bad->id), Error{std::move(bad->error)});
  if (!pool) return execute(client, request, reply);
  auto job = std::make_shared<Request>(std::move(request));
  if (pool->submit([this, job, reply, client] { execute(client, *job, reply); }, client)) return;
  Json& id = std::holds_alternative<DialogRequest>(*job) ? std::get<DialogRequest>(*job).id
                                                         : std::get<CommandRequest>(*job).id;
  answer(reply, std::move(id), Error{kNoWorker});
}

void BridgeHost::execute(std::uint64_t client, Request& request, const Server::Reply& reply) {
  if (auto* dialog = std::get_if<DialogRequest>(&request)) return run_dialog(*dialog, reply);
  auto& command = std::get<CommandRequest>(request);
  std::optional<int> exit_code;
  exit_after_answer = &exit_code;
  running_for = client;
  Result result;
  try {
    result = dispatch_(command.name, command.args);
  } catch (const std::exception& e) {
    result = Error{"command " + command.name + " failed: " + e.what()};
  } catch (...) {
    result = Error{"command " + command.name + " failed"};
  }
  exit_after_answer = nullptr;
  running_for = 0;
  // Its place in flight is given back with the answer: what the request built goes first.
  command.args = Json();
  answer(reply, std::move(command.id), std::move(result));
  if (exit_code) loop_.quit(*exit_code);
}

void BridgeHost::run_dialog(DialogRequest& dialog, const Server::Reply& reply) {
  std::optional<std::string> path;
  try {
    if (options_.open_dialog) path = options_.open_dialog(dialog.options);
  } catch (const std::exception& e) {
    return answer(reply, std::move(dialog.id), Error{e.what()});
  } catch (...) {
    return answer(reply, std::move(dialog.id), Error{"the dialog failed"});
  }
  answer(reply, std::move(dialog.id), Result::success(path ? Json(*path) : Json(nullptr)));
}

}  // namespace lumenor::bridge
