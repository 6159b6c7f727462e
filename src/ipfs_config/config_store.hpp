#pragma once
// Reading, writing and repairing qorn_ipfs_config.json, and making the
// repository folder exist. No lock guards the file: the last writer wins,
// and every write replaces the file atomically so no reader sees half of one.

#include <filesystem>

#include "ipfs_config/app_folders.hpp"
#include "ipfs_config/config_record.hpp"
#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

// Writes the record to the configuration file, creating its folder.
Status save_config(const AppFolders& app, const IpfsConfig& config);

// A new default record (default_config), saved; the first failure of the two.
Result<IpfsConfig> save_default_config(const AppFolders& app);

// The current record. A missing file runs the old-installation discovery; a
// file that cannot be read or parsed is left as it is and fails every call;
// a record whose folder can neither be found nor created is regenerated.
Result<IpfsConfig> load_or_init_config(const AppFolders& app);

// The repository folder of the current record, existing on return.
Result<fs::path> ensure_ipfs_dir(const AppFolders& app);

}  // namespace qorn::ipfs_config
