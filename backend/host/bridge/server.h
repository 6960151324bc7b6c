#pragma once
#include <chrono>
#include <cstddef>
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

// What one peer, or many, may hold of the process.
struct Limits {
  std::size_t max_frame = 16u << 20;
  std::size_t max_connections = 256;  // WebSocket clients with the token; more are refused
  // Connections that have not become such a client (asset loads, peers without the token):
  // few, one request each, a short time to send it, and the oldest gives way to a new one, so
  // no peer without the token can keep the UI out.
  std::size_t max_unproven = 32;
  std::chrono::milliseconds request_timeout{5'000};
  // Bytes waiting to be sent to one client; a client that lets more pile up is closed.
  std::size_t max_queued_bytes = 32u << 20;
  // Requests of one client handed on and not yet answered; beyond it its socket is not read.
  // Half the worker cap, so one client cannot hold every worker.
  std::size_t max_in_flight = 32;
  // The same for the bytes of those requests: a decoded message takes several times its size,
  // so a client's big messages are taken one at a time.
  std::size_t max_in_flight_bytes = 16u << 20;
  std::chrono::milliseconds accept_retry{50};  // after an accept error such as EMFILE
};

// Loopback HTTP + WebSocket server: serves the assets and one WebSocket at /ipc. Only a
// client that presents the run's token, names the loopback host and, if it sends an Origin,
// comes from the served origin gets in; anything else is answered 403.
class Server {
 public:
  // Sends one frame to the client that sent the message, text or (when it asked for binary
  // frames) binary; callable from any thread. Each message must be answered exactly once: the
  // client's in-flight count waits for it.
  // A frame is sent as its head and then its body, so a big body is not copied behind a head.
  struct Reply {
    std::function<void(std::string head, std::string body, bool binary)> send;
    bool binary_frames = false;
    void operator()(std::string text) const { send({}, std::move(text), false); }
  };
  // client: the WebSocket's number, never 0 and never reused in a run.
  using OnMessage = std::function<void(std::uint64_t client, std::string message, Reply reply)>;
  using OnClientGone = std::function<void(std::uint64_t client)>;

  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    std::string token;
    std::vector<Asset> assets;
    Limits limits = {};
    // On the I/O thread, once per WebSocket that was accepted, when it is gone; not after stop().
    OnClientGone on_client_gone = {};
  };

  // Counters of the I/O thread, readable from any thread.
  struct Stats {
    std::size_t connections = 0;  // open now
    std::size_t refused = 0;      // upgrades refused, over the client cap
    std::size_t evicted = 0;      // connections without the token closed to make room
    std::size_t accept_errors = 0;
    std::size_t in_flight = 0;          // requests not yet answered, all clients
    std::size_t queued_bytes = 0;       // waiting to be sent, all clients
    std::size_t peak_queued_bytes = 0;  // the most one client ever had waiting
    std::size_t paused_reads = 0;       // times a client reached its in-flight bound
    std::size_t dropped_slow = 0;       // clients closed for not reading
  };

  // Binds 127.0.0.1 at once; throws when the port cannot be had.
  Server(Options options, OnMessage on_message);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  void start();
  // To every connected client, in the order of the calls; callable from any thread. A client
  // that asked for binary frames (`frames=binary` in its upgrade's query) gets `binary` instead,
  // in a binary frame, when there is one. Its first 5 bytes name a stream (a kind and an id) and
  // the rest is bytes of it: broadcast frames of one stream that wait to be sent go as one.
  void broadcast(std::string text, std::string binary = {});
  void stop();
  Stats stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenor::bridge
