// The only translation unit that includes Beast: it is expensive to compile.
#include "host/bridge/server.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <future>
#include <list>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

namespace lumenor::bridge {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Request = http::request<http::string_body>;

// Windows sockets are inheritable by default: a program the shell starts would keep the port
// and its clients' connections open after the shell ends.
template <class Socket>
void keep_from_children([[maybe_unused]] Socket& socket) {
#ifdef _WIN32
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket.native_handle())),
                       HANDLE_FLAG_INHERIT, 0);
#endif
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

#ifndef _WIN32
// Asio opens sockets without close-on-exec: a program started from a terminal must not keep
// the port or a client's connection open after the shell is gone.
void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }
#endif

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An Accept-Encoding value takes gzip when it names it, or else "*", without q=0.
bool takes_gzip(std::string_view accept) {
  std::optional<bool> gzip, any;
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    std::string name(trim(item.substr(0, semicolon)));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      std::string_view q = trim(item.substr(semicolon + 1));
      if (q.size() > 2 && (q[0] == 'q' || q[0] == 'Q') && q[1] == '=') {
        q.remove_prefix(2);
        refused = q.front() == '0' && q.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (name == "gzip") gzip = !refused;
    if (name == "*") any = !refused;
  }
  return gzip.value_or(any.value_or(false));
}

std::string_view query_param(std::string_view target, std::string_view key) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return {};
}

}  // namespace

class WsSession;
class HttpSession;

struct Server::Impl {
  Impl(Options o, OnMessage m)
      : options(std::move(o)), limits(options.limits), on_message(std::move(m)), acceptor(ioc) {
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
    acceptor.open(endpoint.protocol());
#ifndef _WIN32
    // A restart on the same port must not wait for the last run's connections in TIME_WAIT;
    // a port another process listens on stays refused.
    acceptor.set_option(net::socket_base::reuse_address(true));
    close_on_exec(acceptor.native_handle());
#endif
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    port = acceptor.local_endpoint().port();
    keep_from_children(acceptor);
  }

  bool host_allowed(std::string_view host) const {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  void accept();
  void on_accept(beast::error_code ec, tcp::socket socket);

  void add_queued(std::size_t bytes, std::size_t client_total) {
    queued_bytes += bytes;
    std::size_t peak = peak_queued_bytes.load();
    while (client_total > peak && !peak_queued_bytes.compare_exchange_weak(peak, client_total)) {
    }
  }

  // Counters outlive the io_context: handlers it destroys may still count down.
  std::atomic<std::size_t> connections{0}, refused{0}, evicted{0}, accept_errors{0}, in_flight{0},
      queued_bytes{0}, peak_queued_bytes{0}, paused_reads{0}, dropped_slow{0}, clients{0};
  std::atomic<std::uint64_t> next_client{1};
  std::atomic<bool> stopped{false};
  Options options;
  const Limits& limits;
  OnMessage on_message;
  // Oldest first; touched on the io thread only. Before the io_context, which destroys the
  // sessions that leave it.
  std::list<std::weak_ptr<HttpSession>> unproven;
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  net::steady_timer accept_retry{ioc};
  std::uint16_t port = 0;
  std::thread thread;
  std::vector<std::weak_ptr<WsSession>> sessions;  // touched on the io thread only
};

namespace {

// One open connection counted against the cap, handed from the HTTP session to the WebSocket.
class Ticket {
 public:
  explicit Ticket(Server::Impl& server) : server_(&server) { ++server.connections; }
  Ticket(Ticket&& other) noexcept : server_(std::exchange(other.server_, nullptr)) {}
  Ticket& operator=(Ticket&&) = delete;
  ~Ticket() {
    if (server_) --server_->connections;
  }

