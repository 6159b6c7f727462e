/*
 * Answers the storage commands directly from the repository folders and the filesystem. Each
 * command returns a CommandReply that is either a JSON value or an error. The folder,
 * configuration and marker commands log a line, call one ipfs_config helper and pass its error on
 * unchanged. set_storage_path checks a folder the user gives: it creates the folder if it is
 * missing and probes it with a write test, but changes no setting.
 */
#include "lib/storage_commands.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ipfs_config/config_store.hpp"
#include "ipfs_config/migration_marker.hpp"
#include "ipfs_config/write_test.hpp"
#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "platform/files.hpp"

namespace qorn::lib {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> logger() { return log::get(log::lib); }

}  // namespace

CommandReply get_ipfs_path(const ipfs_config::AppFolders& folders) {
  logger()->info("Getting current IPFS path");
  auto dir = ipfs_config::ensure_ipfs_dir(folders);
  if (!dir) return std::move(dir).take_error();
  return Json(path_text(*dir));
}

CommandReply get_ipfs_config(const ipfs_config::AppFolders& folders) {
  logger()->info("Getting IPFS config");
  auto config = ipfs_config::load_or_init_config(folders);
  if (!config) return std::move(config).take_error();
  // The record's field order happens to be its sorted order too, so the
  // sorted object type the reply travels in keeps it.
  return Json(ipfs_config::to_json(*config));
}

CommandReply check_pending_migration(const ipfs_config::AppFolders& folders) {
  logger()->info("Checking for pending IPFS migration");
  auto marker = ipfs_config::read_migration_marker(folders);
  if (!marker) return std::move(marker).take_error();
  // A successful read with an empty optional means no migration is pending, which is answered as
  // JSON null. Otherwise the marker inside both layers is the reply.
  if (!marker->has_value()) return Json(nullptr);
  return std::move(**marker);
}

CommandReply skip_auto_migration(const ipfs_config::AppFolders& folders) {
  logger()->info("User skipped auto migration");
  if (auto cleared = ipfs_config::clear_migration_marker(folders); !cleared) return std::move(cleared).take_error();
  return Json(nullptr);
}

CommandReply set_storage_path(const std::string& path) {
  auto log = logger();
  log->info("Setting storage path to: {}", path);
  if (path.empty()) return make_error("Path cannot be empty");

  const fs::path folder(path);
  std::error_code ec;
  // The error_code overload never throws. A failed query and a missing path are treated alike, so
  // both lead to an attempt to create the folder.
  fs::file_status status = fs::status(folder, ec);
  if (ec || !fs::exists(status)) {
    log->info("Storage path does not exist, attempting to create: {}", path);
    std::error_code create_ec;
    fs::create_directories(folder, create_ec);
    if (create_ec) {
      const std::string reason = platform::error_text(create_ec);
      log->error("Failed to create storage directory: {}", reason);
      return make_error(fmt::format("Failed to create storage directory: {} - Error: {}", path, reason));
    }
    // The status is read again after creating the folder, so the directory check below sees it. If
    // this query fails, the status is not a directory and that check rejects the path.
    status = fs::status(folder, ec);
  }
  // An existing plain file reaches this check without any attempt to create it, and it is rejected
  // here.
  if (!fs::is_directory(status)) return make_error("Path exists but is not a directory");

  // The write test's failure text goes both to the log and into the reply.
  if (auto writable = ipfs_config::write_test(folder); !writable) {
    log->error("No write permission for path {}: {}", path, writable.error());
    return make_error(fmt::format("No write permission for directory: {}", writable.error()));
  }
  log->info("Storage path set successfully: {}", path);
  return Json(fmt::format("Storage path set to: {}", path));
}

CommandReply get_default_storage_path(const Result<fs::path>& roaming_app_data) {
  if (!roaming_app_data) return make_error("Failed to get data directory");
  // For example, a roaming folder of /home/u/.config gives /home/u/.config/qorn-client/storage.
  // path_text keeps the reply valid UTF-8 even when the path bytes are not.
  return Json(path_text(*roaming_app_data / "qorn-client" / "storage"));
}

}  // namespace qorn::lib
