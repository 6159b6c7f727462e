/*
 * Tests write_test on its own. It succeeds in a writable folder and leaves it empty. It fails with
 * only the system's error text and does not create a missing folder. It replaces and then removes
 * a leftover ".qorn_write_test" file.
 */
#include "ipfs_config/write_test.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qorn::ipfs_config {
namespace {

namespace fs = std::filesystem;

TEST(WriteTest, LeavesNothingBehindInAWritableFolder) {
  qorn::testing::TempDir tmp;
  EXPECT_TRUE(write_test(tmp.path()));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The error is the bare system text with no prefix. Unlike has_write_permission, write_test does
// not create the missing folder, which is checked after the loop.
TEST(WriteTest, FailsWithTheSystemsTextAndCreatesNoFolder) {
  qorn::testing::TempDir tmp;
  qorn::testing::write_bytes(tmp / "file", "x");
  struct Case {
    fs::path folder;
    std::string error;
  } cases[] = {
      {tmp / "missing", "No such file or directory"},
      {tmp / "file", "Not a directory"},
      {"/proc/self", "No such file or directory"},  // refuses root as well
  };
  for (const auto& c : cases) {
    auto tested = write_test(c.folder);
    ASSERT_FALSE(tested) << c.folder;
    EXPECT_EQ(tested.error(), c.error) << c.folder;
  }
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// A probe file left from an earlier run does not make the test fail: it is overwritten and then
// removed.
TEST(WriteTest, ReplacesAStaleTestFileAndRemovesIt) {
  qorn::testing::TempDir tmp;
  qorn::testing::write_bytes(tmp / ".qorn_write_test", "left over from a crash");
  EXPECT_TRUE(write_test(tmp.path()));
  EXPECT_FALSE(fs::exists(tmp / ".qorn_write_test"));
}

}  // namespace
}  // namespace qorn::ipfs_config