 private:
  Server::Impl* server_;
};

constexpr std::size_t kKeptReadBuffer = 64 * 1024;
// What a queued message costs beyond its text (queue slot, shared count, allocations), so a
// flood of tiny events is bounded as well as a few big answers.
constexpr std::size_t kEntryCost = 64;
// A binary frame's stream: its kind byte and 4 bytes of id; the rest is the stream's bytes.
constexpr std::size_t kStreamHead = 5;
constexpr std::size_t kMergedFrame = 64 * 1024;
std::size_t cost(const std::string& text) { return text.size() + kEntryCost; }
// How long a client closed for not reading gets to take the close frame.
constexpr std::chrono::seconds kCloseGrace{5};

}  // namespace

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Server::Impl& server, tcp::socket socket, Ticket ticket, bool binary_frames)
      : server_(server),
        ws_(std::move(socket)),
        binary_frames_(binary_frames),
        close_timer_(server.ioc),
        ticket_(std::move(ticket)) {
    ++server_.clients;
  }

  ~WsSession() {
    --server_.clients;
    server_.queued_bytes -= queued_;
    if (!accepted_ || server_.stopped || !server_.options.on_client_gone) return;
    try {
      server_.options.on_client_gone(client_);
    } catch (const std::exception& e) {
      spdlog::warn("bridge: the end of client {} was not handled: {}", client_, e.what());
    }
  }

  void run(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(server_.limits.max_frame);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->accepted_ = true;
      auto& sessions = self->server_.sessions;
      std::erase_if(sessions, [](const std::weak_ptr<WsSession>& s) { return s.expired(); });
      sessions.push_back(self);
      self->read();
    });
  }

  bool sending() const { return !queue_.empty(); }
  bool binary_frames() const { return binary_frames_; }

  // On the io thread, like everything below.
  // A stream's frame may be merged into the one of its stream before it.
  void send(std::shared_ptr<const std::string> text, bool binary = false, bool stream = false,
            std::string head = {}) {
    if (closing_) return;
    // One message always fits: only a backlog behind it shows a client that does not read.
    const bool merges = stream && merges_into_last(*text);
    const std::size_t size = merges ? text->size() - kStreamHead : head.size() + cost(*text);
    if (!queue_.empty() && queued_ + size > server_.limits.max_queued_bytes) return drop_for_backlog();
    queued_ += size;
    server_.add_queued(size, queued_);
    if (merges) {
      Frame& last = queue_.back();
      if (!last.own) {
        last.own = std::make_shared<std::string>(*last.data);
        last.data = last.own;
      }
      last.own->append(*text, kStreamHead);
      return;
    }
    queue_.push_back({std::move(head), std::move(text), binary, stream, nullptr});
    if (queue_.size() == 1) write();
  }

  void answered(std::string head, std::shared_ptr<const std::string> text, bool binary,
                std::size_t request_size) {
    --in_flight_;
    in_flight_bytes_ -= request_size;
    const auto unpinned = std::move(pinned_);
    send(std::move(text), binary, false, std::move(head));
    read_later();
  }

 private:
  void read() {
    if (closing_ || reading_) return;
    if (in_flight_ >= server_.limits.max_in_flight ||
        in_flight_bytes_ >= server_.limits.max_in_flight_bytes) {
      ++server_.paused_reads;
      pinned_ = shared_from_this();  // no operation holds the session now; answered() reads on
      return;
    }
    reading_ = true;
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->reading_ = false;
      if (!ec) self->on_read();
    });
  }

  void on_read() {
    if (closing_) return;
    std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // A big frame must not keep its buffer for the life of the connection.
    if (buffer_.capacity() > kKeptReadBuffer) buffer_.shrink_to_fit();
    ++in_flight_;
    in_flight_bytes_ += message.size();
    ++server_.in_flight;
    const Server::Reply reply = make_reply(message.size());
    try {
      server_.on_message(client_, std::move(message), reply);
    } catch (const std::exception& e) {
      spdlog::warn("bridge: a message was not handled: {}", e.what());
      reply(R"({"id":null,"err":"internal error"})");  // ignored if it was answered
    }
    read_later();
  }

  // While an answer is being written, the next read starts after the handlers ready now (the
  // write's end among them): by then the client has often sent its next request, which is read
  // at once instead of after another wake-up for it.
  void read_later() {
    if (!sending()) return read();
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // Counts the answer once, on the io thread, even if the client is gone by then.
  Server::Reply make_reply(std::size_t request_size) {
    auto answered = std::make_shared<bool>(false);
    const auto send = [weak = weak_from_this(), server = &server_, answered, request_size](
                          std::string head, std::string text, bool binary) {
      auto shared = std::make_shared<const std::string>(std::move(text));
      // At once when answered on the I/O thread itself; posted from a worker.
      net::dispatch(server->ioc, [weak, server, answered, request_size, binary, head = std::move(head),
                                  shared = std::move(shared)]() mutable {
        if (std::exchange(*answered, true)) return;
        --server->in_flight;
        if (auto session = weak.lock())
          session->answered(std::move(head), std::move(shared), binary, request_size);
      });
    };
    return {send, binary_frames_};
  }

  void write() {
    const Frame& frame = queue_.front();
    ws_.binary(frame.binary);
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->pop_front();
      if (ec) return;
      if (!self->closing_ && !self->queue_.empty()) self->write();
    };
    if (frame.head.empty()) return ws_.async_write(net::buffer(*frame.data), std::move(done));
    const std::array<net::const_buffer, 2> parts{net::buffer(frame.head), net::buffer(*frame.data)};
    ws_.async_write(parts, std::move(done));
  }

  void pop_front() {
    const std::size_t size = queue_.front().head.size() + cost(*queue_.front().data);
    queue_.pop_front();
    queued_ -= size;
    server_.queued_bytes -= size;
  }

  // Frees the backlog (the frame being written must live until its write ends), says why in a
  // close frame, and cuts the connection if even that cannot go out.
  void drop_for_backlog() {
    closing_ = true;
    ++server_.dropped_slow;
    while (queue_.size() > 1) {
      const std::size_t size = queue_.back().head.size() + cost(*queue_.back().data);
      queue_.pop_back();
      queued_ -= size;
      server_.queued_bytes -= size;
    }
    ws_.async_close(websocket::close_reason(websocket::close_code::try_again_later, "not reading"),
                    [self = shared_from_this()](beast::error_code) { self->close_timer_.cancel(); });
    close_timer_.expires_after(kCloseGrace);
    close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec == net::error::operation_aborted) return;
      beast::error_code ignored;
      self->ws_.next_layer().close(ignored);
    });
  }

  Server::Impl& server_;
  // On the bare socket: the stream's own timeouts guard the connection, and a tcp_stream's
  // wrapping of every read and write is per-message work on the one I/O thread.
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  struct Frame {
    std::string head;  // sent before data
    std::shared_ptr<const std::string> data;
    bool binary;
    bool stream;
    std::shared_ptr<std::string> own;  // data, once merged: this client's copy
  };

  // A binary frame of a stream waiting behind the frame being written takes the next one of
  // the same stream: in a flood, fewer and bigger frames, each of which costs the browser.
  bool merges_into_last(const std::string& text) const {
    if (queue_.size() < 2 || text.size() < kStreamHead) return false;
    const Frame& last = queue_.back();
    return last.stream && last.data->size() + text.size() - kStreamHead <= kMergedFrame &&
           std::string_view(*last.data).substr(0, kStreamHead) ==
               std::string_view(text).substr(0, kStreamHead);
  }
  std::deque<Frame> queue_;
  std::size_t queued_ = 0;             // cost of queue_
  std::size_t in_flight_ = 0;          // requests handed on, not yet answered
  std::size_t in_flight_bytes_ = 0;    // their size
  std::shared_ptr<WsSession> pinned_;  // while reading waits for answers
  bool reading_ = false;
  bool closing_ = false;
  bool accepted_ = false;
  const bool binary_frames_;  // asked for binary frames of what has them
  const std::uint64_t client_ = server_.next_client++;
  net::steady_timer close_timer_;
  Ticket ticket_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server::Impl& server, tcp::socket socket, Ticket ticket)
      : server_(server), stream_(std::move(socket)), ticket_(std::move(ticket)) {}
  ~HttpSession() { leave_unproven(); }

  void start(std::list<std::weak_ptr<HttpSession>>::iterator place) {
    place_ = place;
    read();
  }
  // Makes room for a newer connection.
  void evict() {
    leave_unproven();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void leave_unproven() {
    if (!place_) return;
    server_.unproven.erase(*place_);
    place_.reset();
  }

  void read() {
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    stream_.expires_after(server_.limits.request_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->handle(self->parser_->release());
                     });
  }

  void handle(Request request) {
    const std::string_view host(request[http::field::host].data(), request[http::field::host].size());
    if (!server_.host_allowed(host))
      return respond(request, http::status::forbidden, "text/plain", "forbidden");
    if (websocket::is_upgrade(request)) {
      const std::string_view target(request.target().data(), request.target().size());
      const auto origin = request.find(http::field::origin);
      const bool origin_ok =
          origin == request.end() ||
          std::string_view(origin->value().data(), origin->value().size()) == "http://" + std::string(host);
      if (path_of(target) != "/ipc" || !origin_ok ||
          !equal_constant_time(query_param(target, "token"), server_.options.token))
        return respond(request, http::status::forbidden, "text/plain", "forbidden");
      if (server_.clients >= server_.limits.max_connections) {
        ++server_.refused;
        return respond(request, http::status::service_unavailable, "text/plain", "too many clients");
      }
      leave_unproven();
      stream_.expires_never();
      const bool binary_frames = query_param(target, "frames") == "binary";
      std::make_shared<WsSession>(server_, stream_.release_socket(), std::move(ticket_), binary_frames)
          ->run(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return respond(request, http::status::method_not_allowed, "text/plain", "method not allowed");
    std::string_view path = path_of(std::string_view(request.target().data(), request.target().size()));
    if (path == "/") path = "/index.html";
    for (const Asset& asset : server_.options.assets)
      if (asset.path == path) return respond_asset(request, asset);
    respond(request, http::status::not_found, "text/plain", "not found");
  }

  // The build's gzip copy of an asset (the same path and ".gz") goes to a client that takes it.
  void respond_asset(const Request& request, const Asset& asset) {
    const Asset* packed = nullptr;
    for (const Asset& a : server_.options.assets)
      if (a.path.size() == asset.path.size() + 3 && a.path.starts_with(asset.path) && a.path.ends_with(".gz"))
        packed = &a;
    if (!packed) return respond(request, http::status::ok, asset.content_type, asset.body);
    const auto accept = request[http::field::accept_encoding];
    const bool gzip = takes_gzip(std::string_view(accept.data(), accept.size()));
    respond(request, http::status::ok, asset.content_type, gzip ? packed->body : asset.body,
            gzip ? "gzip" : "", true);
  }

  void respond(const Request& request, http::status status, std::string_view type, std::string_view body,
               std::string_view encoding = {}, bool varies_by_encoding = false) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    if (!encoding.empty())
      response->set(http::field::content_encoding, beast::string_view(encoding.data(), encoding.size()));
    if (varies_by_encoding) response->set(http::field::vary, "Accept-Encoding");
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    // One request per connection: a peer cannot hold its place by asking again.
    response->keep_alive(false);
    if (request.method() != http::verb::head) response->body() = std::string(body);
    response->prepare_payload();
    if (request.method() == http::verb::head) response->content_length(body.size());
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  Server::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Ticket ticket_;
  std::optional<std::list<std::weak_ptr<HttpSession>>::iterator> place_;  // in server_.unproven
};

void Server::Impl::accept() {
  acceptor.async_accept(
      [this](beast::error_code ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void Server::Impl::on_accept(beast::error_code ec, tcp::socket socket) {
  if (!acceptor.is_open()) return;  // stopped
  if (ec) {
    ++accept_errors;
    // The peer gave up before we took it: nothing wrong here. Anything else (EMFILE, ENFILE,
    // ENOBUFS) may last a while: wait before trying again rather than spin.
    if (ec == net::error::connection_aborted || ec == net::error::connection_reset) return accept();
    accept_retry.expires_after(limits.accept_retry);
    accept_retry.async_wait([this](beast::error_code) { accept(); });
    return;
  }
  accept();  // first, so nothing below can end the loop
  while (!unproven.empty() && unproven.size() >= limits.max_unproven) {
    ++evicted;
    if (auto oldest = unproven.front().lock())
      oldest->evict();
    else
      unproven.pop_front();
  }
#ifndef _WIN32
  close_on_exec(socket.native_handle());
#endif
  Ticket ticket(*this);
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  keep_from_children(socket);
  auto session = std::make_shared<HttpSession>(*this, std::move(socket), std::move(ticket));
  session->start(unproven.insert(unproven.end(), session));
}

Server::Server(Options options, OnMessage on_message)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(on_message))) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

void Server::start() {
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    // A handler that throws must not end the process, nor the server: Asio lets run() go on.
    for (;;) {
      try {
        impl->ioc.run();
        return;
      } catch (const std::exception& e) {
        spdlog::error("bridge: {}", e.what());
      } catch (...) {
        spdlog::error("bridge: unknown exception");
      }
    }
  });
}

