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

// One of pin_ipfs, unpin_ipfs, check_size_ipfs, get_ipfs_size,
// validate_new_ipfs_path, migrate_ipfs_path, execute_auto_migration and
// get_migration_progress: reads its arguments (a wrong or missing one gives
// the shell's "invalid args ..." text), then refuses with "`{name}` is not
// available in this build".
boost::asio::awaitable<CommandReply> run_node_command(std::string name, Json args);

}  // namespace qorn::lib
