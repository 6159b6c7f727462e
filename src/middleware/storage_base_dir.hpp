#pragma once
// The storage base directory: the application-data folder recorded once by
// the setup hook and read by the offline file handler for every request.

#include <filesystem>
#include <mutex>

namespace qorn::middleware {

struct StorageBaseDir {
  std::mutex mutex;
  std::filesystem::path path;  // empty until the setup hook sets it
};

// APP_DATA_DIR_PATH: created on first use.
StorageBaseDir& app_data_dir_path();

}  // namespace qorn::middleware