void Server::broadcast(std::string text, std::string binary) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  auto framed = binary.empty() ? nullptr : std::make_shared<const std::string>(std::move(binary));
  net::post(impl_->ioc, [impl = impl_.get(), shared, framed] {
    std::erase_if(impl->sessions, [&](const std::weak_ptr<WsSession>& weak) {
      auto session = weak.lock();
      if (session && framed && session->binary_frames())
        session->send(framed, true, true);
      else if (session)
        session->send(shared);
      return !session;
    });
  });
}

void Server::stop() {
  impl_->stopped = true;
  if (!impl_->thread.joinable()) return;
  // Answers already posted (the one to quit_app among them) still go out, for a short while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    auto idle = std::make_shared<std::promise<bool>>();
    auto answer = idle->get_future();
    net::post(impl_->ioc, [impl = impl_.get(), idle] {
      beast::error_code ignored;
      impl->acceptor.close(ignored);
      impl->accept_retry.cancel();
      bool all_sent = true;
      for (const auto& weak : impl->sessions)
        if (auto session = weak.lock(); session && session->sending()) all_sent = false;
      idle->set_value(all_sent);
    });
    if (answer.wait_until(deadline) != std::future_status::ready || answer.get() ||
        std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl_->ioc.stop();
  impl_->thread.join();
}

Server::Stats Server::stats() const {
  const Impl& i = *impl_;
  return {i.connections,  i.refused,           i.evicted,      i.accept_errors, i.in_flight,
          i.queued_bytes, i.peak_queued_bytes, i.paused_reads, i.dropped_slow};
}

}  // namespace lumenor::bridge
