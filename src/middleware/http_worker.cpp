/*
 * Runs one server worker: a thread driving its own io_context, with the handler built on that
 * thread and a set of live connections. guard_ keeps run from returning while idle. A stop sets
 * stopping_ and drops guard_ once no connection is left, so run returns and on_exit_ fires. Each
 * connection is co_spawned with finished as its completion, which removes it from connections_.
 * stopping_ is passed by reference to every serve_connection.
 */
#include "middleware/http_worker.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "lib/support/log.hpp"

namespace qorn::middleware {

namespace asio = boost::asio;

Worker::Worker(HandlerFactory factory, const HttpServerLimits& limits, std::function<void()> on_exit)
    : factory_(std::move(factory)),
      limits_(limits),
      on_exit_(std::move(on_exit)),
      guard_(asio::make_work_guard(context_)) {}

Worker::~Worker() {
  if (thread_.joinable()) {
    abandon();
    thread_.join();
  }
  // Sockets must go before the context they belong to.
  connections_.clear();
}

void Worker::start() {
  thread_ = std::thread([this] { run(); });
}

void Worker::run() {
  try {
    // The handler is built on the worker thread. A failure is logged and leaves handler_ empty,
    // and the worker still runs.
    handler_ = factory_();
  } catch (const std::exception& e) {
    log::get(log::middleware)->error("Failed to build the request handler: {}", e.what());
  }
  for (;;) {
    try {
      // An exception escaping a completion handler is logged and run resumes; only a normal return
      // ends the loop.
      context_.run();
      break;
    } catch (const std::exception& e) {
      log::get(log::middleware)->error("Server worker error: {}", e.what());
    }
  }
  on_exit_();
}

void Worker::post_connection(asio::ip::tcp::socket socket) {
  asio::post(context_, [this, s = std::move(socket)]() mutable { launch(std::move(s)); });
}

void Worker::launch(asio::ip::tcp::socket socket) {
  if (stopping_) return;  // closes the socket
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  auto connection = std::make_shared<Connection>(std::move(socket));
  connections_.insert(connection);
  // The bound cancellation slot lets post_cancel's emit reach the connection's coroutine.
  asio::co_spawn(context_, serve_connection(connection, handler_, limits_, stopping_),
                 asio::bind_cancellation_slot(connection->cancel.slot(),
                                              [this, connection](std::exception_ptr error) {
                                                finished(connection, error);
                                              }));
}

void Worker::finished(const std::shared_ptr<Connection>& connection, std::exception_ptr error) {
  connections_.erase(connection);
  if (error && !stopping_) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log::get(log::middleware)->warn("Connection ended with an error: {}", e.what());
    } catch (...) {
      log::get(log::middleware)->warn("Connection ended with an error");
    }
  }
  release_if_idle();
}

void Worker::release_if_idle() {
  if (stopping_ && connections_.empty()) guard_.reset();
}

void Worker::post_stop() {
  asio::post(context_, [this] {
    stopping_ = true;
    for (const auto& connection : connections_) {
      boost::system::error_code ignored;
      // Only idle connections are cancelled, which aborts their pending read. Busy ones finish
      // their answer and then see stopping_.
      if (!connection->busy) connection->socket.cancel(ignored);
    }
    release_if_idle();
  });
}

void Worker::post_cancel() {
  asio::post(context_, [this] {
    for (const auto& connection : connections_) {
      // Terminal cancellation plus closing the socket ends awaits inside the handler as well as
      // pending socket I/O.
      connection->cancel.emit(asio::cancellation_type::terminal);
      boost::system::error_code ignored;
      connection->socket.close(ignored);
    }
  });
}

void Worker::abandon() { context_.stop(); }

void Worker::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace qorn::middleware
