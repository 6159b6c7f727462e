#include "lib/shutdown_tasks.hpp"

#include "lib/support/log.hpp"

namespace qorn::lib {

boost::asio::awaitable<void> close_request_task(shell::AppHandle app) {
  // The exit is made on the main thread: the window-event handler that
  // started this task is still printing its shutdown line there, and an exit
  // from this thread could overtake it.
  app.post_main([app] { app.exit(0); });
  co_return;
}

boost::asio::awaitable<void> destroyed_task(shell::AppHandle /*app*/) {
  console_out("Shutting down IPFS daemon (Destroyed)...");
  co_return;
}

}  // namespace qorn::lib
