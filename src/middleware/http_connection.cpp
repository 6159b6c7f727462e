/*
 * Serves one HTTP/1.1 connection as a loop: read a request head, answering 100 Continue when
 * asked, then drain the body, call the handler, frame its response and write it. Each I/O step is
 * raced against its own deadline by within. read_request turns parser errors into refusals through
 * refusal_for, and serve_connection sends a refusal with Connection: close before ending. The read
 * buffer lives across iterations, so bytes of a pipelined next request stay in it. The busy flag
 * is set after each read and cleared after the answer is written, which lets a graceful stop tell
 * idle connections from busy ones.
 */
#include "middleware/http_connection.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "lib/support/log.hpp"

namespace qorn::middleware {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

// as_tuple makes each awaited operation yield its error code as a value instead of throwing, so a
// failed step is handled like a finished one.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
using IoResult = std::tuple<error_code, std::size_t>;

// Pipelined requests wait in the read buffer; bound it so that a peer cannot
// make it grow past one request head and one read.
constexpr std::size_t read_buffer_slack = 64 * 1024;

// Request bodies are consumed and counted (for the body limit) but not kept:
// no handler reads them.
struct DiscardBody {
  struct value_type {};
  // The reader keeps nothing, yet the parser still counts every body byte against body_limit.
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, error_code& ec) {
      ec = {};
      // Reporting every byte as consumed lets the parser advance through the body while nothing is
      // stored.
      return asio::buffer_size(buffers);
    }
    void finish(error_code& ec) { ec = {}; }
  };
};

// Races an I/O step against its deadline; timed_out when the deadline wins.
asio::awaitable<IoResult> within(std::chrono::milliseconds limit, asio::awaitable<IoResult> step) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The || operator completes with whichever operation finishes first and cancels the other; the
  // variant's index tells which one won.
  auto result = co_await (std::move(step) || timer.async_wait(use_tuple));
  // Index 1 means the timer fired first, so the step's own result is dropped and timed_out is
  // reported with 0 bytes.
  if (result.index() == 1) co_return IoResult{asio::error::timed_out, 0};
  co_return std::get<0>(std::move(result));
}

struct Incoming {
  std::optional<Request> request;
  std::optional<Response> refusal;  // sent before the connection closes
};

// What a read error means for the peer: a refusal for a request the server
// will not take, nothing when the peer left or was too slow.
Incoming refusal_for(const error_code& ec) {
  // buffer_overflow comes from a head that does not fit the flat_buffer's maximum size, which is
  // also a head too large.
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return {{}, text_response(http::status::request_header_fields_too_large, "Request head too large")};
  if (ec == http::error::body_limit)
    return {{}, text_response(http::status::payload_too_large, "Request body too large")};
  // Any other parser error shares end_of_stream's category and means malformed input, so it gets
  // 400. A clean close between requests (end_of_stream), a close mid-request (partial_message),
  // socket errors and timed_out get no answer.
  if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return {{}, text_response(http::status::bad_request, "Bad request")};
  return {};
}

bool expects_continue(const http::request_parser<DiscardBody>& parser) {
  const auto& head = parser.get();
  // Only HTTP/1.1 or later peers get the interim reply, and only while body bytes are still due; a
  // request whose head completes the message needs none.
  return head.version() >= 11 && !parser.is_done() &&
         beast::iequals(head[http::field::expect], "100-continue");
}

asio::awaitable<Incoming> read_request(Connection& connection, beast::flat_buffer& buffer,
                                       const HttpServerLimits& limits) {
  http::request_parser<DiscardBody> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.header_limit));
  parser.body_limit(limits.body_limit);
  // head_deadline also covers the idle wait between keep-alive requests, because the timer starts
  // before any byte has arrived.
  auto [ec, n] = co_await within(limits.head_deadline,
                                 http::async_read_header(connection.socket, buffer, parser, use_tuple));
  if (ec) co_return refusal_for(ec);
  if (expects_continue(parser)) {
    // The interim status is written as raw bytes straight to the socket, bypassing the serializer.
    static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    std::tie(ec, n) = co_await within(
        limits.write_deadline, asio::async_write(connection.socket, asio::buffer(go_on), use_tuple));
    // A failed interim write ends the connection with no answer.
    if (ec) co_return Incoming{};
  }
  // The remaining body is drained under body_deadline, and DiscardBody stores none of it.
  if (!parser.is_done()) {
    std::tie(ec, n) = co_await within(limits.body_deadline,
                                      http::async_read(connection.socket, buffer, parser, use_tuple));
    if (ec) co_return refusal_for(ec);
  }
  // Only the head moves into Request, so its string body is always empty.
  co_return Incoming{Request(std::move(parser.get().base())), {}};
}

