#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include "env_guard.hpp"
#include "support/temp_dir.hpp"

namespace qorn::platform {
namespace {

using qorn::testing::TempDir;
using qorn::testing::write_bytes;
using testing::EnvGuard;

TEST(Platform, NamesTheSystem) {
  EXPECT_EQ(platform_name(), "linux");
  EXPECT_EQ(os_type_name(), "Linux");
}

TEST(Platform, ExecutablePathIsThisTestProgram) {
  auto exe = executable_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "platform_test");
  EXPECT_TRUE(fs::is_regular_file(*exe));
  auto dir = executable_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, exe->parent_path());
}

TEST(Platform, AppDirsFollowXdgDataAndCacheHome) {
  EnvGuard env;
  env.set("XDG_DATA_HOME", "/srv/data");
  env.set("XDG_CACHE_HOME", "/srv/cache");
  auto dirs = app_dirs("com.qorn.ufz");
  ASSERT_TRUE(dirs) << dirs.error();
  EXPECT_EQ(dirs->app_data, "/srv/data/com.qorn.ufz");
  EXPECT_EQ(dirs->app_local_data, "/srv/data/com.qorn.ufz");
  EXPECT_EQ(dirs->app_config, "/srv/data/com.qorn.ufz");
  EXPECT_EQ(dirs->app_cache, "/srv/cache/com.qorn.ufz");
  EXPECT_EQ(dirs->app_log, "/srv/cache/com.qorn.ufz/logs");
  EXPECT_EQ(dirs->web_view_data, "/srv/data/com.qorn.ufz/EBWebView");
  EXPECT_EQ(roaming_app_data_dir().value(), "/srv/data");
}

TEST(Platform, AppDirsFallBackToHomeForUnsetOrRelativeXdgValues) {
  EnvGuard env;
  env.set("HOME", "/home/learner");
  env.unset("XDG_DATA_HOME");
  env.set("XDG_CACHE_HOME", "relative/cache");  // XDG requires absolute paths
  auto dirs = app_dirs("com.qorn.ufz");
  ASSERT_TRUE(dirs) << dirs.error();
  EXPECT_EQ(dirs->app_data, "/home/learner/.local/share/com.qorn.ufz");
  EXPECT_EQ(dirs->app_cache, "/home/learner/.cache/com.qorn.ufz");
  EXPECT_EQ(home_dir().value(), "/home/learner");
}

TEST(Platform, UserFoldersComeFromUserDirsOrDefaults) {
  TempDir tmp;
  EnvGuard env;
  env.set("HOME", tmp.path().string());
  env.set("XDG_CONFIG_HOME", (tmp / "config").string());
  EXPECT_EQ(document_dir().value(), tmp / "Documents");
  EXPECT_EQ(download_dir().value(), tmp / "Downloads");
  write_bytes(tmp / "config" / "user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Tài liệu\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME\"\n");
  EXPECT_EQ(document_dir().value(), tmp / "Tài liệu");
  // A folder configured as $HOME itself means "not configured".
  EXPECT_EQ(download_dir().value(), tmp / "Downloads");
}

TEST(Platform, OldInstallDrivesAreCToGUnderMnt) {
  const auto drives = default_old_install_drives();
  ASSERT_EQ(drives.size(), 5u);
  const char letters[] = {'C', 'D', 'E', 'F', 'G'};
  const char* roots[] = {"/mnt/c", "/mnt/d", "/mnt/e", "/mnt/f", "/mnt/g"};
  for (std::size_t i = 0; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].letter, letters[i]);
    EXPECT_EQ(drives[i].root, roots[i]);
  }
}

TEST(VolumeSpace, PseudoFileSystemsReportTheirOwnVolume) {
  // procfs has no blocks: proof that the holding volume is measured, not "/".
  for (const char* path : {"/proc", "/proc/self/fd", "/proc/self/not/yet/there"}) {
    auto space = volume_space(path);
    ASSERT_TRUE(space) << path << ": " << space.error();
    EXPECT_EQ(space->free_bytes, 0u) << path;
    EXPECT_EQ(space->total_bytes, 0u) << path;
  }
  auto root = volume_space("/");
  ASSERT_TRUE(root);
  EXPECT_GT(root->total_bytes, 0u);
  EXPECT_LE(root->free_bytes, root->total_bytes);
}

// Whether two paths report the same volume. Other programs write to it while
// the test runs (and delete temporary files again), so one differing reading
// proves nothing: the readings are repeated, bounded in tries, until one
// round agrees. Paths on different volumes never agree.
bool same_space_seen(const fs::path& a, const fs::path& b) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto first = volume_space(a);
    auto second = volume_space(b);
    auto again = volume_space(a);
    if (!first || !second || !again) return false;
    if (first->free_bytes == second->free_bytes && second->free_bytes == again->free_bytes &&
        first->total_bytes == second->total_bytes) {
      return true;
    }
  }
  return false;
}

TEST(VolumeSpace, APathStillToBeCreatedCountsAsItsNearestExistingAncestor) {
  TempDir tmp;
  EXPECT_TRUE(same_space_seen(tmp / "not" / "yet" / "created", tmp.path()));
  // Below a regular file nothing can be created, yet the volume is known.
  write_bytes(tmp / "file", "x");
  EXPECT_TRUE(same_space_seen(tmp / "file" / "below", tmp.path()));
  // A relative path whose first part is missing is measured at the current folder.
  EXPECT_TRUE(same_space_seen("no-such-folder-here/deeper", "."));
  EXPECT_TRUE(same_space_seen("", "."));
  // ...and a path on another volume is told apart.
  EXPECT_FALSE(same_space_seen("/proc/self/not-there", tmp.path()));
}

}  // namespace
}  // namespace qorn::platform
