/*
 * Calls the storage command functions directly. set_storage_path checks, creates and write-tests a
 * folder. get_default_storage_path joins a given roaming-folder result. get_ipfs_path,
 * get_ipfs_config, check_pending_migration and skip_auto_migration read files in the fixture's
 * install folder. Replies are compared by text, and capture.texts(log::lib) gives the ordered
 * messages logged on the lib target.
 */
#include "lib/storage_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipfs_config/storage_fixture.hpp"
#include "lib/support/json_output.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qorn::lib {
namespace {

namespace fs = std::filesystem;
using ipfs_config::testing::StorageTest;
using qorn::testing::write_bytes;

class SetStoragePathTest : public StorageTest {};

TEST_F(SetStoragePathTest, EmptyPathIsRefusedAndNothingIsCreated) {
  // Counting the entries of tmp before and after shows the refusal creates nothing.
  const auto before = std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator());
  auto reply = set_storage_path("");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Path cannot be empty");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), before);
  // The announcement is logged before the check, so it appears with an empty path.
  EXPECT_EQ(capture.texts(log::lib), std::vector<std::string>{"Setting storage path to: "});
}

// When with_reason is set, only the start is compared and some further text is required, because
// the system's reason is not fixed. An existing file is refused with a fixed text and no reason.
TEST_F(SetStoragePathTest, RefusalsCarryTheirTexts) {
  write_bytes(tmp / "a-file", "x");
  struct Case {
    fs::path path;
    std::string error;  // the whole text, or its start followed by the system's reason
    bool with_reason;
  };
  const std::vector<Case> cases = {
      {tmp / "a-file", "Path exists but is not a directory", false},
      // procfs refuses new files even to root, so the write test fails there.
      {"/proc/self", "No write permission for directory: ", true},
      {tmp / "a-file" / "below",
       "Failed to create storage directory: " + (tmp / "a-file" / "below").string() + " - Error: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto reply = set_storage_path(c.path.string());
    ASSERT_FALSE(reply.ok());
    if (c.with_reason) {
      EXPECT_EQ(reply.error().rfind(c.error, 0), 0u) << reply.error();
      EXPECT_GT(reply.error().size(), c.error.size()) << "the system's reason is missing";
    } else {
      EXPECT_EQ(reply.error(), c.error);
    }
  }
  // None of the refusals replaces or removes the blocking file.
  EXPECT_TRUE(fs::is_regular_file(tmp / "a-file"));
}

TEST_F(SetStoragePathTest, NewNestedPathIsCreatedAndLeavesNoTestFile) {
  const fs::path nested = tmp / "storage" / "a" / "b";
  auto reply = set_storage_path(nested.string());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json("Storage path set to: " + nested.string()));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_FALSE(fs::exists(nested / ".qorn_write_test"));
  // A new folder yields three messages in order: the announcement, the creation notice and the
  // success.
  EXPECT_EQ(capture.texts(log::lib),
            (std::vector<std::string>{"Setting storage path to: " + nested.string(),
                                      "Storage path does not exist, attempting to create: " + nested.string(),
                                      "Storage path set successfully: " + nested.string()}));
}

// An existing folder is used as is: no creation message, and its file keeps its bytes.
TEST_F(SetStoragePathTest, ExistingFolderKeepsItsContents) {
  const fs::path folder = tmp / "existing";
  write_bytes(folder / "keep.txt", "data");
  auto reply = set_storage_path(folder.string());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json("Storage path set to: " + folder.string()));
  EXPECT_EQ(qorn::testing::read_bytes(folder / "keep.txt"), "data");
  EXPECT_FALSE(fs::exists(folder / ".qorn_write_test"));
  EXPECT_FALSE(capture.contains("attempting to create"));
}

// The creation failure is also logged at error level on the lib target.
TEST_F(SetStoragePathTest, CreationFailureIsLoggedAsAnError) {
  write_bytes(tmp / "a-file", "x");
  auto reply = set_storage_path((tmp / "a-file" / "below").string());
  ASSERT_FALSE(reply.ok());
  bool logged = false;
  for (const auto& line : capture.lines()) {
    if (line.rfind("error qorn_lib: Failed to create storage directory: ", 0) == 0) logged = true;
  }
  EXPECT_TRUE(logged);
}

