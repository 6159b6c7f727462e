#pragma once
// The IPFS node and repository-migration commands. Their bodies come with the
// node control; until then each reads its arguments exactly as the page
// passes them (a wrong or missing one is refused with the shell's text) and
// then refuses the call, so the page never takes a missing feature for a
// success.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "lib/command_reply.hpp"

namespace qorn::lib {

// True for pin_ipfs, unpin_ipfs, check_size_ipfs, get_ipfs_size,
// validate_new_ipfs_path, migrate_ipfs_path, execute_auto_migration and
// get_migration_progress.
bool is_node_command(std::string_view name);

// The arguments of one of those commands, read and converted; the error is
// the shell's "invalid args ..." text.
Status read_node_command_args(std::string_view name, const Json& args);

// "`{name}` is not available in this build"
std::string unavailable_text(std::string_view name);

boost::asio::awaitable<CommandReply> run_node_command(std::string name, Json args);

}  // namespace qorn::lib
