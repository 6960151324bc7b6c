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

namespace {

DialogOptions dialog_options(const Json& j) {
  DialogOptions options;
  options.directory = j.value("directory", false);
  if (const auto filters = j.find("filters"); filters != j.end() && filters->is_array()) {
    for (const Json& f : *filters) {
      if (!f.is_object()) continue;
      DialogFilter filter{f.value("name", std::string()), {}};
      if (const auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
        for (const Json& e : *ext)
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

}  // namespace

void BridgeHost::handle(std::string message, std::function<void(std::string)> reply) {
  Json request = Json::parse(message, nullptr, false);
  Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  if (request.is_object() && request.contains("dialog") && request["dialog"].is_object()) {
    workers_->submit(
        [this, options = dialog_options(request["dialog"]), id = std::move(id), reply = std::move(reply)] {
          const auto path = options_.open_dialog ? options_.open_dialog(options) : std::nullopt;
          reply(to_text(Json{{"id", id}, {"ok", path ? Json(*path) : Json(nullptr)}}));
        });
    return;
  }
  const bool valid = request.is_object() && request.contains("cmd") && request["cmd"].is_string();
  if (!valid) {
    reply(to_text(
        Json{{"id", id},
             {"err", "invalid request: expected {\"id\", \"cmd\", \"args\"} or {\"id\", \"dialog\"}"}}));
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
