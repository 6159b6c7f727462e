#pragma once
// The local content server's state and lifecycle.

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "lib/support/result.hpp"

namespace qorn::middleware {

class HttpServerHandle;  // the running server; defined in http_server.hpp

struct ServerOptions {
  // Port 7171 in the program; tests bind other loopback ports (0 = any).
  unsigned short port = 7171;
};

class CdnMiddlewareServer {
 public:
  explicit CdnMiddlewareServer(ServerOptions options = {});
  ~CdnMiddlewareServer();

  // Called with the state's mutex held.
  boost::asio::awaitable<Status> start();
  boost::asio::awaitable<void> stop();

  bool running() const { return running_; }
  // The port actually bound while running.
  unsigned short bound_port() const;

 private:
  ServerOptions options_;
  std::shared_ptr<HttpServerHandle> handle_;
  bool running_ = false;
};

// The shared, asynchronously locked state (one holder at a time).
class SharedServerState;
std::shared_ptr<SharedServerState> make_shared_server_state(ServerOptions options = {});

// Spawned by the setup hook.
boost::asio::awaitable<void> startup_server_task(std::shared_ptr<SharedServerState> state);
// The `restart_server` command: "Server restarted successfully" or
// "Failed to start server: {}".
boost::asio::awaitable<Result<std::string>> restart_server(std::shared_ptr<SharedServerState> state);

}  // namespace qorn::middleware
