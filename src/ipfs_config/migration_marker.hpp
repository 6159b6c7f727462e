#pragma once
// The pending-migration marker `pending_migration.json` beside the
// configuration file: written by the old-installation discovery, read by the
// page's check and the automatic migration, removed by skip or after a move.

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipfs_config/app_folders.hpp"
#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

inline constexpr std::string_view kMarkerFileName = "pending_migration.json";

// The marker beside a configuration file, or nothing when the file path has
// no folder.
std::optional<fs::path> marker_path(const fs::path& config_file);

// Replaces the marker atomically with `marker` (sorted keys, two-space
// indentation, no final line feed). The folder is created when missing.
// The error is the system's text.
Status write_migration_marker(const fs::path& marker_file, const nlohmann::json& marker);

// The marker's content as it stands (not validated), or nothing when there
// is no marker.
Result<std::optional<nlohmann::json>> read_migration_marker(const AppFolders& app);

// Deletes the marker; a missing marker is success.
Status clear_migration_marker(const AppFolders& app);

}  // namespace qorn::ipfs_config
