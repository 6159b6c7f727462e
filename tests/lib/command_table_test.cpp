/*
 * Checks that command_table holds nine sync and ten task command names, split by each entry's run
 * field. It also checks that find_command gives back an entry's run kind only for an exact,
 * case-sensitive name.
 */
#include "lib/command_table.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace qorn::lib {
namespace {

TEST(CommandTableTest, HoldsNineSyncAndTenTaskCommands) {
  std::set<std::string> sync;
  std::set<std::string> task;
  // Each name goes into the set of its run kind, so the comparison below ignores table order.
  for (const auto& entry : command_table()) {
    (entry.run == CommandRun::sync ? sync : task).insert(std::string(entry.name));
  }
  EXPECT_EQ(sync, (std::set<std::string>{"gateways", "get_platform", "get_platform_info", "get_ipfs_path",
                                         "get_ipfs_config", "set_storage_path", "get_default_storage_path",
                                         "check_pending_migration", "skip_auto_migration"}));
  EXPECT_EQ(task, (std::set<std::string>{"pin_ipfs", "unpin_ipfs", "check_size_ipfs", "get_ipfs_size",
                                         "validate_new_ipfs_path", "migrate_ipfs_path", "execute_auto_migration",
                                         "get_migration_progress", "restart_server", "benchmark_gateways"}));
}

// Every table name maps back to its own run kind. Near misses get no value: the empty name,
// changed case, leading or trailing spaces, a cut-off prefix and a plugin-style name.
TEST(CommandTableTest, LookupIsExactAndCaseSensitive) {
  for (const auto& entry : command_table()) {
    EXPECT_EQ(find_command(entry.name), entry.run) << entry.name;
  }
  for (const char* name : {"", "nope", "Get_platform", "get_platform ", " get_platform", "get_platfor",
                           "plugin:fs|exists", "GATEWAYS"}) {
    EXPECT_FALSE(find_command(name).has_value()) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace qorn::lib
