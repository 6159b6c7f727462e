#pragma once
// The storage commands answered in place: the repository folder, the
// storage configuration record, the storage-path check and the pending
// migration marker.

#include <filesystem>
#include <string>

#include "ipfs_config/app_folders.hpp"
#include "lib/command_reply.hpp"

namespace qorn::lib {

CommandReply get_ipfs_path(const ipfs_config::AppFolders& folders);
CommandReply get_ipfs_config(const ipfs_config::AppFolders& folders);
CommandReply check_pending_migration(const ipfs_config::AppFolders& folders);
CommandReply skip_auto_migration(const ipfs_config::AppFolders& folders);

// Checks and prepares a folder for storage; changes no setting.
CommandReply set_storage_path(const std::string& path);

// `roaming_app_data` is the per-user roaming application-data folder as the
// platform reports it.
CommandReply get_default_storage_path(const Result<std::filesystem::path>& roaming_app_data);

}  // namespace qorn::lib
