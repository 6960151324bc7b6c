#include "support/ws_client.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

namespace lumenor::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct WsClient::Impl {
  // Must stay the first member: ws is built on it and has to be destroyed before it.
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buffer;
};

namespace {
std::string default_host(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
}  // namespace

// Writes the upgrade request by hand, so a refusal comes back as its status, where the websocket
// stream's own handshake would throw.
int WsClient::upgrade_status(std::uint16_t port, const Handshake& h) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req(http::verb::get, h.target, 11);
  req.set(http::field::host, h.host.empty() ? default_host(port) : h.host);
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::sec_websocket_version, "13");
  // A constant key will do, since the accept value in the answer is never compared with it.
  req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  if (h.origin) req.set(http::field::origin, *h.origin);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // a 101 answer has no body to wait for
  http::read_header(socket, buffer, parser);
  return static_cast<int>(parser.get().result_int());
}

std::pair<int, std::string> WsClient::get(std::uint16_t port, const std::string& target, std::string host) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, host.empty() ? default_host(port) : host);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return {static_cast<int>(res.result_int()), res.body()};
}

WsClient::Answer WsClient::fetch(std::uint16_t port, const std::string& target,
                                 const std::string& accept_encoding) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, default_host(port));
  if (!accept_encoding.empty()) req.set(http::field::accept_encoding, accept_encoding);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  // A header missing from the answer gives an empty string.
  const auto field = [&](http::field f) { return std::string(res[f]); };
  return {static_cast<int>(res.result_int()), field(http::field::content_type),
          field(http::field::content_encoding), field(http::field::vary), res.body()};
}

WsClient::WsClient(std::uint16_t port, const std::string& token, const std::string& query)
    : impl_(std::make_unique<Impl>()) {
  impl_->ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
  impl_->ws.next_layer().set_option(tcp::no_delay(true));
  // Token and query go into the target unescaped, so they must already be fit for a URL, and query
  // must bring its own leading "&". A refused upgrade throws here.
  impl_->ws.handshake(default_host(port), "/ipc?token=" + token + query);
  impl_->ws.text(true);
  // The server bounds what it takes, not what it sends: a 16 MiB file's text is longer in JSON.
  impl_->ws.read_message_max(64u << 20);
}

WsClient::~WsClient() = default;

void WsClient::send(const std::string& text) { impl_->ws.write(net::buffer(text)); }

WsClient::Frame WsClient::receive_frame() {
  // async_read appends to the buffer, so a message left in it would become the start of the next
  // one.
  impl_->buffer.clear();
  // With a deadline: a test waiting for a message that never comes fails instead of hanging.
  std::optional<beast::error_code> done;
  impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) { done = ec; });
  // The context counts as stopped once it has run out of work; without a restart, run_for would
  // return at once on the second call.
  impl_->ioc.restart();
  impl_->ioc.run_for(receive_limit);
  if (!done) {
    beast::error_code ignored;
    // Closing the socket cancels the pending read, and the run below lets its handler finish while
    // done and the buffer it refers to still exist. The client can't be used after a timeout.
    impl_->ws.next_layer().close(ignored);
    impl_->ioc.restart();
    impl_->ioc.run();
    throw std::runtime_error("no message from the bridge within " + std::to_string(receive_limit.count()) +
                             " ms");
  }
  if (*done) throw beast::system_error(*done);
  return {beast::buffers_to_string(impl_->buffer.data()), impl_->ws.got_binary()};
}

// Messages that come before the answer, events included, are read and dropped. The time limit
// applies to each message and starts anew with the next, so it doesn't bound the whole call.
Json WsClient::call(std::int64_t id, const std::string& cmd, const Json& args) {
  send(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  for (;;) {
    Json message = Json::parse(receive());
    if (message.contains("id") && message["id"] == id) return message;
  }
}

struct TcpConnection::Impl {
  net::io_context ioc;
  tcp::socket socket{ioc};
};

TcpConnection::TcpConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->socket.connect({net::ip::make_address("127.0.0.1"), port});
}

TcpConnection::~TcpConnection() = default;

// Reads one byte without a deadline: end of stream or any other error counts as closed, while a
// byte that arrives is consumed and gives false.
bool TcpConnection::closed_by_peer() {
  char byte;
  beast::error_code ec;
  impl_->socket.read_some(net::buffer(&byte, 1), ec);
  return ec.failed();
}

}  // namespace lumenor::test
