/*
 * Binds the abstract folder queries to the platform layer: each override forwards to a platform
 * call, and the data folder is picked from the app-directory set for kAppIdentifier.
 */
#include "ipfs_config/app_folders.hpp"

namespace qorn::ipfs_config {

AppFolders::~AppFolders() = default;

Result<fs::path> SystemAppFolders::executable_path() const { return platform::executable_path(); }

Result<fs::path> SystemAppFolders::app_data_dir() const {
  auto dirs = platform::app_dirs(kAppIdentifier);
  if (!dirs) return std::move(dirs).take_error();
  return std::move(dirs->app_data);
}

std::vector<platform::DriveRoot> SystemAppFolders::old_install_drives() const {
  return platform::default_old_install_drives();
}

}  // namespace qorn::ipfs_config
