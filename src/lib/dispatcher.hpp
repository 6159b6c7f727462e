#pragma once
// The command dispatcher: the shell hands it every call of a program command
// from the page. The decision is a plain function of the name, the page's
// arguments and what the commands need from the application, so it can be
// tested without a window.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "ipfs_config/app_folders.hpp"
#include "lib/command_reply.hpp"
#include "middleware/server.hpp"
#include "shell/shell.hpp"

namespace qorn::lib {

// What the commands use of the running application.
struct CommandEnv {
  std::shared_ptr<const ipfs_config::AppFolders> folders;
  std::shared_ptr<middleware::SharedServerState> server_state;
  std::string app_version;
  std::function<Result<std::filesystem::path>()> roaming_app_data_dir;
};

// A name outside the table: the shell answers "Command {} not found".
struct NotHandled {};
// A sync command, already run: its reply.
struct AnswerNow {
  CommandReply reply;
};
// A task command: started on the runtime, it reads its arguments and runs.
struct RunTask {
  std::function<boost::asio::awaitable<CommandReply>()> task;
};
using Dispatch = std::variant<NotHandled, AnswerNow, RunTask>;

Dispatch dispatch_command(std::string_view name, const Json& args, const CommandEnv& env);

// The environment of the running program.
CommandEnv app_command_env(const shell::AppHandle& app);

// The shell's invoke handler: runs the decision and answers the page.
bool handle_invoke(shell::Invoke& call);

}  // namespace qorn::lib
