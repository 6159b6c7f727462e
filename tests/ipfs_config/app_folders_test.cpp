#include "ipfs_config/app_folders.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ipfs_config/ipfs_config.hpp"  // the whole module compiles from one include

namespace qorn::ipfs_config {
namespace {

TEST(SystemAppFolders, AnswersWithThePlatformsFolders) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", "/srv/share", 1);

  const SystemAppFolders app;
  EXPECT_EQ(app.app_data_dir().value(), "/srv/share/com.qorn.ufz");
  EXPECT_EQ(app.executable_path().value(), platform::executable_path().value());
  const auto drives = app.old_install_drives();
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives.front().letter, 'C');
  EXPECT_EQ(drives.back().root, "/mnt/g");

  saved ? ::setenv("XDG_DATA_HOME", saved->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace qorn::ipfs_config
