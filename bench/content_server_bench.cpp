// The local content server as the program runs it, for bench/run.sh: the
// server on 127.0.0.1:<port> (0: any free port), the proxy list handed over
// as the page's `gateways` command does, logging as configured by QORN_LOG.
// Prints "PORT <n>" once the server runs; a SIGINT or SIGTERM stops it
// gracefully.
//
//   content_server_bench <port> '<JSON array of gateway URLs>'

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include "lib/support/log.hpp"
#include "middleware/gateways.hpp"
#include "middleware/server.hpp"

namespace asio = boost::asio;
using namespace qorn::middleware;

namespace {

asio::awaitable<unsigned short> start_and_report(std::shared_ptr<SharedServerState> state) {
  co_await startup_server_task(state);
  auto lock = co_await state->lock();
  co_return lock->running() ? lock->bound_port() : static_cast<unsigned short>(0);
}

asio::awaitable<void> stop_server(std::shared_ptr<SharedServerState> state, asio::io_context& runtime) {
  {
    auto lock = co_await state->lock();
    co_await lock->stop();
  }
  runtime.stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <gateways JSON>\n", argv[0]);
    return 2;
  }
  qorn::log::install_from_env();
  const auto port = static_cast<unsigned short>(std::strtoul(argv[1], nullptr, 10));
  update_gateways(argv[2]);

  // The application's multi-threaded runtime runs the start-up and control work.
  asio::io_context runtime;
  auto guard = asio::make_work_guard(runtime);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { runtime.run(); });

  auto state = make_shared_server_state(ServerOptions{port, nullptr});
  const unsigned short bound = asio::co_spawn(runtime, start_and_report(state), asio::use_future).get();
  if (bound == 0) {
    guard.reset();
    runtime.stop();
    for (auto& t : threads) t.join();
    return 1;
  }
  std::printf("PORT %u\n", static_cast<unsigned>(bound));
  std::fflush(stdout);

  asio::signal_set signals(runtime, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    asio::co_spawn(runtime, stop_server(state, runtime), asio::detached);
  });
  for (auto& t : threads) t.join();
  return 0;
}
