/*
 * Tests the pending-migration marker, pending_migration.json, kept in the same folder as the
 * configuration. write_migration_marker replaces the file whole with sorted, indented JSON.
 * read_migration_marker gives nullopt when the file is absent and otherwise any JSON value,
 * without checking its shape. clear_migration_marker deletes a plain file but refuses a folder.
 * Reading and clearing resolve the folder on each call and move to application data when the
 * install folder is unwritable. debug_json renders values in the typed form used by the log lines.
 */
#include "ipfs_config/migration_marker.hpp"

#include <gtest/gtest.h>

#include "ipfs_config/json_debug_form.hpp"
#include "storage_fixture.hpp"

namespace qorn::ipfs_config {
namespace {

using qorn::testing::read_bytes;
using qorn::testing::write_bytes;
using testing::config_logs;

class MigrationMarker : public testing::StorageTest {
 protected:
  fs::path marker() const { return install() / "pending_migration.json"; }
  // Drops the location line that every resolve logs, keeping only what the marker functions
  // themselves say.
  std::vector<std::string> marker_logs() const {
    std::vector<std::string> out;
    for (auto& l : config_logs(capture))
      if (l.find("Using install directory") == std::string::npos) out.push_back(l);
    return out;
  }
};

// nlohmann::json objects keep keys sorted, so the insertion order here does not reach the file.
// The 1000-byte old content shows that no tail is left, and the file count shows that no temporary
// file remains.
TEST_F(MigrationMarker, IsWrittenWithSortedKeysAndReplacedWhole) {
  write_bytes(marker(), std::string(1000, 'x'));
  nlohmann::json value;
  value["old_path"] = R"(C:\QORNApp\ipfs)";
  value["old_config"] = "/mnt/c/QORNApp/qorn_ipfs_config.json";
  value["new_path"] = "/opt/qorn/ipfs";
  value["needs_migration"] = true;
  ASSERT_TRUE(write_migration_marker(marker(), value));
  EXPECT_EQ(read_bytes(marker()),
            "{\n  \"needs_migration\": true,\n  \"new_path\": \"/opt/qorn/ipfs\",\n  \"old_config\": "
            "\"/mnt/c/QORNApp/qorn_ipfs_config.json\",\n  \"old_path\": \"C:\\\\QORNApp\\\\ipfs\"\n}");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(install())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(MigrationMarker, ReadReturnsWhateverTheFileHolds) {
  // A missing marker is a success holding nullopt and logs nothing.
  EXPECT_EQ(read_migration_marker(app).value(), std::nullopt);
  EXPECT_TRUE(marker_logs().empty());

  write_bytes(marker(), R"({"needs_migration": true, "new_path": "/n", "old_config": "/c", "old_path": "/o"})");
  auto read = read_migration_marker(app);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((**read)["old_path"], "/o");
  // The detection line shows the value through debug_json, with typed members and sorted keys.
  EXPECT_EQ(marker_logs(), std::vector<std::string>{"info qorn_lib::ipfs_config: 📋 Pending migration detected: Object "
                                                    "{\"needs_migration\": Bool(true), \"new_path\": String(\"/n\"), "
                                                    "\"old_config\": String(\"/c\"), \"old_path\": String(\"/o\")}"});

  // Not validated: callers decide what they need.
  write_bytes(marker(), R"([1, "two", null])");
  read = read_migration_marker(app);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, nlohmann::json::parse(R"([1, "two", null])"));
}

// Unparseable, empty or non-UTF-8 markers are errors, and the file is kept as written. Only the
// start of each message is fixed.
TEST_F(MigrationMarker, BadMarkersAreReportedAndKept) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"needs_migration\": tru", "Failed to parse migration info: [json.exception.parse_error.101]"},
      {"", "Failed to parse migration info: "},
      {"\"\xFF\"", "Failed to read migration marker: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_bytes(marker(), c.text);
    auto read = read_migration_marker(app);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
    EXPECT_EQ(read_bytes(marker()), c.text);
  }
  fs::remove(marker());
  // A directory at the marker path fails the read with the system's text.
  fs::create_directories(marker());
  EXPECT_EQ(read_migration_marker(app).error(), "Failed to read migration marker: Is a directory");
}

// Clearing twice: the second call finds no file and still succeeds, without logging anything.
TEST_F(MigrationMarker, ClearRemovesTheMarkerOnce) {
  write_bytes(marker(), "{}");
  ASSERT_TRUE(clear_migration_marker(app));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(marker_logs(), std::vector<std::string>{"info qorn_lib::ipfs_config: ✅ Migration marker cleared"});
  EXPECT_EQ(read_migration_marker(app).value(), std::nullopt);

  // No marker: success, and nothing is said about a marker.
  capture.clear();
  ASSERT_TRUE(clear_migration_marker(app));
  EXPECT_TRUE(marker_logs().empty());
}

// An empty and a non-empty folder at the marker path are both refused, so clearing only ever
// deletes a plain file.
TEST_F(MigrationMarker, ClearFailureIsReportedAndAFolderIsNeverRemoved) {
  for (const bool empty : {false, true}) {
    fs::remove_all(marker());
    fs::create_directories(empty ? marker() : marker() / "inside");
    auto cleared = clear_migration_marker(app);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Failed to remove migration marker: Is a directory");
    EXPECT_TRUE(fs::is_directory(marker()));
  }
}

// The marker follows the configuration into application data. When that folder cannot be found,
// both calls return the lookup error with its prefix.
TEST_F(MigrationMarker, UsesTheAppDataLocationWhenTheInstallFolderIsUnwritable) {
  install_below_a_file();
  write_bytes(app.app_data / "pending_migration.json", R"({"k": 1})");
  auto read = read_migration_marker(app);
  ASSERT_TRUE(read && read->has_value());
  ASSERT_TRUE(clear_migration_marker(app));
  EXPECT_FALSE(fs::exists(app.app_data / "pending_migration.json"));

  app.app_data_error = "no user";
  EXPECT_EQ(read_migration_marker(app).error(), "Failed to get app data dir: no user");
  EXPECT_EQ(clear_migration_marker(app).error(), "Failed to get app data dir: no user");
}

// Numbers keep their written form: the largest 64-bit unsigned value prints exactly and 50.0 keeps
// its fraction. Object keys print sorted.
TEST(JsonDebugForm, ShowsTypesByName) {
  struct Case {
    const char* json;
    const char* debug;
  } cases[] = {
      {"null", "Null"},
      {"false", "Bool(false)"},
      {"-3", "Number(-3)"},
      {"18446744073709551615", "Number(18446744073709551615)"},
      {"1.5", "Number(1.5)"},
      {"50.0", "Number(50.0)"},
      {R"("a\"b\\c")", R"(String("a\"b\\c"))"},
      {"[]", "Array []"},
      {R"([1,[true]])", "Array [Number(1), Array [Bool(true)]]"},
      {"{}", "Object {}"},
      {R"({"b":{"x":null},"a":[]})", R"(Object {"a": Array [], "b": Object {"x": Null}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_json(nlohmann::json::parse(c.json)), c.debug) << c.json;
}

}  // namespace
}  // namespace qorn::ipfs_config
