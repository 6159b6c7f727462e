#pragma once
// Runs the storage configuration on temporary folders: an install folder
// with a pretend executable, an application-data folder and five drive roots
// for the old-installation search, all below one temporary folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipfs_config/app_folders.hpp"
#include "lib/support/log.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qorn::ipfs_config::testing {

namespace fs = std::filesystem;

class TestAppFolders final : public AppFolders {
 public:
  fs::path exe;
  std::optional<std::string> exe_error;
  fs::path app_data;
  std::optional<std::string> app_data_error;
  std::vector<platform::DriveRoot> drives;

  Result<fs::path> executable_path() const override {
    if (exe_error) return make_error(*exe_error);
    return exe;
  }
  Result<fs::path> app_data_dir() const override {
    if (app_data_error) return make_error(*app_data_error);
    return app_data;
  }
  std::vector<platform::DriveRoot> old_install_drives() const override { return drives; }
};

class StorageTest : public ::testing::Test {
 protected:
  StorageTest() {
    log::set_filter("info");
    app.exe = tmp / "install" / "qorn-xa";
    app.app_data = tmp / "appdata" / "com.qorn.ufz";
    for (char letter = 'C'; letter <= 'G'; ++letter) {
      app.drives.push_back({letter, tmp / "drives" / std::string(1, letter)});
    }
  }

  fs::path install() const { return app.exe.parent_path(); }
  fs::path drive(char letter) const { return tmp / "drives" / std::string(1, letter); }

  // Root may write anywhere, so permission bits cannot make a folder
  // unwritable in CI. Instead the install folder is placed below a regular
  // file: it can never be created, whoever runs the test.
  void install_below_a_file() {
    qorn::testing::write_bytes(tmp / "not-a-folder", "x");
    app.exe = tmp / "not-a-folder" / "bin" / "qorn-xa";
  }

  // An install folder that exists but refuses new files for root too: the
  // process folder of procfs.
  void install_in_procfs() { app.exe = "/proc/self/qorn-xa"; }

  qorn::testing::TempDir tmp;
  TestAppFolders app;
  qorn::testing::LogCapture capture;
};

// Records of the module's target only.
inline std::vector<std::string> config_logs(const qorn::testing::LogCapture& capture) {
  std::vector<std::string> out;
  for (auto& line : capture.lines()) {
    if (line.find(" qorn_lib::ipfs_config: ") != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace qorn::ipfs_config::testing
