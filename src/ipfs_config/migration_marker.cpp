#include "ipfs_config/migration_marker.hpp"

#include <system_error>

#include "ipfs_config/json_debug_form.hpp"
#include "ipfs_config/path_parts.hpp"
#include "ipfs_config/storage_location.hpp"
#include "ipfs_config/text_file.hpp"
#include "lib/support/debug_form.hpp"
#include "lib/support/json_output.hpp"
#include "lib/support/log.hpp"
#include "platform/files.hpp"

namespace qorn::ipfs_config {
namespace {

auto logger() { return log::get(log::ipfs_config); }

// The marker of the configuration location in use, if one exists there.
Result<std::optional<fs::path>> existing_marker(const AppFolders& app) {
  auto config_file = config_file_path(app);
  if (!config_file) return std::move(config_file).take_error();
  auto marker = marker_path(*config_file);
  if (!marker || !entry_present(*marker)) return std::optional<fs::path>{};
  return marker;
}

}  // namespace

std::optional<fs::path> marker_path(const fs::path& config_file) {
  auto folder = containing_folder(config_file);
  if (!folder) return std::nullopt;
  return *folder / kMarkerFileName;
}

Status write_migration_marker(const fs::path& marker_file, const nlohmann::json& marker) {
  // The configuration's folder may be the application-data folder that the
  // configuration save has not created yet; without it the offer of a
  // migration would be lost silently.
  if (auto folder = containing_folder(marker_file)) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return make_error(platform::error_text(ec));
  }
  return platform::atomic_replace_file(marker_file, dump_pretty(marker));
}

Result<std::optional<nlohmann::json>> read_migration_marker(const AppFolders& app) {
  auto marker = existing_marker(app);
  if (!marker) return std::move(marker).take_error();
  if (!*marker) return std::optional<nlohmann::json>{};
  auto text = read_text_file(**marker);
  if (!text) return make_error("Failed to read migration marker: " + text.error());
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(std::string("Failed to parse migration info: ") + e.what());
  }
  logger()->info("📋 Pending migration detected: {}", debug_json(value));
  return std::optional<nlohmann::json>(std::move(value));
}

Status clear_migration_marker(const AppFolders& app) {
  auto marker = existing_marker(app);
  if (!marker) return std::move(marker).take_error();
  if (!*marker) return {};
  std::error_code ec;
  // Only a file is the marker: std::filesystem::remove would also delete an
  // empty folder of that name, which is not ours to delete.
  if (fs::is_directory(fs::symlink_status(**marker, ec))) ec = std::make_error_code(std::errc::is_a_directory);
  if (!ec) fs::remove(**marker, ec);
  if (ec) return make_error("Failed to remove migration marker: " + platform::error_text(ec));
  logger()->info("✅ Migration marker cleared");
  return {};
}

}  // namespace qorn::ipfs_config
