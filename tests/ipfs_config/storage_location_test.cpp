/*
 * Tests the storage-location functions against the fixture's temporary folders.
 * has_write_permission creates a folder and probes it, config_file_path places the config file in
 * the install folder or the app-data folder, and default_config picks the IPFS repository folder
 * the same way. Each test checks the returned path or error, which folders exist afterwards, and
 * the exact log records of the ipfs_config target. The wording of those records is therefore part
 * of what is checked, and changing a log text means changing these tests.
 */
#include "ipfs_config/storage_location.hpp"

#include <gtest/gtest.h>

#include "ipfs_config/write_test.hpp"
#include "storage_fixture.hpp"

namespace qorn::ipfs_config {
namespace {

using testing::config_logs;
using testing::StorageTest;
using qorn::testing::write_bytes;

using HasWritePermission = StorageTest;

// The second call on the now existing folder must also succeed, which shows the probe file is
// removed after each run. A successful check writes no ipfs_config record at all.
TEST_F(HasWritePermission, CreatesMissingFoldersAndLeavesNoTestFile) {
  const auto folder = tmp / "a" / "b" / "c";
  EXPECT_TRUE(has_write_permission(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder / kWriteTestFileName));
  EXPECT_TRUE(has_write_permission(folder));
  EXPECT_TRUE(config_logs(capture).empty());
}

// Failures are reported in two forms, each ending in the system's text: "Cannot create directory"
// when the folder cannot be made, and "No write permission for" when it exists but the probe
// fails. The empty path fails already at creation.
TEST_F(HasWritePermission, AnswersFalseWithAWarningForUnwritableFolders) {
  write_bytes(tmp / "file", "x");
  struct Case {
    fs::path folder;
    std::string warning;
  } cases[] = {
      {tmp / "file" / "sub", "warning qorn_lib::ipfs_config: Cannot create directory \"" + (tmp / "file" / "sub").string() +
                                 "\": Not a directory"},
      // Exists, but refuses new entries even for root.
      {"/proc/self", "warning qorn_lib::ipfs_config: No write permission for \"/proc/self\": No such file or directory"},
      // An existing file is not a folder to write into.
      {tmp / "file", "warning qorn_lib::ipfs_config: No write permission for \"" + (tmp / "file").string() +
                         "\": Not a directory"},
      {"", "warning qorn_lib::ipfs_config: Cannot create directory \"\": Invalid argument"},
  };
  // The capture is cleared on each round, so exactly one warning is compared per folder.
  for (const auto& c : cases) {
    capture.clear();
    EXPECT_FALSE(has_write_permission(c.folder)) << c.folder;
    EXPECT_EQ(config_logs(capture), std::vector<std::string>{c.warning});
  }
  // The regular file that blocks folder creation must still hold its byte, so a failed check does
  // not overwrite it.
  EXPECT_EQ(qorn::testing::read_bytes(tmp / "file"), "x");
}

using ConfigFilePath = StorageTest;

// In the default fixture the install folder is writable, so the config file sits beside the
// executable and the probe file is gone again.
TEST_F(ConfigFilePath, UsesAWritableInstallFolder) {
  auto path = config_file_path(app);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, install() / "qorn_ipfs_config.json");
  EXPECT_FALSE(fs::exists(install() / kWriteTestFileName));
  EXPECT_EQ(config_logs(capture), std::vector<std::string>{"info qorn_lib::ipfs_config: ✅ Using install directory for config: \"" +
                                                           (install() / "qorn_ipfs_config.json").string() + "\""});
}

// Both ways of making the install folder unusable are tried. The first of the three records is not
// checked here. The app-data folder is only named and never created, because the fallback path is
// returned without a write test.
TEST_F(ConfigFilePath, FallsBackToAppDataWithoutCreatingIt) {
  for (const bool procfs : {false, true}) {
    capture.clear();
    procfs ? install_in_procfs() : install_below_a_file();
    auto path = config_file_path(app);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, app.app_data / "qorn_ipfs_config.json");
    EXPECT_FALSE(fs::exists(app.app_data));
    const auto logs = config_logs(capture);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[1], "warning qorn_lib::ipfs_config: ⚠️ No write permission in install directory, using AppData for config");
    EXPECT_EQ(logs[2], "info qorn_lib::ipfs_config: Fallback config path: \"" + path->string() + "\"");
  }
}

