// The program's own commands, called by the real page through the bridge.

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"

namespace qorn::e2e {
namespace {

namespace fs = std::filesystem;

// Each test gets the fixture's running session and its home_ folder.
class CommandsTest : public AppSessionTest {};

TEST_F(CommandsTest, PlatformInfoKeysArriveSorted) {
  // Compared as exact text, so both the sorted key order and the version string must match.
  EXPECT_EQ(resolved("get_platform_info"),
            R"({"ipfs_supported":true,"is_desktop":true,"is_mobile":false,"platform":"linux","version":"3.0.16"})");
  EXPECT_EQ(resolved("get_platform"), R"("linux")");
}

TEST_F(CommandsTest, SetStoragePathChecksAndPreparesTheFolder) {
  // A regular file in place of a folder, to reach the "not a directory" refusal.
  const fs::path file = home_.home() / "not-a-folder";
  testing::write_bytes(file, "x");
  const fs::path nested = home_.home() / "storage" / "a" / "b";
  struct Case {
    std::string path;
    bool resolves;
    std::string text;
  };
  // The resolved text is JSON, so a string result keeps its quotes; rejections are plain text.
  const std::vector<Case> cases = {
      {"", false, "Path cannot be empty"},
      {file.string(), false, "Path exists but is not a directory"},
      {nested.string(), true, "\"Storage path set to: " + nested.string() + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    if (c.resolves) {
      EXPECT_EQ(resolved("set_storage_path", {{"path", c.path}}), c.text);
    } else {
      EXPECT_EQ(rejected("set_storage_path", {{"path", c.path}}), c.text);
    }
  }
  // The nested folders were created, the write probe was removed, and the refused file was left as
  // it was.
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_FALSE(fs::exists(nested / ".qorn_write_test"));
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(CommandsTest, UnknownCommandIsRejectedByName) {
  EXPECT_EQ(rejected("nope"), "Command nope not found");
}

TEST_F(CommandsTest, MissingKeyIsRejectedBeforeTheBodyRuns) {
  // hash is given but ipfsPath is not, and the refusal names the missing key.
  EXPECT_EQ(rejected("pin_ipfs", {{"hash", "QmQPeNsJPyVWPFDVHb77w8G42Fvo15z4bG2X8D2GhfbSXc"}}),
            "invalid args `ipfsPath` for command `pin_ipfs`: command pin_ipfs missing required key ipfsPath");
}

}  // namespace
}  // namespace qorn::e2e
