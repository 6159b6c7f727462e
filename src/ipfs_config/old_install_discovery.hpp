#pragma once
// Earlier installations kept their configuration and repository in fixed
// install folders on drives C to G. When no configuration of our own exists
// yet, the discovery looks for one whose repository holds data and leaves a
// pending-migration marker naming it, so the data can be moved later. The
// old files are never touched here.

#include <filesystem>
#include <vector>

#include "ipfs_config/app_folders.hpp"
#include "ipfs_config/config_record.hpp"
#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

// Three install folders per drive, drives in the given order:
// <root>/QORNApp, <root>/Program Files/QORN, <root>/Program Files (x86)/QORN,
// each with qorn_ipfs_config.json.
std::vector<fs::path> old_install_candidates(const std::vector<platform::DriveRoot>& drives);

// A folder that exists and has an entry named `blocks` or `datastore`.
bool holds_ipfs_data(const fs::path& folder);

// Runs when `config_file` does not exist: returns the fresh default
// configuration, already saved, after leaving a marker if old data was found.
Result<IpfsConfig> discover_old_install(const AppFolders& app, const fs::path& config_file);

}  // namespace qorn::ipfs_config
