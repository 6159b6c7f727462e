#pragma once
// The tasks that the main window's close and destruction start.

#include <boost/asio/awaitable.hpp>

#include "shell/shell.hpp"

namespace qorn::lib {

// Ends the process with exit code 0. Stopping the IPFS node comes first once
// the node control exists; this build runs no node.
boost::asio::awaitable<void> close_request_task(shell::AppHandle app);

// Prints "Shutting down IPFS daemon (Destroyed)...".
boost::asio::awaitable<void> destroyed_task(shell::AppHandle app);

}  // namespace qorn::lib
