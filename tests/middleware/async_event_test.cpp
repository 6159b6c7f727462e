#include "middleware/async_event.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "middleware/app_runtime.hpp"

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;

TEST(AsyncEvent, WakesWaitersSetFromAnotherThread) {
  testing::AppRuntime runtime;
  AsyncEvent event;
  auto first = runtime.spawn(event.wait());
  auto second = runtime.spawn(event.wait());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  std::thread setter([&] { event.set(); });
  setter.join();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(*first.get());
  EXPECT_TRUE(*second.get());
}

TEST(AsyncEvent, AWaitAfterTheEventCompletesAtOnce) {
  testing::AppRuntime runtime;
  AsyncEvent event;
  event.set();
  event.set();
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(runtime.run(event.wait(), 5s));
}

}  // namespace
}  // namespace qorn::middleware
