/*
 * Connects the shell to the content server. The shared server state is registered with the builder
 * and read back for each command. The server and benchmark tasks are spawned at setup, and the
 * gateway, restart and benchmark commands turn middleware results into JSON replies.
 */
#include "lib/middleware_commands.hpp"

#include "middleware/gateways.hpp"
#include "shell/command_arg.hpp"

namespace qorn::lib {

void manage_server_state(shell::Builder& builder, std::shared_ptr<middleware::SharedServerState> state) {
  builder.manage(std::move(state));
}

std::shared_ptr<middleware::SharedServerState> managed_server_state(const shell::AppHandle& app) {
  return app.state<middleware::SharedServerState>();
}

void spawn_server_tasks(const shell::AppHandle& app, std::shared_ptr<middleware::SharedServerState> state) {
  app.spawn(middleware::startup_server_task(std::move(state)));
  app.spawn(middleware::periodic_benchmark_task());
}

CommandReply gateways_command(const Json& args) {
  // The command name given for error text is "gateways", the same as the argument key; a missing
  // or non-text argument rejects the call.
  auto text = shell::json_arg<std::string>(args, "gateways", "gateways");
  if (!text) return std::move(text).take_error();
  return Json(middleware::update_gateways(*text));
}

boost::asio::awaitable<CommandReply> restart_server_command(std::shared_ptr<middleware::SharedServerState> state) {
  // A null state means none was registered with the builder, and the call is rejected with a fixed
  // message instead of reaching the server.
  if (!state) {
    co_return make_error("state not managed for field `middlewareServer` on command `restart_server`");
  }
  // A middleware error is handed on unchanged; a success value is converted to JSON.
  auto result = co_await middleware::restart_server(std::move(state));
  if (!result) co_return std::move(result).take_error();
  co_return Json(std::move(result).value());
}

boost::asio::awaitable<CommandReply> benchmark_gateways_command() {
  auto report = co_await middleware::benchmark_gateways();
  if (!report) co_return std::move(report).take_error();
  co_return Json(std::move(report).value());
}

}  // namespace qorn::lib
