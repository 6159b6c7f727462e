/*
 * Runs the loopback content server. start binds the listener, builds the shared response cache and
 * HTTP client, records the running state and spawns server_run_task to drive the server. stop asks
 * the server to end and waits for it. SharedServerState serialises these calls through an
 * asynchronous mutex, and startup_server_task and restart_server take that lock before calling
 * start or stop. A Lock that comes back empty means the wait was cancelled, so nothing is touched.
 */
#include "middleware/server.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "lib/support/log.hpp"
#include "middleware/app_factory.hpp"
#include "middleware/http_server.hpp"

namespace qorn::middleware {

namespace asio = boost::asio;

namespace {
// The whole exchange with a gateway, body included.
constexpr std::chrono::seconds client_total_timeout{5};
// Only the loopback interface: nothing else on the network may reach it.
constexpr const char* listen_address = "127.0.0.1";

HttpClient build_client() {
  // If the client with the 5-second total timeout cannot be created, a client with default
  // settings is used instead, so start never fails at this step.
  if (auto client = HttpClient::create(ClientOptions{client_total_timeout})) return std::move(*client);
  return HttpClient::with_defaults();
}
}  // namespace

CdnMiddlewareServer::CdnMiddlewareServer(ServerOptions options) : options_(std::move(options)) {}
CdnMiddlewareServer::~CdnMiddlewareServer() = default;

unsigned short CdnMiddlewareServer::bound_port() const { return handle_ ? handle_->port() : 0; }

std::string CdnMiddlewareServer::bound_address() const { return handle_ ? handle_->address() : std::string(); }

asio::awaitable<Status> CdnMiddlewareServer::start() {
  auto log = log::get(log::middleware);
  // A second start is not an error: it logs and returns success without touching the running
  // server.
  if (running_) {
    log->warn("CDN middleware server is already running");
    co_return Status{};
  }
  log->info("Starting CDN middleware server on port {}...", options_.port);

  auto cache = std::make_shared<ResponseCache>(CacheLimits{});
  HttpClient client = build_client();

  auto listener = bind_listener(listen_address, options_.port);
  // A bind failure returns before any member changes, so the object stays stopped and start can be
  // tried again.
  if (!listener) co_return make_error(listener.error());
  // The port read back from the listener, not options_.port, goes into the settings and the
  // success log, so a requested port 0 becomes the port the system picked.
  const std::uint16_t port = listener->port();

  AppSettings settings{cache, client, PREFETCH_COUNT, port, application_policy(port), options_.inner};
  // The factory copies settings, so every app it builds shares the same cache pointer and port.
  HttpServer server = make_http_server(std::move(*listener), [settings] { return app_factory(settings); });

  handle_ = std::move(server.handle);
  cache_ = std::move(cache);
  running_ = true;
  log->info("CDN middleware server started successfully on http://{}:{}", listen_address, port);
  // The state is recorded before the run task is spawned on the caller's executor; the task is
  // detached, and server_run_task only logs how it ended.
  asio::co_spawn(co_await asio::this_coro::executor, server_run_task(std::move(server.run)), asio::detached);
  co_return Status{};
}

asio::awaitable<void> CdnMiddlewareServer::stop() {
  auto log = log::get(log::middleware);
  if (!running_) {
    log->warn("CDN middleware server is not running");
    co_return;
  }
  log->info("Stopping CDN middleware server...");
  // Clearing handle_ before the wait makes bound_port and bound_address report nothing while the
  // stop is still in progress.
  if (auto handle = std::exchange(handle_, nullptr)) {
    handle->request_stop();
    co_await handle->stopped();
  }
  cache_.reset();
  running_ = false;
  log->info("CDN middleware server stopped successfully");
}

asio::awaitable<SharedServerState::Lock> SharedServerState::lock() {
  co_return Lock(co_await mutex_.lock(), server_);
}

std::shared_ptr<SharedServerState> make_shared_server_state(ServerOptions options) {
  return std::make_shared<SharedServerState>(std::move(options));
}

asio::awaitable<void> server_run_task(asio::awaitable<Status> server) {
  Status status;
  try {
    status = co_await std::move(server);
  } catch (const std::exception& e) {
    status = make_error(e.what());
  }
  if (!status) log::get(log::middleware)->error("CDN middleware server error: {}", status.error());
}

asio::awaitable<void> startup_server_task(std::shared_ptr<SharedServerState> state) {
  auto lock = co_await state->lock();
  // This does nothing when the wait was cancelled or a server is already running.
  if (!lock || lock->running()) co_return;
  auto status = co_await lock->start();
  if (!status) log::get(log::lib)->error("Failed to start CDN middleware server: {}", status.error());
}

asio::awaitable<Result<std::string>> restart_server(std::shared_ptr<SharedServerState> state) {
  auto lock = co_await state->lock();
  if (!lock) co_return make_error("Failed to start server: the restart was cancelled");
  // stop on a stopped server only logs a warning, so a restart also works as a first start.
  co_await lock->stop();
  auto status = co_await lock->start();
  if (!status) {
    log::get(log::lib)->error("Failed to start CDN middleware server: {}", status.error());
    co_return make_error(fmt::format("Failed to start server: {}", status.error()));
  }
  co_return std::string("Server restarted successfully");
}

}  // namespace qorn::middleware
