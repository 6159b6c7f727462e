#pragma once
// A mutex for coroutines: one holder at a time, and a waiting coroutine yields
// its thread instead of blocking it. Safe to use from any thread.

#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace qorn::middleware {

class AsyncMutex {
 public:
  // Holds the mutex until destroyed; empty when the wait was cancelled.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    explicit operator bool() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waiters are served in the order they arrived.
  boost::asio::awaitable<Guard> lock();

  struct Waiter;

 private:
  void unlock();

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace qorn::middleware
