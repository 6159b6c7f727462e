#pragma once
// A stand-in for the application's multi-threaded asynchronous runtime in the
// content server's tests: two threads running one io_context, and a bounded
// wait for a coroutine's result.

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace qorn::testing {

class AppRuntime {
 public:
  AppRuntime() : guard_(boost::asio::make_work_guard(context_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~AppRuntime() {
    guard_.reset();
    context_.stop();
    for (auto& t : threads_) t.join();
  }
  AppRuntime(const AppRuntime&) = delete;
  AppRuntime& operator=(const AppRuntime&) = delete;

  boost::asio::io_context& context() { return context_; }

  // Starts the coroutine on the runtime; the future carries its result,
  // wrapped in std::optional (co_spawn needs a default value).
  template <class T>
  auto spawn(boost::asio::awaitable<T> task) {
    if constexpr (std::is_void_v<T>)
      return boost::asio::co_spawn(context_, std::move(task), boost::asio::use_future);
    else
      return boost::asio::co_spawn(context_, optional_result(std::move(task)), boost::asio::use_future);
  }

  // Runs the coroutine to its end, at most `limit`; throws when it takes longer.
  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if constexpr (std::is_void_v<T>) {
      auto future = spawn(std::move(task));
      if (future.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("coroutine did not finish in time");
      future.get();
    } else {
      auto future = boost::asio::co_spawn(context_, optional_result(std::move(task)), boost::asio::use_future);
      if (future.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("coroutine did not finish in time");
      return std::move(*future.get());
    }
  }

 private:
  template <class T>
  static boost::asio::awaitable<std::optional<T>> optional_result(boost::asio::awaitable<T> task) {
    co_return co_await std::move(task);
  }

  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace qorn::testing
