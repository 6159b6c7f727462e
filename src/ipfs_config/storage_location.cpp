/*
 * Decides where the storage configuration file and the default IPFS repository folder live. Both
 * config_file_path and default_config find the executable's folder through executable() and test a
 * folder with has_write_permission. When that test fails they fall back to the application-data
 * folder, and app_data_dir and executable add a prefix to the folder provider's errors. Each call
 * logs its choice and asks the provider again, so no state is kept between calls.
 */
#include "ipfs_config/storage_location.hpp"

#include <system_error>

#include "ipfs_config/path_parts.hpp"
#include "ipfs_config/write_test.hpp"
#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "platform/files.hpp"

namespace qorn::ipfs_config {
namespace {

auto logger() { return log::get(log::ipfs_config); }

// The provider's error gets a prefix; a successful path is passed through unchanged.
Result<fs::path> app_data_dir(const AppFolders& app) {
  auto dir = app.app_data_dir();
  if (!dir) return make_error("Failed to get app data dir: " + dir.error());
  return dir;
}

struct Executable {
  fs::path path;
  fs::path folder;
};

// The second failure carries no text from the provider, only the fixed message, because
// containing_folder reports absence rather than an error.
Result<Executable> executable(const AppFolders& app) {
  auto exe = app.executable_path();
  if (!exe) return make_error("Failed to get executable path: " + exe.error());
  auto folder = containing_folder(*exe);
  if (!folder) return make_error("Failed to get executable directory");
  return Executable{std::move(*exe), std::move(*folder)};
}

}  // namespace

// The folder is created first because write_test creates none, so a folder that is missing but
// creatable passes. A folder created here stays in place even if the write test then fails.
bool has_write_permission(const fs::path& folder) {
  if (!entry_present(folder)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      logger()->warn("Cannot create directory {}: {}", debug_path(folder), platform::error_text(ec));
      return false;
    }
  }
  if (auto tested = write_test(folder); !tested) {
    logger()->warn("No write permission for {}: {}", debug_path(folder), tested.error());
    return false;
  }
  return true;
}

Result<fs::path> config_file_path(const AppFolders& app) {
  auto exe = executable(app);
  if (!exe) return std::move(exe).take_error();
  // The install folder itself is tested here, not a subfolder, so only the write-test file is made
  // and removed there.
  if (has_write_permission(exe->folder)) {
    auto file = exe->folder / kConfigFileName;
    logger()->info("✅ Using install directory for config: {}", debug_path(file));
    return file;
  }
  logger()->warn("⚠️ No write permission in install directory, using AppData for config");
  // The fallback folder is neither tested nor created by this function.
  auto data = app_data_dir(app);
  if (!data) return std::move(data).take_error();
  auto file = *data / kConfigFileName;
  logger()->info("Fallback config path: {}", debug_path(file));
  return file;
}

Result<IpfsConfig> default_config(const AppFolders& app) {
  auto exe = executable(app);
  if (!exe) return std::move(exe).take_error();
  logger()->info("App executable at: {}", debug_path(exe->path));
  logger()->info("App install directory: {}", debug_path(exe->folder));
  fs::path chosen = exe->folder / "ipfs";
  logger()->info("Default IPFS path: {}", debug_path(chosen));
  // On success this call has created install/ipfs, and the folder is left in place for the
  // repository.
  if (has_write_permission(chosen)) {
    logger()->info("✅ Write permission OK, using: {}", debug_path(chosen));
  } else {
    logger()->warn("⚠️ No write permission in install directory, using AppData fallback");
    auto data = app_data_dir(app);
    if (!data) return std::move(data).take_error();
    chosen = *data / "ipfs";
    logger()->info("Fallback IPFS path: {}", debug_path(chosen));
  }
  // The second field is left empty, the path is stored as text through path_text, and the version
  // is the module constant kConfigVersion.
  return IpfsConfig{path_text(chosen), std::nullopt, std::string(kConfigVersion)};
}

}  // namespace qorn::ipfs_config
