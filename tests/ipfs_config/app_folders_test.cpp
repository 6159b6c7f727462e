/*
 * Checks that SystemAppFolders answers from the running platform: the application-data folder
 * follows XDG_DATA_HOME, the executable path matches the platform's own answer, and five
 * old-install drives run from letter C to a root at /mnt/g.
 */
#include "ipfs_config/app_folders.hpp"

#include <gtest/gtest.h>

#include "ipfs_config/ipfs_config.hpp"  // the whole module compiles from one include
#include "platform/env_guard.hpp"

namespace qorn::ipfs_config {
namespace {

TEST(SystemAppFolders, AnswersWithThePlatformsFolders) {
  platform::testing::EnvGuard env;
  env.set("XDG_DATA_HOME", "/srv/share");

  const SystemAppFolders app;
  EXPECT_EQ(app.app_data_dir().value(), "/srv/share/com.qorn.ufz");
  EXPECT_EQ(app.executable_path().value(), platform::executable_path().value());
  const auto drives = app.old_install_drives();
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives.front().letter, 'C');
  EXPECT_EQ(drives.back().root, "/mnt/g");
}

}  // namespace
}  // namespace qorn::ipfs_config