// The executable error keeps the text of the underlying failure after a fixed prefix. Both a root
// path and a bare file name give the same fixed "executable directory" error.
TEST_F(ConfigFilePath, ReportsMissingFolders) {
  app.exe_error = "no such process image";
  EXPECT_EQ(config_file_path(app).error(), "Failed to get executable path: no such process image");
  app.exe_error.reset();
  app.exe = "/";
  EXPECT_EQ(config_file_path(app).error(), "Failed to get executable directory");
  app.exe = "qorn-xa";
  EXPECT_EQ(config_file_path(app).error(), "Failed to get executable directory");

  // The application-data folder is only asked for when it is needed.
  app.exe = tmp / "install" / "qorn-xa";
  // With the install folder writable, the app-data error does not matter, so that folder is never
  // asked for. Once the install folder is below a file, the fallback needs it and its error
  // surfaces with its own prefix.
  app.app_data_error = "unknown user";
  EXPECT_TRUE(config_file_path(app));
  install_below_a_file();
  EXPECT_EQ(config_file_path(app).error(), "Failed to get app data dir: unknown user");
}

using DefaultConfig = StorageTest;

// The config comes back with the repository inside the install folder, no last migration and
// version "1.0.0". The write test created the ipfs folder and removed its probe. Four info records
// follow in a fixed order.
TEST_F(DefaultConfig, UsesTheInstallFoldersIpfsFolder) {
  auto config = default_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(*config, (IpfsConfig{(install() / "ipfs").string(), std::nullopt, "1.0.0"}));
  EXPECT_TRUE(fs::is_directory(install() / "ipfs"));
  EXPECT_FALSE(fs::exists(install() / "ipfs" / kWriteTestFileName));
  const std::string ipfs = "\"" + (install() / "ipfs").string() + "\"";
  EXPECT_EQ(config_logs(capture), (std::vector<std::string>{
                                      "info qorn_lib::ipfs_config: App executable at: \"" + app.exe.string() + "\"",
                                      "info qorn_lib::ipfs_config: App install directory: \"" + install().string() + "\"",
                                      "info qorn_lib::ipfs_config: Default IPFS path: " + ipfs,
                                      "info qorn_lib::ipfs_config: ✅ Write permission OK, using: " + ipfs,
                                  }));
}

// Six records are expected. Only the last two are checked: the fallback warning and the chosen
// app-data repository path.
TEST_F(DefaultConfig, FallsBackToAppDataWhenTheIpfsFolderIsUnusable) {
  install_below_a_file();
  auto config = default_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->ipfs_path, (app.app_data / "ipfs").string());
  // Only the write test creates folders, and it ran on the install side.
  EXPECT_FALSE(fs::exists(app.app_data));
  const auto logs = config_logs(capture);
  ASSERT_EQ(logs.size(), 6u);
  EXPECT_EQ(logs[4], "warning qorn_lib::ipfs_config: ⚠️ No write permission in install directory, using AppData fallback");
  EXPECT_EQ(logs[5], "info qorn_lib::ipfs_config: Fallback IPFS path: \"" + (app.app_data / "ipfs").string() + "\"");

  // The install folder is still below a file, so the fallback needs the app-data folder, and its
  // error is returned.
  app.app_data_error = "unknown user";
  EXPECT_EQ(default_config(app).error(), "Failed to get app data dir: unknown user");
  // Both errors are now set and the executable one is reported, so the executable path is resolved
  // before the app-data folder.
  app.exe_error = "gone";
  EXPECT_EQ(default_config(app).error(), "Failed to get executable path: gone");
}

// config_file_path tests the install folder itself, which is writable. default_config tests
// install/ipfs, which is a file here. So the file stays in the install folder while the repository
// moves to app data.
TEST_F(DefaultConfig, FileAndRepositoryAreDecidedByTwoWriteTests) {
  // The install folder is writable, its `ipfs` entry is a file.
  write_bytes(install() / "ipfs", "not a folder");
  auto file = config_file_path(app);
  auto config = default_config(app);
  ASSERT_TRUE(file && config);
  EXPECT_EQ(*file, install() / "qorn_ipfs_config.json");
  EXPECT_EQ(config->ipfs_path, (app.app_data / "ipfs").string());
}

TEST_F(DefaultConfig, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The literal is split after \xFF because a hex escape would otherwise also consume the hex
  // letter 'a' of "all".
  app.exe = tmp / "inst\xFF" "all" / "qorn-xa";
  auto config = default_config(app);
  ASSERT_TRUE(config) << config.error();
  // The invalid byte 0xFF comes out as U+FFFD, encoded EF BF BD in UTF-8, both in the returned
  // path and in the install-folder log record.
  EXPECT_EQ(config->ipfs_path, (tmp / "inst\xEF\xBF\xBD" "all" / "ipfs").string());
  EXPECT_TRUE(capture.contains("App install directory: \"" + tmp.path().string() + "/inst\xEF\xBF\xBD" "all\""));
}

}  // namespace
}  // namespace qorn::ipfs_config
