#pragma once
// Every operating-system call of the program goes through this layer. The
// rest of the code sees folders, sizes and names, never the calls behind them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/support/result.hpp"

namespace qorn::platform {

namespace fs = std::filesystem;

// "linux" on this build ("windows", "macos" elsewhere).
std::string_view platform_name();
// The operating system's type name ("Linux", "Mac OS", "Windows").
std::string os_type_name();

Result<fs::path> executable_path();
// Folder of the running executable; also the resource folder.
Result<fs::path> executable_dir();

// Per-user base folders (not joined with any identifier).
Result<fs::path> roaming_app_data_dir();  // $XDG_DATA_HOME, else ~/.local/share
Result<fs::path> cache_base_dir();        // $XDG_CACHE_HOME, else ~/.cache
Result<fs::path> home_dir();
Result<fs::path> document_dir();
Result<fs::path> download_dir();

// The application's own folders for an identifier such as "com.qorn.ufz".
struct AppDirs {
  fs::path app_data;
  fs::path app_local_data;
  fs::path app_config;
  fs::path app_cache;
  fs::path app_log;
  fs::path web_view_data;  // <local data>/EBWebView
};
Result<AppDirs> app_dirs(std::string_view identifier);

// Free and total bytes of the volume that holds `path` (its nearest existing
// ancestor is measured, so a path still to be created works too).
struct VolumeSpace {
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;
};
Result<VolumeSpace> volume_space(const fs::path& path);

// A drive of the old-installation search: the letter and where it is mounted.
struct DriveRoot {
  char letter;
  fs::path root;
};
// C to G at /mnt/c ... /mnt/g.
std::vector<DriveRoot> default_old_install_drives();

}  // namespace qorn::platform
