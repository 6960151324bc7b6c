#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "text/json.h"

namespace lumenor::test {

// A blocking WebSocket client for the bridge, for tests and benchmarks.
class WsClient {
 public:
  struct Handshake {
    std::string host;  // Host header; empty: 127.0.0.1:PORT
    std::string target;
    std::optional<std::string> origin;
  };
  // The HTTP status of an upgrade attempt: 101 when accepted.
  static int upgrade_status(std::uint16_t port, const Handshake& h);
  struct Answer {
    int status = 0;
    std::string content_type, content_encoding, vary, body;
  };
  // GET a path with an Accept-Encoding header (none when empty).
  static Answer fetch(std::uint16_t port, const std::string& target, const std::string& accept_encoding);
  // GET a path; returns status and body.
  static std::pair<int, std::string> get(std::uint16_t port, const std::string& target,
                                         std::string host = {});

  // query: more of the upgrade's query after the token, such as "&frames=binary".
  WsClient(std::uint16_t port, const std::string& token, const std::string& query = {});
  ~WsClient();
  void send(const std::string& text);
  struct Frame {
    std::string data;
    bool binary = false;
  };
  // Throws when the connection is gone, or when no message came within receive_limit.
  Frame receive_frame();
  std::string receive() { return receive_frame().data; }
  static constexpr std::chrono::milliseconds receive_limit{30'000};
  Json call(std::int64_t id, const std::string& cmd, const Json& args = Json::object());

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A bare TCP connection that says nothing, for tests of the connection limits.
class TcpConnection {
 public:
  explicit TcpConnection(std::uint16_t port);
  ~TcpConnection();
  // Blocks until the server sends something or closes; true when it closed.
  bool closed_by_peer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenor::test
