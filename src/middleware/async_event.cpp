#include "middleware/async_event.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qorn::middleware {

namespace asio = boost::asio;

// Each waiter gets a one-slot channel on its own executor: a send from another
// thread is buffered when it comes before the receive, so no wake-up is lost.
struct AsyncEvent::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : channel(ex, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

AsyncEvent::AsyncEvent() = default;
AsyncEvent::~AsyncEvent() = default;

void AsyncEvent::set() {
  std::vector<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    waiters.swap(waiters_);
  }
  for (const auto& w : waiters) w->channel.try_send(boost::system::error_code{});
}

bool AsyncEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

asio::awaitable<bool> AsyncEvent::wait() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  bool already_set = false;
  {
    std::lock_guard lock(mutex_);
    already_set = set_;
    if (!already_set) waiters_.push_back(waiter);
  }
  if (already_set) co_return true;
  auto [ec] = co_await waiter->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

}  // namespace qorn::middleware
