// The only translation unit that includes Beast: it is expensive to compile.
#include "host/bridge/server.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <deque>
#include <future>
#include <optional>
#include <thread>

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

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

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

struct Server::Impl {
  Impl(Options o, OnMessage m) : options(std::move(o)), on_message(std::move(m)), acceptor(ioc) {
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    port = acceptor.local_endpoint().port();
  }

  bool host_allowed(std::string_view host) const {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  void accept();

  Options options;
  OnMessage on_message;
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::thread thread;
  std::vector<std::weak_ptr<WsSession>> sessions;  // touched on the io thread only
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Server::Impl& server, tcp::socket socket) : server_(server), ws_(std::move(socket)) {}

  void run(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(server_.options.max_frame);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->server_.sessions.push_back(self);
      self->read();
    });
  }

  bool sending() const { return !queue_.empty(); }

  void send(std::shared_ptr<const std::string> text) {
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) write();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      std::weak_ptr<WsSession> weak = self;
      net::io_context& ioc = self->server_.ioc;
      self->server_.on_message(std::move(message), [weak, &ioc](std::string reply) {
        auto text = std::make_shared<const std::string>(std::move(reply));
        net::post(ioc, [weak, text] {
          if (auto session = weak.lock()) session->send(text);
        });
      });
      self->read();
    });
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) return;
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write();
                    });
  }

  Server::Impl& server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void read() {
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->handle(self->parser_->release());
                     });
  }

 private:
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
      stream_.expires_never();
      std::make_shared<WsSession>(server_, stream_.release_socket())->run(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return respond(request, http::status::method_not_allowed, "text/plain", "method not allowed");
    std::string_view path = path_of(std::string_view(request.target().data(), request.target().size()));
    if (path == "/") path = "/index.html";
    for (const Asset& asset : server_.options.assets)
      if (asset.path == path) return respond(request, http::status::ok, asset.content_type, asset.body);
    respond(request, http::status::not_found, "text/plain", "not found");
  }

  void respond(const Request& request, http::status status, std::string_view type, std::string_view body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(request.keep_alive() && status == http::status::ok);
    if (request.method() != http::verb::head) response->body() = std::string(body);
    response->prepare_payload();
    if (request.method() == http::verb::head) response->content_length(body.size());
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !response->keep_alive()) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->read();
                      });
  }

  Server::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<HttpSession>(*this, std::move(socket))->read();
    accept();
  });
}

Server::Server(Options options, OnMessage on_message)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(on_message))) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

void Server::start() {
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

void Server::broadcast(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  net::post(impl_->ioc, [impl = impl_.get(), shared] {
    std::erase_if(impl->sessions, [&](const std::weak_ptr<WsSession>& weak) {
      auto session = weak.lock();
      if (session) session->send(shared);
      return !session;
    });
  });
}

void Server::stop() {
  if (!impl_->thread.joinable()) return;
  // Answers already posted (the one to quit_app among them) still go out, for a short while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    auto idle = std::make_shared<std::promise<bool>>();
    auto answer = idle->get_future();
    net::post(impl_->ioc, [impl = impl_.get(), idle] {
      beast::error_code ignored;
      impl->acceptor.close(ignored);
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

}  // namespace lumenor::bridge
