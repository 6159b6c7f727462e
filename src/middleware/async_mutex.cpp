/*
 * Implements a first-come, first-served coroutine mutex. lock either takes the free mutex at once,
 * or queues a waiter and suspends on that waiter's channel. unlock passes ownership straight to
 * the front waiter, so the mutex is never marked free in between. A Guard releases through unlock
 * when it is destroyed or overwritten.
 */
#include "middleware/async_mutex.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qorn::middleware {

namespace asio = boost::asio;

// Ownership is handed to the first waiter through its one-slot channel, so a
// hand-over that comes before the waiter's receive is not lost.
struct AsyncMutex::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : channel(ex, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

AsyncMutex::Guard::Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    if (mutex_) mutex_->unlock();
    // Any mutex this guard held is released first; the moved-from guard is left empty.
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() {
  if (mutex_) mutex_->unlock();
}

AsyncMutex::AsyncMutex() = default;
AsyncMutex::~AsyncMutex() = default;

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  bool acquired = false;
  {
    std::lock_guard lock(mutex_);
    acquired = !locked_;
    if (acquired)
      locked_ = true;
    else
      waiters_.push_back(waiter);
  }
  if (acquired) co_return Guard(this);

  auto [ec] = co_await waiter->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  if (!ec) co_return Guard(this);

  // Cancelled. If ownership reached us meanwhile, pass it on.
  bool handed_over = false;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    // If the waiter is no longer queued, unlock already popped it and passed ownership. It must
    // then be passed on, or the mutex would stay locked with no holder.
    handed_over = it == waiters_.end();
    if (!handed_over) waiters_.erase(it);
  }
  if (handed_over) unlock();
  co_return Guard();
}

void AsyncMutex::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      // locked_ is cleared only when no one waits; otherwise it stays true across the hand-over.
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next->channel.try_send(boost::system::error_code{});
}

}  // namespace qorn::middleware
