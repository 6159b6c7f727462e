#pragma once
// The HTTP/1.1 server under the local content server: one accepting thread and
// one worker thread per logical processor (2 when unknown), each worker with
// its own single-threaded io_context. Accepted connections are handed to the
// workers in turn; each connection is one coroutine on its worker.
//
// A stop is graceful: the server stops accepting, idle connections are closed,
// requests in progress finish within a grace period (then they are cancelled),
// and only then does the server object complete.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lib/support/result.hpp"
#include "middleware/handler.hpp"

namespace qorn::middleware {

struct HttpServerLimits {
  // Request line plus header fields. Long enough for any playlist or segment
  // URL with a query; a longer head is answered 431.
  std::size_t header_limit = 16 * 1024;
  // Request bodies are read and thrown away (no handler uses them) so that a
  // POST still gets its answer; a longer body is answered 413.
  std::uint64_t body_limit = 1024 * 1024;
  // From the moment the server waits for a request (also between keep-alive
  // requests) until its head is in: bounds idle and slow-sending peers.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds body_deadline{30'000};
  // A peer that stops reading must not hold a worker's connection forever.
  std::chrono::milliseconds write_deadline{60'000};
  // How long requests in progress may run on after a stop was requested. A
  // proxied request may try several gateways of up to 5 s each.
  std::chrono::milliseconds grace_period{30'000};
  // 0: one worker per logical processor, 2 when that number is unknown.
  unsigned workers = 0;
};

// Called once on each worker thread; the handler it returns serves all of
// that worker's connections and lives until the worker ends.
using HandlerFactory = std::function<Handler()>;

// A bound, listening socket that does not accept yet (connections wait in the
// backlog until the server runs).
class HttpListener {
 public:
  struct Socket;
  explicit HttpListener(std::unique_ptr<Socket> socket);
  HttpListener(HttpListener&&) noexcept;
  HttpListener& operator=(HttpListener&&) noexcept;
  ~HttpListener();

  std::string address() const;  // the local endpoint's address
  std::uint16_t port() const;   // the port actually bound
  std::unique_ptr<Socket> release();

 private:
  std::unique_ptr<Socket> socket_;
};

// Binds address:port (port 0: any free port) and listens. The error's text
// is the operating system's for the step that failed.
Result<HttpListener> bind_listener(const std::string& address, std::uint16_t port);

// Through the handle a stop is requested and awaited.
class HttpServerHandle {
 public:
  struct Core;
  explicit HttpServerHandle(std::shared_ptr<Core> core);
  ~HttpServerHandle();

  // Safe from any thread; a second request does nothing.
  void request_stop();
  // Completes when the server object has completed, at once if it already has.
  boost::asio::awaitable<void> stopped();

  std::string address() const;
  std::uint16_t port() const;

 private:
  std::shared_ptr<Core> core_;
};

struct HttpServer {
  // The server object: when first awaited it starts the accepting thread and
  // the workers; it completes after a stop, with an error only when the
  // server could not run.
  boost::asio::awaitable<Status> run;
  std::shared_ptr<HttpServerHandle> handle;
};

HttpServer make_http_server(HttpListener listener, HandlerFactory factory, HttpServerLimits limits = {});

}  // namespace qorn::middleware
