#include "middleware/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "middleware/app_runtime.hpp"

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;

awaitable<void> pause(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

struct Shared {
  AsyncMutex mutex;
  std::atomic<int> holders{0};
  std::atomic<int> most_holders{0};
  std::mutex order_mutex;
  std::vector<int> order;
};

// Holds the lock across a wait, noting how many hold it at once.
awaitable<void> hold(Shared& shared, int id, std::chrono::milliseconds d) {
  auto guard = co_await shared.mutex.lock();
  const int now = ++shared.holders;
  int seen = shared.most_holders.load();
  while (now > seen && !shared.most_holders.compare_exchange_weak(seen, now)) {
  }
  {
    std::lock_guard lock(shared.order_mutex);
    shared.order.push_back(id);
  }
  co_await pause(d);
  --shared.holders;
}

awaitable<void> all(Shared& shared, int n) {
  std::vector<std::future<void>> tasks;
  auto ex = co_await boost::asio::this_coro::executor;
  for (int i = 0; i < n; ++i)
    tasks.push_back(boost::asio::co_spawn(ex, hold(shared, i, 5ms), boost::asio::use_future));
  for (auto& t : tasks)
    while (t.wait_for(0s) != std::future_status::ready) co_await pause(1ms);
}

TEST(AsyncMutex, OneHolderAtATimeAcrossThreads) {
  testing::AppRuntime runtime;
  Shared shared;
  runtime.run(all(shared, 20));
  EXPECT_EQ(shared.most_holders.load(), 1);
  EXPECT_EQ(shared.order.size(), 20u);
}

awaitable<bool> lock_then_report(AsyncMutex& mutex) {
  auto guard = co_await mutex.lock();
  co_return static_cast<bool>(guard);
}

awaitable<void> first_come_first_served(AsyncMutex& mutex, std::vector<int>& order) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto guard = co_await mutex.lock();
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(boost::asio::co_spawn(
        ex,
        [&mutex, &order, i]() -> awaitable<void> {
          auto g = co_await mutex.lock();
          order.push_back(i);
        },
        boost::asio::use_future));
    co_await pause(5ms);  // let it queue up before the next one
  }
  guard = AsyncMutex::Guard();
  for (auto& w : waiters)
    while (w.wait_for(0s) != std::future_status::ready) co_await pause(1ms);
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
  boost::asio::io_context context;  // one thread: the order is exact
  AsyncMutex mutex;
  std::vector<int> order;
  auto done = boost::asio::co_spawn(context, first_come_first_served(mutex, order), boost::asio::use_future);
  context.run_for(5s);
  ASSERT_EQ(done.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

awaitable<void> cancelled_waiter_passes_on(AsyncMutex& mutex, bool& cancelled_got_lock, bool& later_got_lock) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto guard = co_await mutex.lock();
  boost::asio::cancellation_signal signal;
  auto cancelled = boost::asio::co_spawn(ex, lock_then_report(mutex),
                                         boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
  co_await pause(5ms);
  signal.emit(boost::asio::cancellation_type::terminal);
  co_await pause(5ms);
  if (cancelled.wait_for(0s) != std::future_status::ready) co_return;  // fails the test
  cancelled_got_lock = cancelled.get();
  guard = AsyncMutex::Guard();
  later_got_lock = co_await lock_then_report(mutex);
}

TEST(AsyncMutex, ACancelledWaitGetsNoLockAndBlocksNobody) {
  boost::asio::io_context context;
  AsyncMutex mutex;
  bool cancelled_got_lock = true, later_got_lock = false;
  auto done = boost::asio::co_spawn(context, cancelled_waiter_passes_on(mutex, cancelled_got_lock, later_got_lock),
                                    boost::asio::use_future);
  context.run_for(5s);
  ASSERT_EQ(done.wait_for(0s), std::future_status::ready);
  done.get();
  EXPECT_FALSE(cancelled_got_lock);
  EXPECT_TRUE(later_got_lock);
}

}  // namespace
}  // namespace qorn::middleware
