/*
 * Checks the arguments of the node and migration task commands, then refuses every one of them as
 * unavailable. Argument errors come first, so a page that sends bad arguments sees the shell's
 * argument error rather than the unavailable text.
 */
#include "lib/node_commands.hpp"

#include <initializer_list>

#include <fmt/format.h>

#include "shell/command_arg.hpp"

namespace qorn::lib {
namespace {

// Stops at the first key that is missing or not text and returns the shell's error for it; values
// that pass are discarded.
Status text_args(std::string_view name, const Json& args, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto value = shell::json_arg<std::string>(args, name, key); !value) return std::move(value).take_error();
  }
  return {};
}

Status read_node_command_args(std::string_view name, const Json& args) {
  // Names with no branch here, such as get_ipfs_size, execute_auto_migration and
  // get_migration_progress, read no arguments and always pass.
  if (name == "pin_ipfs" || name == "unpin_ipfs" || name == "check_size_ipfs") {
    return text_args(name, args, {"hash", "ipfsPath"});
  }
  if (name == "validate_new_ipfs_path") return text_args(name, args, {"path"});
  if (name == "migrate_ipfs_path") {
    if (auto s = text_args(name, args, {"newPath"}); !s) return s;
    // Absent or null means true once the move exists.
    if (auto del = shell::optional_json_arg<bool>(args, name, "deleteOld"); !del) return std::move(del).take_error();
  }
  return {};
}

std::string unavailable_text(std::string_view name) { return fmt::format("`{}` is not available in this build", name); }

}  // namespace

boost::asio::awaitable<CommandReply> run_node_command(std::string name, Json args) {
  if (auto read = read_node_command_args(name, args); !read) co_return std::move(read).take_error();
  co_return make_error(unavailable_text(name));
}

}  // namespace qorn::lib
