#include "ipfs_config/storage_checks.hpp"

#include <string>

#include <gtest/gtest.h>

#include "lib/support/log.hpp"
#include "platform/platform.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qorn::ipfs_config {
namespace {

namespace fs = std::filesystem;
using qorn::testing::LogCapture;
using qorn::testing::TempDir;
using qorn::testing::write_bytes;

TEST(ValidateIpfsPath, AcceptsAndRefusesInOrder) {
  TempDir tmp;
  LogCapture capture;
  write_bytes(tmp / "file", "x");
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", "Path cannot be empty"},
      {(tmp / "missing" / "ipfs").string(), "Parent directory does not exist"},
      {"ipfs-here", "Parent directory does not exist"},  // its parent is the empty path
      {(tmp / "file").string(), "Path exists but is not a directory"},
      {(tmp / "new-repo").string(), ""},
      {(tmp / "new-repo2").string() + "/", ""},
      {tmp.path().string(), ""},
      // Exists but takes no new files, for root as well.
      {"/proc/self", "No write permission: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto valid = validate_ipfs_path(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(valid) << c.path << ": " << valid.error();
    } else {
      ASSERT_FALSE(valid) << c.path;
      EXPECT_EQ(valid.error(), c.error) << c.path;
    }
  }
  // Nothing was created and nothing was left behind.
  EXPECT_FALSE(fs::exists(tmp / "new-repo"));
  EXPECT_FALSE(fs::exists(tmp / "new-repo2"));
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  EXPECT_FALSE(fs::exists(tmp / ".qorn_write_test"));
  EXPECT_TRUE(capture.lines().empty());
}

// The free space named in the last "Available space" record.
std::uint64_t logged_free_bytes(const LogCapture& capture) {
  const auto texts = capture.texts(log::ipfs_config);
  const std::string& last = texts.back();
  const std::string prefix = "Available space: ";
  EXPECT_EQ(last.rfind(prefix, 0), 0u) << last;
  return std::stoull(last.substr(prefix.size()));
}

TEST(CheckDiskSpace, EqualFreeSpaceIsEnoughOneByteMoreIsNot) {
  log::set_filter("info");
  TempDir tmp;
  LogCapture capture;
  // Other programs write to this volume while the test runs, so each
  // comparison is checked against the free space the call itself measured;
  // a bounded number of tries finds a moment where nothing changed between
  // our reading and the call's.
  bool equal_seen = false, one_more_seen = false;
  for (int attempt = 0; attempt < 50 && !(equal_seen && one_more_seen); ++attempt) {
    const auto before = platform::volume_space(tmp.path());
    ASSERT_TRUE(before);
    const std::uint64_t required = before->free_bytes + (equal_seen ? 1 : 0);
    auto enough = check_disk_space(tmp / "not" / "yet" / "created", required);
    ASSERT_TRUE(enough) << enough.error();
    const std::uint64_t measured = logged_free_bytes(capture);
    EXPECT_EQ(capture.texts(log::ipfs_config).back(),
              "Available space: " + std::to_string(measured) + " bytes, Required: " + std::to_string(required) + " bytes");
    EXPECT_EQ(*enough, measured >= required);
    if (measured != before->free_bytes) continue;
    if (!equal_seen) {
      EXPECT_TRUE(*enough);
      equal_seen = true;
    } else {
      EXPECT_FALSE(*enough);
      one_more_seen = true;
    }
  }
  EXPECT_TRUE(equal_seen && one_more_seen);
}

TEST(CheckDiskSpace, MeasuresTheVolumeThatHoldsThePath) {
  log::set_filter("info");
  LogCapture capture;
  // procfs has no free blocks at all, while "/" has: a check of a folder on
  // it must not report the space of "/".
  auto root = check_disk_space("/", 1);
  ASSERT_TRUE(root && *root);
  ASSERT_GT(logged_free_bytes(capture), 0u);
  for (const char* path : {"/proc", "/proc/self", "/proc/self/not-there/deeper"}) {
    auto zero = check_disk_space(path, 0);
    ASSERT_TRUE(zero) << path;
    EXPECT_TRUE(*zero) << path;
    EXPECT_EQ(capture.texts(log::ipfs_config).back(), "Available space: 0 bytes, Required: 0 bytes") << path;
    auto one = check_disk_space(path, 1);
    ASSERT_TRUE(one) << path;
    EXPECT_FALSE(*one) << path;
  }
}

TEST(DirectorySize, SumsFileSizesOfTheWholeTree) {
  TempDir tmp;
  fs::create_directories(tmp / "empty");
  EXPECT_EQ(directory_size(tmp / "empty").value(), 0u);

  write_bytes(tmp / "tree" / "ten.bin", "0123456789");
  write_bytes(tmp / "tree" / "sub" / "five.bin", "01234");
  EXPECT_EQ(directory_size(tmp / "tree").value(), 15u);

  write_bytes(tmp / "single", std::string(1234, 'x'));
  EXPECT_EQ(directory_size(tmp / "single").value(), 1234u);
}

TEST(DirectorySize, FollowsFolderLinksAndCountsOtherLinksByTheirOwnSize) {
  TempDir tmp;
  write_bytes(tmp / "outside" / "data", "0123456789");
  write_bytes(tmp / "tree" / "a", "abc");
  fs::create_directory_symlink(tmp / "outside", tmp / "tree" / "folder-link");
  const fs::path file_target = tmp / "outside" / "data";
  fs::create_symlink(file_target, tmp / "tree" / "file-link");
  const fs::path dangling_target = "nowhere";
  fs::create_symlink(dangling_target, tmp / "tree" / "dangling");
  EXPECT_EQ(directory_size(tmp / "tree").value(),
            3u + 10u + file_target.native().size() + dangling_target.native().size());
}

TEST(DirectorySize, FailuresEndTheWalkWithTheSystemsText) {
  TempDir tmp;
  auto missing = directory_size(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to calculate directory size: No such file or directory");

  // A link back to its own folder: the walk stops when the path resolves
  // through too many links, instead of running forever.
  write_bytes(tmp / "loop" / "f", "x");
  fs::create_directory_symlink(tmp / "loop", tmp / "loop" / "again");
  auto looped = directory_size(tmp / "loop");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().rfind("Failed to calculate directory size: ", 0), 0u);
}

}  // namespace
}  // namespace qorn::ipfs_config
