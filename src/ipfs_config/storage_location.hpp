#pragma once
// Where the storage configuration lives and what a new one holds. The
// install folder is preferred when it passes the write test; otherwise the
// per-user application-data folder. Nothing is cached: every call decides
// again, so a changed install location is noticed at once.

#include <filesystem>

#include "ipfs_config/app_folders.hpp"
#include "ipfs_config/config_record.hpp"
#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

// Creates the folder (with missing parents) when it does not exist, then runs
// the write test. Never fails: every problem is a warning and false.
bool has_write_permission(const fs::path& folder);

// Path of qorn_ipfs_config.json. The application-data folder is not created.
Result<fs::path> config_file_path(const AppFolders& app);

// A new record whose ipfs_path is the install folder's `ipfs` when that
// passes the write test (which creates it), else the application-data
// folder's `ipfs`.
Result<IpfsConfig> default_config(const AppFolders& app);

}  // namespace qorn::ipfs_config
