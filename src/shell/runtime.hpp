#pragma once
// The shell's asynchronous runtime: one io_context run by several threads,
// kept alive by a work guard, plus a pool for blocking work.

#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace qorn::shell {

class Runtime {
 public:
  // `threads` = 0 takes the machine's hardware threads; never fewer than 2,
  // so one long handler cannot stall every task.
  explicit Runtime(unsigned threads = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  unsigned thread_count() const { return static_cast<unsigned>(threads_.size()); }

  // A detached task; an exception that ends it is logged, not rethrown.
  void spawn(boost::asio::awaitable<void> task);

  // Stops the threads and waits for them; tasks still suspended are dropped.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

}  // namespace qorn::shell