// Only the path is joined. The folder is never touched, so it does not exist afterwards.
TEST(DefaultStoragePathTest, IsRoamingFolderJoinedWithQornClientStorage) {
  auto reply = get_default_storage_path(fs::path("/home/u/.local/share"));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, Json("/home/u/.local/share/qorn-client/storage"));
  EXPECT_FALSE(fs::exists("/home/u/.local/share/qorn-client"));
}

// The underlying error's text is dropped and replaced by a fixed message.
TEST(DefaultStoragePathTest, UnknownFolderIsRefused) {
  auto reply = get_default_storage_path(make_error("home folder not found"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Failed to get data directory");
}

class StorageCommandsTest : public StorageTest {};

// Answering the path also creates the repository folder in the install folder. The first lib
// message announces the lookup.
TEST_F(StorageCommandsTest, IpfsPathIsTheRepositoryFolderInsideTheInstallFolder) {
  auto reply = get_ipfs_path(app);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json((install() / "ipfs").string()));
  EXPECT_TRUE(fs::is_directory(install() / "ipfs"));
  EXPECT_EQ(capture.texts(log::lib).front(), "Getting current IPFS path");
}

// The compact output gives ipfs_path, last_migration and version, with null for the absent
// migration.
TEST_F(StorageCommandsTest, IpfsConfigKeepsFieldOrderWithNullMigration) {
  auto reply = get_ipfs_config(app);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(dump_compact(*reply),
            R"({"ipfs_path":")" + (install() / "ipfs").string() + R"(","last_migration":null,"version":"1.0.0"})");
  EXPECT_EQ(capture.texts(log::lib).front(), "Getting IPFS config");
}

// Both readers fail with the same parse prefix, and neither rewrites the broken file.
TEST_F(StorageCommandsTest, BrokenConfigFailsBothReadersAndStaysAsItIs) {
  write_bytes(install() / "qorn_ipfs_config.json", "{not json");
  for (auto* command : {&get_ipfs_path, &get_ipfs_config}) {
    auto reply = (*command)(app);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind("Failed to parse config: ", 0), 0u) << reply.error();
  }
  EXPECT_EQ(qorn::testing::read_bytes(install() / "qorn_ipfs_config.json"), "{not json");
}

TEST_F(StorageCommandsTest, PendingMigrationIsNullWithoutMarker) {
  auto reply = check_pending_migration(app);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(capture.texts(log::lib).front(), "Checking for pending IPFS migration");
}

// The marker is returned as written, which works because its keys are already in the order the
// compact dump prints. Skipping deletes the marker file, so the next check answers null, and the
// skip is logged.
TEST_F(StorageCommandsTest, MarkerIsReportedUntilSkipped) {
  const std::string marker =
      R"({"needs_migration":true,"new_path":"/n","old_config":"/c/qorn_ipfs_config.json","old_path":"/o"})";
  write_bytes(install() / "pending_migration.json", marker);
  auto found = check_pending_migration(app);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(dump_compact(*found), marker);

  auto skipped = skip_auto_migration(app);
  ASSERT_TRUE(skipped.ok()) << skipped.error();
  EXPECT_TRUE(skipped->is_null());
  EXPECT_FALSE(fs::exists(install() / "pending_migration.json"));

  auto after = check_pending_migration(app);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(after->is_null());
  const auto texts = capture.texts(log::lib);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "User skipped auto migration"), texts.end());
}

// Truncated JSON in the marker gives an error starting with the migration-info parse prefix.
TEST_F(StorageCommandsTest, BrokenMarkerIsAParseError) {
  write_bytes(install() / "pending_migration.json", "[1,");
  auto reply = check_pending_migration(app);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().rfind("Failed to parse migration info: ", 0), 0u) << reply.error();
}

// Skipping with no marker still succeeds with null. The "Migration marker cleared" message appears
// only when a marker was present.
TEST_F(StorageCommandsTest, SkipWithoutMarkerSucceeds) {
  auto reply = skip_auto_migration(app);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_FALSE(capture.contains("Migration marker cleared"));
}

}  // namespace
}  // namespace qorn::lib
