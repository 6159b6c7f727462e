/*
 * Routes a page command to its implementation. handle_invoke checks the name against the command
 * table, builds a CommandEnv from the running application and asks dispatch_command for a
 * decision. Sync commands run at once in run_sync and are answered in place. Task commands become
 * a RunTask whose coroutine is spawned on the application and answered by run_and_answer when it
 * ends. Standard exceptions thrown while deciding or inside a task body become rejection text
 * through failure_text.
 */
#include "lib/dispatcher.hpp"

#include <exception>

#include <fmt/format.h>

#include "lib/command_table.hpp"
#include "lib/middleware_commands.hpp"
#include "lib/node_commands.hpp"
#include "lib/platform_commands.hpp"
#include "lib/storage_commands.hpp"
#include "lib/support/log.hpp"
#include "platform/platform.hpp"
#include "shell/command_arg.hpp"

namespace qorn::lib {
namespace {

// This is reached only for names the table marks sync, and the final error covers a sync entry
// that has no branch here. set_storage_path is the only sync command that reads an argument; a
// missing or non-text path rejects with the shell's error.
CommandReply run_sync(std::string_view name, const Json& args, const CommandEnv& env) {
  if (name == "gateways") return gateways_command(args);
  if (name == "get_platform") return get_platform();
  if (name == "get_platform_info") return get_platform_info(env.app_version);
  if (name == "get_ipfs_path") return get_ipfs_path(*env.folders);
  if (name == "get_ipfs_config") return get_ipfs_config(*env.folders);
  if (name == "set_storage_path") {
    auto path = shell::json_arg<std::string>(args, name, "path");
    if (!path) return std::move(path).take_error();
    return set_storage_path(*path);
  }
  // The roaming folder lookup is a function held in the environment, so it runs only when this
  // command is called.
  if (name == "get_default_storage_path") return get_default_storage_path(env.roaming_app_data_dir());
  if (name == "check_pending_migration") return check_pending_migration(*env.folders);
  if (name == "skip_auto_migration") return skip_auto_migration(*env.folders);
  return make_error(fmt::format("Command {} not found", name));
}

// The name is copied into a std::string because the lambda runs after the caller's string_view may
// be gone. Every task name other than the two checked here goes to run_node_command.
RunTask make_task(std::string_view name, const Json& args, const CommandEnv& env) {
  if (name == "restart_server") {
    return {[state = env.server_state] { return restart_server_command(state); }};
  }
  if (name == "benchmark_gateways") return {[] { return benchmark_gateways_command(); }};
  return {[n = std::string(name), args] { return run_node_command(n, args); }};
}

void answer(const shell::Responder& responder, const CommandReply& reply) {
  if (reply) {
    responder.resolve(*reply);
  } else {
    responder.reject(reply.error());
  }
}

// The one place where an exception thrown by a command body becomes an
// error text for the page instead of crossing into the shell.
std::string failure_text(std::string_view name, const std::exception& e) {
  log::get(log::lib)->error("command {} failed: {}", name, e.what());
  return fmt::format("command {} failed: {}", name, e.what());
}

boost::asio::awaitable<void> run_and_answer(std::string name, RunTask task, shell::Responder responder) {
  // CommandReply needs a value before the try, so it starts as an empty error that the task's
  // result or the caught exception replaces.
  CommandReply reply = make_error("");
  try {
    reply = co_await task.task();
  } catch (const std::exception& e) {
    reply = make_error(failure_text(name, e));
  }
  answer(responder, reply);
}

}  // namespace

// Returns NotHandled for names outside the table; exceptions from run_sync or make_task reach the
// caller.
Dispatch dispatch_command(std::string_view name, const Json& args, const CommandEnv& env) {
  const auto run = find_command(name);
  if (!run) return NotHandled{};
  if (*run == CommandRun::sync) return AnswerNow{run_sync(name, args, env)};
  return make_task(name, args, env);
}

// Each call creates a new SystemAppFolders and reads the managed server state, which
// restart_server_command checks for null.
CommandEnv app_command_env(const shell::AppHandle& app) {
  return CommandEnv{
      std::make_shared<ipfs_config::SystemAppFolders>(),
      managed_server_state(app),
      std::string(app.context().config.version),
      [] { return platform::roaming_app_data_dir(); },
  };
}

// Returns false only for names outside the table, leaving them to the shell. Because the name was
// already found here, dispatch_command's NotHandled result matches neither branch below.
bool handle_invoke(shell::Invoke& call) {
  if (!find_command(call.command)) return false;
  Dispatch decision = NotHandled{};
  try {
    decision = dispatch_command(call.command, call.args, app_command_env(call.app));
  } catch (const std::exception& e) {
    call.responder.reject(failure_text(call.command, e));
    return true;
  }
  if (auto* now = std::get_if<AnswerNow>(&decision)) {
    answer(call.responder, now->reply);
  } else if (auto* task = std::get_if<RunTask>(&decision)) {
    // The name is copied and the responder is passed by value because the coroutine runs after
    // this handler returns.
    call.app.spawn(run_and_answer(call.command, std::move(*task), call.responder));
  }
  return true;
}

}  // namespace qorn::lib
