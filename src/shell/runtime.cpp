#include "shell/runtime.hpp"

#include <algorithm>
#include <exception>

#include <boost/asio/co_spawn.hpp>

#include "lib/support/log.hpp"

namespace qorn::shell {
namespace {

unsigned worker_count(unsigned wanted) {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::max(2u, wanted != 0 ? wanted : hw);
}

}  // namespace

Runtime::Runtime(unsigned threads, unsigned blocking_threads)
    : io_(static_cast<int>(worker_count(threads))),
      guard_(boost::asio::make_work_guard(io_)),
      // Blocking jobs wait on disks and child programs, not on the CPU, so
      // the pool is wider than the machine.
      blocking_(std::max(4u, blocking_threads != 0 ? blocking_threads : 2 * worker_count(threads))) {
  const unsigned n = worker_count(threads);
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          // A handler that throws must not take the runtime down with it.
          log::get(log::lib)->error("runtime handler failed: {}", e.what());
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(io_, std::move(task), [](const std::exception_ptr& e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log::get(log::lib)->error("task ended with an exception: {}", ex.what());
    } catch (...) {
      log::get(log::lib)->error("task ended with an unknown exception");
    }
  });
}

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // stopping from inside the runtime: this thread ends on return
    } else {
      t.join();
    }
  }
  blocking_.stop();
  blocking_.join();
}

}  // namespace qorn::shell
