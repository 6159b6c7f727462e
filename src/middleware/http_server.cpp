/*
 * Turns a bound listener into a running server and stops it in stages. drive, returned as
 * HttpServer::run, starts the workers and one accept thread, waits for stop_requested, then stops.
 * Core is shared by drive and every HttpServerHandle. threads_left counts the worker threads plus
 * the accept thread, and threads_done is set when the last one exits. The accept loop runs on the
 * listener's context and accepts each socket directly onto the next worker's context in turn. A
 * stop closes the acceptor and posts a stop to each worker, then escalates to cancel after
 * grace_period and to abandon after abandon_after.
 */
#include "middleware/http_server.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lib/support/log.hpp"
#include "middleware/async_event.hpp"
#include "middleware/http_worker.hpp"

namespace qorn::middleware {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// After a failed accept (out of descriptors and the like) the loop pauses
// instead of spinning on the same error.
constexpr std::chrono::milliseconds accept_backoff{100};
// Cancelled requests normally end at once; a handler that ignores the
// cancellation is dropped with its worker's io_context after this.
constexpr std::chrono::milliseconds abandon_after{2'000};

// With 0 requested, a machine reporting 8 processors gets 8 workers, and one reporting 0 gets 2.
unsigned worker_count(unsigned requested) {
  if (requested > 0) return requested;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? processors : 2;
}
}  // namespace

struct HttpListener::Socket {
  // A concurrency hint of 1: only the accept thread runs this context.
  asio::io_context context{1};
  tcp::acceptor acceptor{context};
  tcp::endpoint bound;  // kept: the acceptor forgets it once closed
};

HttpListener::HttpListener(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
HttpListener::HttpListener(HttpListener&&) noexcept = default;
HttpListener& HttpListener::operator=(HttpListener&&) noexcept = default;
HttpListener::~HttpListener() = default;
// Hands the socket over to the server core and leaves this listener empty.
std::unique_ptr<HttpListener::Socket> HttpListener::release() { return std::move(socket_); }

std::string HttpListener::address() const { return socket_->bound.address().to_string(); }
std::uint16_t HttpListener::port() const { return socket_->bound.port(); }

Result<HttpListener> bind_listener(const std::string& address, std::uint16_t port) {
  boost::system::error_code ec;
  // Only a literal IP address is accepted; a host name fails here with the parse error's message.
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return make_error(ec.message());
  auto socket = std::make_unique<HttpListener::Socket>();
  auto& acceptor = socket->acceptor;
  const tcp::endpoint endpoint(ip, port);
  // Each later step runs only while ec is clear, so ec ends up holding the first failure.
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server take its port back while old connections linger
  // in TIME_WAIT; a port another socket listens on still fails to bind.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(tcp::socket::max_listen_connections, ec);
  // Reading the endpoint back records the real port when port 0 was requested.
  if (!ec) socket->bound = acceptor.local_endpoint(ec);
  if (ec) return make_error(ec.message());
  return HttpListener(std::move(socket));
}

// Shared by the server object and its handle.
struct HttpServerHandle::Core {
  Core(std::unique_ptr<HttpListener::Socket> s, HandlerFactory f, HttpServerLimits l)
      : listener(std::move(s)), factory(std::move(f)), limits(l) {}
  // Threads are stopped and joined before any member they use is destroyed.
  ~Core() {
    abort_threads();
    // A pending accept holds a socket of a worker's context: it goes first.
    listener.reset();
  }

  Status start_threads();
  // Called once as each thread exits; the last of the n + 1 sets threads_done.
  void thread_ended() {
    if (--threads_left == 0) threads_done.set();
  }
  asio::awaitable<void> accept_loop();
  asio::awaitable<bool> wait_threads_for(std::chrono::milliseconds limit);
  asio::awaitable<void> stop_gracefully();
  void abort_threads();

  std::unique_ptr<HttpListener::Socket> listener;
  HandlerFactory factory;
  HttpServerLimits limits;
  std::vector<std::unique_ptr<Worker>> workers;
  std::thread accept_thread;
  std::atomic<unsigned> threads_left{0};
  AsyncEvent stop_requested;
  AsyncEvent threads_done;
  AsyncEvent completed;
};

Status HttpServerHandle::Core::start_threads() {
  const unsigned n = worker_count(limits.workers);
  // Set before any thread starts, so a thread that ends early cannot bring the count to zero too
  // soon.
  threads_left = n + 1;
  try {
    for (unsigned i = 0; i < n; ++i)
      workers.push_back(std::make_unique<Worker>(factory, limits, [this] { thread_ended(); }));
    for (auto& worker : workers) worker->start();
    // The accept loop is spawned before run, so the context has work and run does not return at
    // once.
    asio::co_spawn(listener->context, accept_loop(), asio::detached);
    accept_thread = std::thread([this] {
      listener->context.run();
      thread_ended();
    });
  } catch (const std::exception& e) {
    // abort_threads stops and joins whatever threads had already started before the throw.
    abort_threads();
    return make_error(e.what());
  }
  return {};
}

asio::awaitable<void> HttpServerHandle::Core::accept_loop() {
  auto& acceptor = listener->acceptor;
  std::size_t next = 0;
  while (acceptor.is_open()) {
    Worker& worker = *workers[next % workers.size()];
    // Accepting onto the worker's context makes the socket belong to that worker's io_context from
    // the start.
    auto [ec, socket] = co_await acceptor.async_accept(worker.context(), use_tuple);
    // Closing the acceptor during a stop completes the pending accept with an error; checking
    // is_open first keeps that from being logged as a failure.
    if (!acceptor.is_open()) break;
    if (ec) {
      log::get(log::middleware)->warn("Failed to accept a connection: {}", ec.message());
      asio::steady_timer pause(listener->context, accept_backoff);
      co_await pause.async_wait(use_tuple);
      continue;
    }
    worker.post_connection(std::move(socket));
    // next moves on only after a success, so a failed accept retries the same worker. With 3
    // workers, connections go to 0, 1, 2, 0, and so on.
    ++next;
  }
}

asio::awaitable<bool> HttpServerHandle::Core::wait_threads_for(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // true when every thread ended before the limit.
  auto result = co_await (threads_done.wait() || timer.async_wait(use_tuple));
  co_return result.index() == 0;
}

asio::awaitable<void> HttpServerHandle::Core::stop_gracefully() {
  // The close is posted so the acceptor is only touched on its own context's thread, where the
  // accept loop uses it.
  asio::post(listener->context, [this] {
    boost::system::error_code ignored;
    listener->acceptor.close(ignored);
  });
  for (auto& worker : workers) worker->post_stop();
  // Stage two: after grace_period, requests still running are cancelled.
  if (!co_await wait_threads_for(limits.grace_period)) {
    for (auto& worker : workers) worker->post_cancel();
    // Stage three: after abandon_after, the contexts are stopped outright.
    if (!co_await wait_threads_for(abandon_after)) {
      log::get(log::middleware)->warn("Requests still running after the stop; dropping them");
      abort_threads();
    }
  }
  // Each thread calls thread_ended when its context returns, including after abort_threads stops
  // them, so this wait ends on every path.
  co_await threads_done.wait();
  for (auto& worker : workers) worker->join();
  if (accept_thread.joinable()) accept_thread.join();
}

void HttpServerHandle::Core::abort_threads() {
  // Stopping the listener's context first ends the accept loop, so no new socket is posted to a
  // stopping worker.
  listener->context.stop();
  for (auto& worker : workers) worker->abandon();
  for (auto& worker : workers) worker->join();
  if (accept_thread.joinable()) accept_thread.join();
}

namespace {
asio::awaitable<Status> drive(std::shared_ptr<HttpServerHandle::Core> core) {
  Status status;
  try {
    // A stop requested before the first await means the threads are never started.
    if (!core->stop_requested.is_set()) {
      status = core->start_threads();
      if (status) {
        co_await core->stop_requested.wait();
        co_await core->stop_gracefully();
      }
    }
  } catch (const std::exception& e) {
    // The driver itself was cancelled or failed: end the threads the hard way.
    core->abort_threads();
    status = make_error(e.what());
  }
  boost::system::error_code ignored;
  // The acceptor is closed on every path, including a failed start, once no thread is accepting.
  core->listener->acceptor.close(ignored);
  // completed is set whatever the outcome, so stopped() returns even after a failure.
  core->completed.set();
  co_return status;
}
}  // namespace

HttpServerHandle::HttpServerHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
HttpServerHandle::~HttpServerHandle() = default;

void HttpServerHandle::request_stop() { core_->stop_requested.set(); }

asio::awaitable<void> HttpServerHandle::stopped() { co_await core_->completed.wait(); }

std::string HttpServerHandle::address() const { return core_->listener->bound.address().to_string(); }
std::uint16_t HttpServerHandle::port() const { return core_->listener->bound.port(); }

HttpServer make_http_server(HttpListener listener, HandlerFactory factory, HttpServerLimits limits) {
  // The Core is shared by the drive coroutine and the handle, so it lives as long as either of
  // them.
  auto core = std::make_shared<HttpServerHandle::Core>(listener.release(), std::move(factory), limits);
  return HttpServer{drive(core), std::make_shared<HttpServerHandle>(core)};
}

}  // namespace qorn::middleware
