/*
 * Holds the fixed table of command names, each marked as answered synchronously or run as a task.
 * The dispatcher uses find_command both to decide whether a call belongs to the program and to
 * choose which path it takes.
 */
#include "lib/command_table.hpp"

#include <array>

namespace qorn::lib {
namespace {

// The array size must equal the entry count: nine sync entries, then ten task entries. A new sync
// name also needs a branch in run_sync, and a new task name without one falls through to
// run_node_command.
constexpr std::array<CommandEntry, 19> kCommands = {{
    {"gateways", CommandRun::sync},
    {"get_platform", CommandRun::sync},
    {"get_platform_info", CommandRun::sync},
    {"get_ipfs_path", CommandRun::sync},
    {"get_ipfs_config", CommandRun::sync},
    {"set_storage_path", CommandRun::sync},
    {"get_default_storage_path", CommandRun::sync},
    {"check_pending_migration", CommandRun::sync},
    {"skip_auto_migration", CommandRun::sync},
    {"pin_ipfs", CommandRun::task},
    {"unpin_ipfs", CommandRun::task},
    {"check_size_ipfs", CommandRun::task},
    {"get_ipfs_size", CommandRun::task},
    {"validate_new_ipfs_path", CommandRun::task},
    {"migrate_ipfs_path", CommandRun::task},
    {"execute_auto_migration", CommandRun::task},
    {"get_migration_progress", CommandRun::task},
    {"restart_server", CommandRun::task},
    {"benchmark_gateways", CommandRun::task},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// A linear scan in which the first match wins, so a duplicated name would never reach its second
// entry.
std::optional<CommandRun> find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return entry.run;
  }
  return std::nullopt;
}

}  // namespace qorn::lib
