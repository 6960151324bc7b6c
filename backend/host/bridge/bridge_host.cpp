#include "host/bridge/bridge_host.h"

#include "host/bridge/assets.h"
#include "host/bridge/server.h"

namespace lumenor::bridge {

namespace {
// Set while a worker runs a command: an exit it asks for waits until its answer is sent.
thread_local std::optional<int>* exit_after_answer = nullptr;
}  // namespace

void BridgeHost::request_exit(int code) {
  if (exit_after_answer)
    *exit_after_answer = code;
  else
    loop_.quit(code);
}

BridgeHost::BridgeHost(Options options)
    : options_(std::move(options)), workers_(std::make_unique<WorkerPool>()) {
  server_ = std::make_unique<Server>(
      Server::Options{options_.port, options_.token, embedded_assets()},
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

void BridgeHost::emit(std::string_view event, const Json& payload) {
  server_->broadcast(to_text(Json{{"event", event}, {"payload", payload}}));
}

void BridgeHost::handle(std::string message, std::function<void(std::string)> reply) {
  Json request = Json::parse(message, nullptr, false);
  const bool valid = request.is_object() && request.contains("cmd") && request["cmd"].is_string();
  Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  if (!valid) {
    reply(to_text(Json{{"id", id}, {"err", "invalid request: expected {\"id\", \"cmd\", \"args\"}"}}));
    return;
  }
  workers_->submit([this, request = std::move(request), id = std::move(id), reply = std::move(reply)] {
    const Json args = request.contains("args") ? request["args"] : Json::object();
    std::optional<int> exit_code;
    exit_after_answer = &exit_code;
    const Result r = dispatch_(request["cmd"].get<std::string>(), args);
    exit_after_answer = nullptr;
    reply(to_text(r.ok ? Json{{"id", id}, {"ok", r.value}} : Json{{"id", id}, {"err", r.error}}));
    if (exit_code) loop_.quit(*exit_code);
  });
}

}  // namespace lumenor::bridge
