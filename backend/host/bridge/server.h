#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumenor::bridge {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  std::string_view body;
};

// Loopback HTTP + WebSocket server: serves the assets and one WebSocket at /ipc. Only a
// client that presents the run's token, names the loopback host and, if it sends an Origin,
// comes from the served origin gets in; anything else is answered 403.
class Server {
 public:
  // Sends one text frame to the client that sent the message; callable from any thread.
  using Reply = std::function<void(std::string)>;
  using OnMessage = std::function<void(std::string message, Reply reply)>;

  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    std::string token;
    std::vector<Asset> assets;
    std::size_t max_frame = 16u << 20;
  };

  // Binds 127.0.0.1 at once; throws when the port cannot be had.
  Server(Options options, OnMessage on_message);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  void start();
  // To every connected client, in the order of the calls; callable from any thread.
  void broadcast(std::string text);
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenor::bridge
