#pragma once
// A private home for one end-to-end test: HOME and the XDG folders point into
// a fresh temporary folder, so that runs never see each other's files.

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace qorn::e2e {

// The program under test, built with automation on.
std::filesystem::path app_binary();

// "Skipped: ..." when the test cannot run here (no X display), else empty.
std::string missing_display();

class AppHome {
 public:
  AppHome();
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& data_home() const { return data_home_; }
  // The application-data folder: $XDG_DATA_HOME/com.qorn.ufz.
  std::filesystem::path app_data() const { return data_home_ / "com.qorn.ufz"; }
  std::map<std::string, std::string> env() const;

 private:
  testing::TempDir dir_;
  std::filesystem::path home_;
  std::filesystem::path data_home_;
};

}  // namespace qorn::e2e
