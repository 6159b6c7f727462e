#pragma once
// One worker of the HTTP server: a thread running its own single-threaded
// io_context, the handler it built there and the connections it was given.
// Everything but the posting members runs on the worker's own thread, so the
// worker's state needs no lock.

#include <functional>
#include <memory>
#include <thread>
#include <unordered_set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "middleware/http_connection.hpp"
#include "middleware/http_server.hpp"

namespace qorn::middleware {

class Worker {
 public:
  // `on_exit` runs on the worker thread when it is about to end.
  Worker(HandlerFactory factory, const HttpServerLimits& limits, std::function<void()> on_exit);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  boost::asio::io_context& context() { return context_; }

  // Starts the thread; throws std::system_error when it cannot.
  void start();
  // Hands over a socket accepted for this worker's context. Any thread.
  void post_connection(boost::asio::ip::tcp::socket socket);
  // Graceful stop: no new connections, idle ones closed, busy ones finish
  // their answer; the thread ends when none is left. Any thread.
  void post_stop();
  // The grace period is over: cancel what is still running. Any thread.
  void post_cancel();
  // Last resort when cancelled requests do not end: drop them. Any thread.
  void abandon();
  void join();

 private:
  void run();
  void launch(boost::asio::ip::tcp::socket socket);
  void finished(const std::shared_ptr<Connection>& connection, std::exception_ptr error);
  void release_if_idle();

  HandlerFactory factory_;
  const HttpServerLimits& limits_;
  std::function<void()> on_exit_;
  Handler handler_;
  std::unordered_set<std::shared_ptr<Connection>> connections_;
  bool stopping_ = false;
  std::thread thread_;
  // Declared last: the context goes first, taking the connections' coroutine
  // frames with it while the handler they refer to still exists.
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
};

}  // namespace qorn::middleware
