/*
 * Looks for a configuration left by an earlier installation and, when a usable one is found,
 * writes a migration marker before saving a fresh default configuration. Candidate paths are built
 * from the drive roots, narrowed to those that exist, and tried in search order; the first whose
 * file parses and whose recorded folder holds data wins. The old files and folders are only read.
 * With no match, the default is saved without a marker.
 */
#include "ipfs_config/old_install_discovery.hpp"

#include <optional>
#include <system_error>

#include "ipfs_config/config_store.hpp"
#include "ipfs_config/migration_marker.hpp"
#include "ipfs_config/path_parts.hpp"
#include "ipfs_config/storage_location.hpp"
#include "ipfs_config/text_file.hpp"
#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"

namespace qorn::ipfs_config {
namespace {

auto logger() { return log::get(log::ipfs_config); }

struct OldInstall {
  fs::path config_file;
  IpfsConfig config;
};

// Unreadable or unparsable candidates and those without data are passed over
// without a record: they are leftovers, not errors of this installation.
std::optional<IpfsConfig> usable_old_config(const fs::path& candidate) {
  // A read failure, a parse failure or a folder without data all give nullopt without a log line,
  // and the caller moves on to the next candidate.
  auto text = read_text_file(candidate);
  if (!text) return std::nullopt;
  auto config = parse_config(*text);
  if (!config || !holds_ipfs_data(fs::path(config->ipfs_path))) return std::nullopt;
  return std::move(*config);
}

std::optional<OldInstall> find_old_install(const AppFolders& app) {
  std::vector<fs::path> found;
  for (auto& candidate : old_install_candidates(app.old_install_drives())) {
    std::error_code ec;
    // fs::exists with an error code returns false when the lookup fails, so an unreadable location
    // is skipped like a missing one.
    if (!fs::exists(candidate, ec)) continue;
    logger()->info("🔍 Found old config at: {}", debug_path(candidate));
    found.push_back(std::move(candidate));
  }
  // Two passes: every existing candidate is logged first, then they are tried in order, so
  // candidates after the winner are logged too.
  for (auto& candidate : found) {
    if (auto config = usable_old_config(candidate)) return OldInstall{std::move(candidate), std::move(*config)};
  }
  return std::nullopt;
}

}  // namespace

// Drives C and D give six paths, C's three first, in the order the discovery tries them.
std::vector<fs::path> old_install_candidates(const std::vector<platform::DriveRoot>& drives) {
  std::vector<fs::path> candidates;
  for (const auto& drive : drives) {
    candidates.push_back(drive.root / "QORNApp" / kConfigFileName);
    candidates.push_back(drive.root / "Program Files" / "QORN" / kConfigFileName);
    candidates.push_back(drive.root / "Program Files (x86)" / "QORN" / kConfigFileName);
  }
  return candidates;
}

bool holds_ipfs_data(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  // Any kind of entry counts, a dangling link included.
  for (const char* name : {"blocks", "datastore"}) {
    // symlink_status does not follow links. A lookup error gives a status of not found, which
    // counts as no data.
    if (fs::exists(fs::symlink_status(folder / name, ec))) return true;
  }
  return false;
}

Result<IpfsConfig> discover_old_install(const AppFolders& app, const fs::path& config_file) {
  logger()->info("Config file not found at current location");
  auto old = find_old_install(app);
  if (!old) {
    logger()->info("No old config found, creating default config");
    return save_default_config(app);
  }
  const fs::path old_path(old->config.ipfs_path);
  const auto new_folder = containing_folder(config_file);
  logger()->info("✅ Found old IPFS data at: {}", debug_path(old_path));
  logger()->warn("⚠️ Detected old IPFS installation!");
  logger()->info("📍 Old config: {}", debug_path(old->config_file));
  logger()->info("📁 Old IPFS data: {}", debug_path(old_path));
  logger()->info("🆕 New install location: {}", new_folder ? "Some(" + debug_path(*new_folder) + ")" : "None");

  // The new record comes from default_config; its ipfs_path is the marker's new_path.
  auto config = default_config(app);
  if (!config) return config;
  logger()->info("📝 Marking for migration: {} -> {}", debug_path(old_path), debug_text(config->ipfs_path));

  // A marker that cannot be written only means no migration is offered; the
  // fresh configuration is what this start needs.
  if (auto marker_file = marker_path(config_file)) {
    // Every value is text or a boolean, so the marker reads back as plain JSON without any path
    // type.
    const nlohmann::json marker = {
        {"needs_migration", true},
        {"new_path", config->ipfs_path},
        {"old_config", path_text(old->config_file)},
        {"old_path", old->config.ipfs_path},
    };
    // A failed marker write is not logged and does not stop the start.
    if (write_migration_marker(*marker_file, marker)) {
      logger()->info("✅ Created migration marker at: {}", debug_path(*marker_file));
    }
  }
  // The marker is written before the save, so a marker can exist even when this save fails and its
  // error is returned.
  if (auto saved = save_config(app, *config); !saved) return std::move(saved).take_error();
  return config;
}

}  // namespace qorn::ipfs_config