asio::awaitable<Response> call_handler(const Handler& handler, const Request& request) {
  try {
    // A std::exception from the handler is logged and answered 500, and the connection goes on.
    // Other exception types are not caught here.
    co_return co_await handler(request);
  } catch (const std::exception& e) {
    log::get(log::middleware)->error("Request handler failed: {}", e.what());
  }
  co_return text_response(http::status::internal_server_error, "Internal server error");
}

// Framing is the server's: whatever the handler copied from elsewhere, the
// length, the connection and the transfer coding are set here.
void frame_response(Response& res, unsigned version, bool keep_alive) {
  // Framing and hop-by-hop fields set by the handler are removed so the server's own values are
  // the only ones sent.
  for (auto field : {http::field::connection, http::field::keep_alive, http::field::transfer_encoding,
                     http::field::content_length, http::field::upgrade, http::field::te, http::field::trailer})
    res.erase(field);
  res.version(version);
  const unsigned status = res.result_int();
  // 1xx, 204 and 304 carry no body, so the body is dropped and no Content-Length is set. Otherwise
  // Content-Length is the body size: a null body gives 0.
  if (status / 100 == 1 || status == 204 || status == 304)
    res.body().reset();
  else
    res.content_length(SharedBody::size(res.body()));
  res.keep_alive(keep_alive);
}

asio::awaitable<error_code> write_response(Connection& connection, Response& res, bool head_only,
                                           const HttpServerLimits& limits) {
  http::response_serializer<SharedBody> serializer(res);
  // For HEAD only the header is written, while Content-Length still gives the size the body would
  // have.
  auto step = head_only ? http::async_write_header(connection.socket, serializer, use_tuple)
                        : http::async_write(connection.socket, serializer, use_tuple);
  // Only the error matters to the caller; the byte count is ignored.
  auto [ec, n] = co_await within(limits.write_deadline, std::move(step));
  co_return ec;
}

void close_connection(asio::ip::tcp::socket& socket) {
  error_code ignored;
  // Shutting down the send side first gives the peer an orderly end of stream. Errors are ignored
  // because the peer may already be gone.
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, const Handler& handler,
                                       const HttpServerLimits& limits, const bool& stopping) {
  // Maximum buffer size is header_limit plus slack: with the defaults, 16384 + 65536 = 81920
  // bytes.
  beast::flat_buffer buffer(limits.header_limit + read_buffer_slack);
  // stopping is checked only between requests. An idle connection blocked in a read ends when the
  // worker cancels its socket.
  while (!stopping) {
    auto incoming = co_await read_request(*connection, buffer, limits);
    connection->busy = true;
    if (!incoming.request) {
      if (incoming.refusal) {
        // A refusal is always framed as HTTP/1.1 without keep-alive. Its write result is ignored
        // since the connection closes anyway.
        frame_response(*incoming.refusal, 11, false);
        co_await write_response(*connection, *incoming.refusal, false, limits);
      }
      break;
    }
    const Request& request = *incoming.request;
    Response res = co_await call_handler(handler, request);
    // A stop that began while the handler ran also turns keep-alive off, so this answer carries
    // Connection: close.
    const bool keep_alive = request.keep_alive() && !stopping;
    frame_response(res, request.version(), keep_alive);
    const auto ec = co_await write_response(*connection, res, request.method() == http::verb::head, limits);
    connection->busy = false;
    // A failed or timed-out write ends the connection, as does any answer sent without keep-alive.
    if (ec || !keep_alive) break;
  }
  close_connection(connection->socket);
}

}  // namespace qorn::middleware
