/*
 * Loads, saves and repairs the configuration file whose path comes from config_file_path.
 * load_or_init_config takes one of three ways: a missing file runs the old-installation discovery,
 * a readable file whose folder is usable is returned as it is, and a file whose folder is neither
 * present nor writable is replaced by a fresh default. ensure_ipfs_dir builds on it and creates
 * the repository folder. Every write goes through save_config.
 */
#include "ipfs_config/config_store.hpp"

#include <system_error>

#include "ipfs_config/old_install_discovery.hpp"
#include "ipfs_config/path_parts.hpp"
#include "ipfs_config/storage_location.hpp"
#include "ipfs_config/text_file.hpp"
#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "platform/files.hpp"

namespace qorn::ipfs_config {
namespace {

auto logger() { return log::get(log::ipfs_config); }

// The two prefixes tell a read failure from a parse failure. An unparsable file is not rewritten
// here, so it fails the same way on every call.
Result<IpfsConfig> read_config_file(const fs::path& file) {
  auto text = read_text_file(file);
  if (!text) return make_error("Failed to read config file: " + text.error());
  auto config = parse_config(*text);
  if (!config) return make_error("Failed to parse config: " + config.error());
  return config;
}

// The recorded folder is usable when something is there, or when it can be
// created again at the same place (a deleted repository folder).
bool recorded_folder_usable(const fs::path& folder) {
  return entry_present(folder) || has_write_permission(folder);
}

// The old folder is only logged. The saved default overwrites the file, so the old path is no
// longer recorded anywhere, and a failed save is returned unchanged.
Result<IpfsConfig> regenerate(const AppFolders& app, const fs::path& old_folder) {
  logger()->warn("⚠️ Config IPFS path is INVALID or inaccessible: {}", debug_path(old_folder));
  logger()->warn("⚠️ This may happen after reinstalling app to different location");
  logger()->info("🔄 Regenerating config with current install location...");
  auto config = save_default_config(app);
  if (!config) return config;
  logger()->info("✅ Config regenerated with new path: {}", debug_text(config->ipfs_path));
  return config;
}

}  // namespace

Status save_config(const AppFolders& app, const IpfsConfig& config) {
  auto file = config_file_path(app);
  if (!file) return std::move(file).take_error();
  // A file path without a folder skips creation; create_directories on a folder that already
  // exists succeeds without an error.
  if (auto folder = containing_folder(*file)) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return make_error("Failed to create config directory: " + platform::error_text(ec));
  }
  std::string text;
  try {
    // nlohmann's dump throws on a string that is not valid UTF-8; that becomes an error here
    // instead of an exception.
    text = serialize_config(config);
  } catch (const std::exception& e) {
    return make_error(std::string("Failed to serialize config: ") + e.what());
  }
  // Atomic so that a crash in the middle leaves the previous file whole.
  if (auto written = platform::atomic_replace_file(*file, text); !written) {
    return make_error("Failed to write config file: " + written.error());
  }
  logger()->info("Saved IPFS config to: {}", debug_path(*file));
  return {};
}

Result<IpfsConfig> save_default_config(const AppFolders& app) {
  auto config = default_config(app);
  if (!config) return config;
  if (auto saved = save_config(app, *config); !saved) return std::move(saved).take_error();
  return config;
}

Result<IpfsConfig> load_or_init_config(const AppFolders& app) {
  auto file = config_file_path(app);
  if (!file) return std::move(file).take_error();
  // Absence is judged by entry_present, so a file that cannot be looked up counts as present and
  // its read error is reported, instead of discovery writing a new file over it.
  if (!entry_present(*file)) return discover_old_install(app, *file);
  auto config = read_config_file(*file);
  if (!config) return config;
  logger()->info("Loaded IPFS config from file: {}", debug_form(*config));
  const fs::path folder(config->ipfs_path);
  if (!recorded_folder_usable(folder)) return regenerate(app, folder);
  logger()->info("✅ Config IPFS path is valid: {}", debug_path(folder));
  return config;
}

Result<fs::path> ensure_ipfs_dir(const AppFolders& app) {
  auto config = load_or_init_config(app);
  if (!config) return std::move(config).take_error();
  fs::path folder(config->ipfs_path);
  // The folder can still be missing here, since a recorded folder that is absent but writable is
  // accepted by load_or_init_config; this is where it is created.
  if (!entry_present(folder)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error("Failed to create IPFS directory: " + platform::error_text(ec));
    logger()->info("Created IPFS directory: {}", debug_path(folder));
  }
  return folder;
}

}  // namespace qorn::ipfs_config
