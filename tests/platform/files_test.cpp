/*
 * Checks the platform file helpers in a temporary folder. atomic_replace_file must leave either
 * the old content or the whole new content, and no stray temporary file. read_file, write_file and
 * error_text must report failures as the system's error messages.
 */
#include "platform/files.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qorn::platform {
namespace {

namespace fs = std::filesystem;
using qorn::testing::read_bytes;
using qorn::testing::TempDir;
using qorn::testing::write_bytes;

// Returns the sorted names of everything in the folder, so a leftover temporary file shows up in
// the comparison.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicReplaceFile, CreatesOrReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const auto target = tmp / "state.json";
  ASSERT_TRUE(atomic_replace_file(target, "first"));
  EXPECT_EQ(read_bytes(target), "first");
  // A 10000-byte file replaced by two bytes must read back as exactly those two, with no old tail.
  write_bytes(target, std::string(10000, 'z'));
  ASSERT_TRUE(atomic_replace_file(target, "{}"));
  EXPECT_EQ(read_bytes(target), "{}");
  ASSERT_TRUE(atomic_replace_file(target, ""));
  EXPECT_EQ(read_bytes(target), "");
  EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicReplaceFile, FailuresKeepTheOldStateAndLeaveNoTemporaryFile) {
  TempDir tmp;
  // A missing parent folder fails with the system's message for that error.
  auto missing = atomic_replace_file(tmp / "no-folder" / "state.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A non-empty folder in the way cannot be replaced by a file.
  write_bytes(tmp / "state.json" / "keep", "kept");
  auto blocked = atomic_replace_file(tmp / "state.json", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Is a directory");
  // The folder and its file are untouched by the failed replace.
  EXPECT_EQ(read_bytes(tmp / "state.json" / "keep"), "kept");
  EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"state.json"});
}

TEST(Files, WriteAndReadRoundTripWithSystemErrors) {
  TempDir tmp;
  // Bytes including a NUL and 0xFF must round-trip unchanged, and a shorter write afterwards must
  // cut the file to its length.
  const std::string bytes("a\0b\xFF", 4);
  ASSERT_TRUE(write_file(tmp / "f", bytes));
  EXPECT_EQ(read_file(tmp / "f").value(), bytes);
  ASSERT_TRUE(write_file(tmp / "f", "short"));
  EXPECT_EQ(read_file(tmp / "f").value(), "short");
  EXPECT_EQ(read_file(tmp / "missing").error(), "No such file or directory");
  // Reading a folder as a file fails with the system's is-a-directory message.
  EXPECT_EQ(read_file(tmp.path()).error(), "Is a directory");
  EXPECT_EQ(write_file(tmp / "missing" / "f", "x").error(), "No such file or directory");
  EXPECT_EQ(error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied");
}

}  // namespace
}  // namespace qorn::platform
