#pragma once
// The local content server's state and lifecycle.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "lib/support/result.hpp"
#include "middleware/async_mutex.hpp"

namespace qorn::middleware {

class HttpServerHandle;  // the running server; defined in http_server.hpp
class ResponseCache;
struct InnerHandler;     // app_factory.hpp

// The program listens on 127.0.0.1:7171 and nowhere else.
inline constexpr std::uint16_t SERVER_PORT = 7171;
inline constexpr std::uint32_t PREFETCH_COUNT = 5;

struct ServerOptions {
  // Port 7171 in the program; tests bind other loopback ports (0 = any).
  unsigned short port = SERVER_PORT;
  // The handler behind the access layer; empty: proxy_handler. Tests only.
  std::shared_ptr<const InnerHandler> inner;
};

class CdnMiddlewareServer {
 public:
  explicit CdnMiddlewareServer(ServerOptions options = {});
  ~CdnMiddlewareServer();
  CdnMiddlewareServer(const CdnMiddlewareServer&) = delete;
  CdnMiddlewareServer& operator=(const CdnMiddlewareServer&) = delete;

  // Called with the state's mutex held. The error's text is the bind error's.
  boost::asio::awaitable<Status> start();
  // Waits for the graceful stop to complete. Never fails.
  boost::asio::awaitable<void> stop();

  bool running() const { return running_; }
  // The port actually bound while running; 0 otherwise.
  unsigned short bound_port() const;
  // The local address of the listening socket while running; empty otherwise.
  std::string bound_address() const;
  // The response cache of the running server; empty otherwise.
  std::shared_ptr<ResponseCache> cache() const { return cache_; }

 private:
  ServerOptions options_;
  std::shared_ptr<HttpServerHandle> handle_;
  std::shared_ptr<ResponseCache> cache_;
  bool running_ = false;
};

// The shared, asynchronously locked state (one holder at a time; a waiting
// task yields its thread).
class SharedServerState {
 public:
  explicit SharedServerState(ServerOptions options) : server_(std::move(options)) {}

  // Access to the server while the guard lives.
  class Lock {
   public:
    Lock(AsyncMutex::Guard guard, CdnMiddlewareServer& server)
        : guard_(std::move(guard)), server_(&server) {}
    // False when the wait for the lock was cancelled.
    explicit operator bool() const { return static_cast<bool>(guard_); }
    CdnMiddlewareServer& server() const { return *server_; }
    CdnMiddlewareServer* operator->() const { return server_; }

   private:
    AsyncMutex::Guard guard_;
    CdnMiddlewareServer* server_;
  };

  boost::asio::awaitable<Lock> lock();

 private:
  AsyncMutex mutex_;
  CdnMiddlewareServer server_;
};

std::shared_ptr<SharedServerState> make_shared_server_state(ServerOptions options = {});

// Drives a started server (its server object) until it stops; logs an error
// end. Spawned by CdnMiddlewareServer::start.
boost::asio::awaitable<void> server_run_task(boost::asio::awaitable<Status> server);

// Spawned by the setup hook.
boost::asio::awaitable<void> startup_server_task(std::shared_ptr<SharedServerState> state);
// The `restart_server` command: "Server restarted successfully" or
// "Failed to start server: {}".
boost::asio::awaitable<Result<std::string>> restart_server(std::shared_ptr<SharedServerState> state);

}  // namespace qorn::middleware
