/*
 * Implements the header's raw test client. Each LoopbackConnection owns a State that holds a
 * private io_context, a Beast TCP stream and a read buffer. Every step (connect, write, HTTP read)
 * is started on that stream and then driven to its end by running the context on the calling
 * thread. Before each step the stream's expiry is reset to the connection's limit, so a stalled
 * step ends in an error rather than a hang. Failures come back as Result or Status values carrying
 * the Boost error message. The free helpers build request heads, run one open-send-read exchange,
 * and look up a free loopback port or a non-loopback local address.
 */
#include "middleware/loopback_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace qorn::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Held behind a unique_ptr, so moving a connection never moves the stream away from its context.
// The buffer lives as long as the connection, so bytes read past one answer (a pipelined reply)
// stay for the next read_reply.
struct LoopbackConnection::State {
  explicit State(std::chrono::milliseconds l) : limit(l) {}
  asio::io_context context;
  beast::tcp_stream stream{context};
  beast::flat_buffer buffer;
  std::chrono::milliseconds limit;

  // Runs one asynchronous step to its end; the stream's expiry bounds it.
  template <class Start>
  boost::system::error_code run(Start start) {
    // The handler always overwrites this; the preset value is returned only if run comes back
    // without the handler having been called.
    boost::system::error_code result = asio::error::timed_out;
    // Set before the operation starts, because the stream applies its expiry to operations started
    // after it. Each step therefore gets the full limit again.
    stream.expires_after(limit);
    // The handler accepts any extra completion arguments, such as a byte count, and keeps only the
    // error. `result` is captured by reference and outlives run.
    start([&](boost::system::error_code ec, auto&&...) { result = ec; });
    // run leaves the context stopped once it runs out of work. Without restart, every step after
    // the first would return at once, leaving the timed_out preset.
    context.restart();
    context.run();
    return result;
  }
};

// Scans in received order, so the first of several same-named headers wins. The comparison ignores
// ASCII case: "content-length" matches "Content-Length".
std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (beast::iequals(n, name)) return v;
  return std::nullopt;
}

// A name shorter than the prefix never matches. An empty prefix gives true as soon as any header
// exists.
bool HttpReply::has_header_prefix(std::string_view prefix) const {
  for (const auto& [n, v] : headers)
    if (n.size() >= prefix.size() && beast::iequals(std::string_view(n).substr(0, prefix.size()), prefix))
      return true;
  return false;
}

LoopbackConnection::LoopbackConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header because State is complete only in this file, and
// unique_ptr's destructor and move need the complete type.
LoopbackConnection::LoopbackConnection(LoopbackConnection&&) noexcept = default;
LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&&) noexcept = default;
LoopbackConnection::~LoopbackConnection() = default;

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port, std::chrono::milliseconds limit) {
  return open("127.0.0.1", port, limit);
}

Result<LoopbackConnection> LoopbackConnection::open(const std::string& address, std::uint16_t port,
                                                    std::chrono::milliseconds limit) {
  auto state = std::make_unique<State>(limit);
  boost::system::error_code ec;
  // make_address reports a malformed address through ec instead of throwing. The endpoint is only
  // used after that check.
  const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
  if (ec) return make_error(ec.message());
  // run hands its completion handler to this lambda, which starts the connect. A refused port or a
  // timeout comes back as ec.
  ec = state->run([&](auto done) { state->stream.async_connect(endpoint, done); });
  if (ec) return make_error(ec.message());
  return LoopbackConnection(std::move(state));
}

Status LoopbackConnection::send(std::string_view bytes) {
  // async_write keeps writing until every byte is sent or an error occurs, so the caller never
  // sees a partial write. `bytes` stays valid because run blocks until the write ends.
  auto ec = state_->run([&](auto done) { asio::async_write(state_->stream, asio::buffer(bytes), done); });
  if (ec) return make_error(ec.message());
  return {};
}

Result<HttpReply> LoopbackConnection::read_reply(bool head_request) {
  http::response_parser<http::string_body> parser;
  // Removes Beast's default body size limit, so a large body is read whole instead of failing.
  parser.body_limit(boost::none);
  // A HEAD answer can announce a Content-Length with no body after it. skip tells the parser not
  // to wait for those bytes, which would otherwise end in a timeout.
  parser.skip(head_request);
  // Reads exactly one message. Any bytes after it stay in the connection's buffer for the next
  // call.
  auto ec = state_->run([&](auto done) { http::async_read(state_->stream, state_->buffer, parser, done); });
  if (ec) return make_error(ec.message());
  const auto& message = parser.get();
  HttpReply reply;
  reply.status = message.result_int();
  // Copies every field with its name as sent, repeats included, in the parser's order.
  for (const auto& field : message) reply.headers.emplace_back(field.name_string(), field.value());
  reply.body = message.body();
  // Derived from the version and the Connection header: HTTP/1.1 with no "Connection: close" gives
  // true.
  reply.keep_alive = message.keep_alive();
  return reply;
}

// Repeats run's steps inline because the byte count is needed as well as the error.
bool LoopbackConnection::closed_by_server() {
  char byte = 0;
  std::size_t got = 0;
  boost::system::error_code result = asio::error::timed_out;
  state_->stream.expires_after(state_->limit);
  state_->stream.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t n) {
    result = ec;
    got = n;
  });
  state_->context.restart();
  state_->context.run();
  // Only end of stream or a reset with no byte read counts. A timeout (server still open) or any
  // received byte gives false, and that byte is consumed.
  return got == 0 && (result == asio::error::eof || result == asio::error::connection_reset);
}

std::string request_text(std::string_view method, std::string_view target, std::string_view host,
                         const std::vector<std::string>& extra_lines) {
  std::string text;
  // Method, target and host are copied byte for byte without checks, so tests can send malformed
  // heads.
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  text.append("Host: ").append(host).append("\r\n");
  // Each extra line gets its own CRLF. For example, request_text("GET", "/", "h") is "GET /
  // HTTP/1.1\r\nHost: h\r\n\r\n".
  for (const auto& line : extra_lines) text.append(line).append("\r\n");
  text.append("\r\n");
  return text;
}

Result<HttpReply> exchange(std::uint16_t port, std::string_view text, bool head_request) {
  auto connection = LoopbackConnection::open(port);
  if (!connection) return std::move(connection).take_error();
  if (auto sent = connection->send(text); !sent) return std::move(sent).take_error();
  return connection->read_reply(head_request);
}

std::uint16_t free_loopback_port() {
  asio::io_context context;
  // Port 0 makes the system pick an unused port. The acceptor closes on return, so the port is
  // known free only at this moment.
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

std::optional<std::string> non_loopback_address() {
  // Connecting a UDP socket sends nothing; it only picks the local address
  // the machine would use for that destination (a documentation address).
  asio::io_context context;
  asio::ip::udp::socket socket(context);
  boost::system::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.connect({asio::ip::make_address("192.0.2.1"), 9}, ec);
  if (ec) return std::nullopt;
  const auto address = socket.local_endpoint(ec).address();
  // A loopback or unspecified result means no other interface would be used, and it is reported as
  // no address.
  if (ec || address.is_loopback() || address.is_unspecified()) return std::nullopt;
  return address.to_string();
}

}  // namespace qorn::testing
