#pragma once
// The folders of the application that the storage configuration needs. The
// running program uses SystemAppFolders; tests put every folder in a
// temporary folder of their own.

#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/support/result.hpp"
#include "platform/platform.hpp"

namespace qorn::ipfs_config {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppIdentifier = "com.qorn.ufz";

class AppFolders {
 public:
  virtual ~AppFolders();
  // Path of the running executable; the error is the system's text.
  virtual Result<fs::path> executable_path() const = 0;
  // The per-user application-data folder; the error is the shell's text.
  virtual Result<fs::path> app_data_dir() const = 0;
  // Drives C to G of the old-installation search, in search order.
  virtual std::vector<platform::DriveRoot> old_install_drives() const = 0;
};

class SystemAppFolders final : public AppFolders {
 public:
  Result<fs::path> executable_path() const override;
  Result<fs::path> app_data_dir() const override;
  std::vector<platform::DriveRoot> old_install_drives() const override;
};

}  // namespace qorn::ipfs_config
