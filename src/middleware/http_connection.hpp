#pragma once
// One client connection of the HTTP server: a coroutine on its worker's
// io_context that reads a request, hands it to the worker's handler, writes
// the answer and goes round again while the connection is kept alive.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "middleware/handler.hpp"
#include "middleware/http_server.hpp"

namespace qorn::middleware {

struct Connection {
  explicit Connection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
  boost::asio::ip::tcp::socket socket;
  // Bound to the connection's coroutine; emitted when the grace period of a
  // stop has run out.
  boost::asio::cancellation_signal cancel;
  // A request is being handled or answered; a graceful stop lets it finish.
  bool busy = false;
};

// `stopping` is the worker's flag: once set, the connection ends after the
// answer in progress.
boost::asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection,
                                              const Handler& handler,
                                              const HttpServerLimits& limits,
                                              const bool& stopping);

}  // namespace qorn::middleware
