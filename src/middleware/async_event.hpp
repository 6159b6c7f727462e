#pragma once
// A one-shot event that coroutines on any executor can wait for and any thread
// can set. The server's threads use it to tell the application's runtime that
// a stop was requested or that they have finished, without blocking a thread.

#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qorn::middleware {

class AsyncEvent {
 public:
  AsyncEvent();
  ~AsyncEvent();
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;

  // Wakes every waiter, present and future. Safe from any thread; a second
  // call does nothing.
  void set();
  bool is_set() const;

  // Completes on the caller's executor once the event is set (true) or when
  // the wait is cancelled (false).
  boost::asio::awaitable<bool> wait();

  struct Waiter;

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace qorn::middleware
