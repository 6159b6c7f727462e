#pragma once
// Where the program meets the local content server: its managed state, the
// start-up tasks it needs, and the commands whose bodies it provides.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "lib/command_reply.hpp"
#include "middleware/server.hpp"
#include "shell/shell.hpp"

namespace qorn::lib {

// Registers the one shared server state as the shell's managed state.
void manage_server_state(shell::Builder& builder, std::shared_ptr<middleware::SharedServerState> state);
// The managed state, as the shell hands it to `restart_server`.
std::shared_ptr<middleware::SharedServerState> managed_server_state(const shell::AppHandle& app);

// startup_server_task with the state, then periodic_benchmark_task; both
// detached.
void spawn_server_tasks(const shell::AppHandle& app, std::shared_ptr<middleware::SharedServerState> state);

// `gateways`: reads the `gateways` text and hands it to the list update.
CommandReply gateways_command(const Json& args);
boost::asio::awaitable<CommandReply> restart_server_command(std::shared_ptr<middleware::SharedServerState> state);
boost::asio::awaitable<CommandReply> benchmark_gateways_command();

}  // namespace qorn::lib
