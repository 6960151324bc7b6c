#include "host/bridge/bridge_host.h"

#include "host/bridge/assets.h"
#include "host/bridge/message.h"

namespace lumenor::bridge {

namespace {
// Set while a worker runs a command: an exit it asks for waits until its answer is sent.
thread_local std::optional<int>* exit_after_answer = nullptr;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const char* const kNoWorker = "no worker thread could be started; try again";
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
      workers_(std::make_unique<WorkerPool>(options_.workers)) {
  server_ = std::make_unique<Server>(
      Server::Options{options_.port, options_.token, embedded_assets(), options_.limits},
      [this](std::string message, Server::Reply reply) { handle(std::move(message), std::move(reply)); });
}

BridgeHost::~BridgeHost() {
  stop();
  workers_.reset();
}

std::uint16_t BridgeHost::port() const { return server_->port(); }

std::string BridgeHost::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/#token=" + options_.token;
}

void BridgeHost::serve(Dispatch dispatch) {
  dispatch_ = std::move(dispatch);
  server_->start();
}

void BridgeHost::stop() { server_->stop(); }

Server::Stats BridgeHost::stats() const { return server_->stats(); }

void BridgeHost::emit(std::string_view event, const Json& payload) {
  server_->broadcast(to_text(Json{{"event", event}, {"payload", payload}}));
}

// On the I/O thread: decodes, then hands the work to a worker. Every path answers once.
void BridgeHost::handle(std::string message, Server::Reply reply) {
  Request request = decode_message(message);
  message = std::string();
  std::visit(
      Overloaded{
          [&](BadRequest& bad) {
            reply(answer_text(std::move(bad.id), Result::failure(std::move(bad.error))));
          },
          [&](DialogRequest& dialog) {
            auto job = std::make_shared<DialogRequest>(std::move(dialog));
            const bool started = workers_->submit([this, job, reply] {
              std::optional<std::string> path;
              try {
                if (options_.open_dialog) path = options_.open_dialog(job->options);
              } catch (const std::exception& e) {
                return reply(answer_text(std::move(job->id), Result::failure(e.what())));
              }
              reply(answer_text(std::move(job->id), Result::success(path ? Json(*path) : Json(nullptr))));
            });
            if (!started) reply(answer_text(std::move(job->id), Result::failure(kNoWorker)));
          },
          [&](CommandRequest& command) {
            auto job = std::make_shared<CommandRequest>(std::move(command));
            const bool started = workers_->submit([this, job, reply] {
              std::optional<int> exit_code;
              exit_after_answer = &exit_code;
              Result result;
              try {
                result = dispatch_(job->name, job->args);
              } catch (const std::exception& e) {
                result = Result::failure("command " + job->name + " failed: " + e.what());
              }
              exit_after_answer = nullptr;
              reply(answer_text(std::move(job->id), std::move(result)));
              if (exit_code) loop_.quit(*exit_code);
            });
            if (!started) reply(answer_text(std::move(job->id), Result::failure(kNoWorker)));
          },
      },
      request);
}

}  // namespace lumenor::bridge
