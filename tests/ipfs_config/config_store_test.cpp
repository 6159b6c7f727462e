/*
 * Exercises the configuration store on a real temporary folder. ensure_ipfs_dir and
 * load_or_init_config place qorn_ipfs_config.json in the install folder derived from the
 * executable path when it is writable, and otherwise in the application-data folder. They create a
 * default record on first start, load and check it on later calls, and regenerate it when the
 * recorded repository cannot be made. save_config replaces the file whole. The StorageTest fixture
 * supplies tmp, app, install(), drive() and the log capture, and each test reads file bytes and
 * ipfs_config log lines to pin exactly what was written and said.
 */
#include "ipfs_config/config_store.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "ipfs_config/storage_location.hpp"
#include "storage_fixture.hpp"

namespace qorn::ipfs_config {
namespace {

using qorn::testing::read_bytes;
using qorn::testing::write_bytes;
using testing::config_logs;

// Returns the sorted names of a folder's direct entries, so tests can assert that no stray
// temporary or marker file remains.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds the exact text save_config is expected to write, with fixed key order, two-space indent
// and no final line feed. last_migration is spliced in raw, so callers pass null or an already
// quoted string.
std::string record_text(const fs::path& ipfs_path, const std::string& last_migration = "null") {
  return "{\n  \"ipfs_path\": \"" + ipfs_path.string() + "\",\n  \"last_migration\": " + last_migration +
         ",\n  \"version\": \"1.0.0\"\n}";
}

class ConfigStore : public testing::StorageTest {
 protected:
  // While the install folder is writable, this is where the store reads and writes the record.
  fs::path config_file() const { return install() / "qorn_ipfs_config.json"; }
};

// With nothing on disk and no old installation, the first call creates install()/ipfs, writes the
// default record beside it and leaves the application-data folder uncreated.
TEST_F(ConfigStore, FirstStartFromAWritableInstallFolder) {
  auto folder = ensure_ipfs_dir(app);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, install() / "ipfs");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(read_bytes(config_file()), record_text(install() / "ipfs"));
  // Nothing else: no marker, no write-test file, no temporary file.
  EXPECT_EQ(entries(install()), (std::vector<std::string>{"ipfs", "qorn_ipfs_config.json"}));
  EXPECT_TRUE(fs::is_empty(install() / "ipfs"));
  EXPECT_FALSE(fs::exists(app.app_data));

  const auto logs = config_logs(capture);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "info qorn_lib::ipfs_config: Config file not found at current location"),
            logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "info qorn_lib::ipfs_config: No old config found, creating default config"),
            logs.end());
  // The save is the last thing logged, after the search for old data has finished.
  EXPECT_EQ(logs.back(), "info qorn_lib::ipfs_config: Saved IPFS config to: \"" + config_file().string() + "\"");
}

TEST_F(ConfigStore, UnwritableInstallFolderPutsFileAndRepositoryInAppData) {
  // Two ways to make the install folder unwritable: an executable under /proc, where nothing can
  // be created, and one below a regular file, where creating folders fails.
  for (const bool procfs : {false, true}) {
    SCOPED_TRACE(procfs ? "procfs" : "below a file");
    testing::TestAppFolders fresh = app;
    fresh.app_data = tmp / (procfs ? "data1" : "data2") / "com.qorn.ufz";
    if (procfs) {
      fresh.exe = "/proc/self/qorn-xa";
    } else {
      write_bytes(tmp / "not-a-folder", "x");
      fresh.exe = tmp / "not-a-folder" / "bin" / "qorn-xa";
    }
    // Cleared each round so that back() below sees only this round's last line.
    capture.clear();
    auto folder = ensure_ipfs_dir(fresh);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, fresh.app_data / "ipfs");
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(read_bytes(fresh.app_data / "qorn_ipfs_config.json"), record_text(fresh.app_data / "ipfs"));
    EXPECT_EQ(entries(fresh.app_data), (std::vector<std::string>{"ipfs", "qorn_ipfs_config.json"}));
    // The fallback folder is not made by the write test, so ensure_ipfs_dir makes it.
    EXPECT_EQ(config_logs(capture).back(),
              "info qorn_lib::ipfs_config: Created IPFS directory: \"" + folder->string() + "\"");
  }
}

// Once a first call has created the file, later calls trust it. A hand-written form with reordered
// keys stays byte for byte, and old data on drive C is ignored because the search only runs while
// the file is missing.
TEST_F(ConfigStore, LaterCallsLoadTheFileWithoutSearchingOrRewriting) {
  ASSERT_TRUE(load_or_init_config(app));
  // A form of our own, to show the file is not rewritten.
  const std::string text = R"({"version":"1.0.0","ipfs_path":")" + (install() / "ipfs").string() + R"("})";
  write_bytes(config_file(), text);
  // Old data appearing later is not looked for again.
  write_bytes(drive('C') / "QORNApp" / "qorn_ipfs_config.json", record_text(tmp / "old"));
  fs::create_directories(tmp / "old" / "blocks");
  capture.clear();

  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(*config, (IpfsConfig{(install() / "ipfs").string(), std::nullopt, "1.0.0"}));
  EXPECT_EQ(read_bytes(config_file()), text);
  const std::string ipfs = "\"" + (install() / "ipfs").string() + "\"";
  // Exactly three lines are logged: the location chosen, the record loaded and shown in debug
  // form, and the path accepted. There is no search, save or marker.
  EXPECT_EQ(config_logs(capture),
            (std::vector<std::string>{
                "info qorn_lib::ipfs_config: ✅ Using install directory for config: \"" + config_file().string() + "\"",
                "info qorn_lib::ipfs_config: Loaded IPFS config from file: IpfsConfig { ipfs_path: " + ipfs +
                    ", last_migration: None, version: \"1.0.0\" }",
                "info qorn_lib::ipfs_config: ✅ Config IPFS path is valid: " + ipfs,
            }));
  EXPECT_FALSE(fs::exists(install() / "pending_migration.json"));
}

// The recorded folder's parent can be created, so the store remakes the folder where the record
// says, keeping last_migration and the file text unchanged.
TEST_F(ConfigStore, DeletedRecordedFolderIsRecreatedInPlaceWithoutRewriting) {
  const auto repo = tmp / "elsewhere" / "repo";
  const std::string text = record_text(repo, "\"2024-05-01T10:00:00+07:00\"");
  write_bytes(config_file(), text);
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(*config, (IpfsConfig{repo.string(), "2024-05-01T10:00:00+07:00", "1.0.0"}));
  EXPECT_TRUE(fs::is_directory(repo));
  EXPECT_TRUE(fs::is_empty(repo));
  EXPECT_EQ(read_bytes(config_file()), text);
  EXPECT_FALSE(capture.contains("Regenerating"));
}

// The recorded folder lies below a regular file and cannot be created. The store warns, builds a
// fresh default at install()/ipfs that drops last_migration, and rewrites the file.
TEST_F(ConfigStore, RecordedFolderThatCannotBeCreatedIsRegenerated) {
  // The recorded folder lies on a "drive" that is gone: below a regular file.
  write_bytes(tmp / "gone-drive", "x");
  const auto lost = tmp / "gone-drive" / "ipfs";
  write_bytes(config_file(), record_text(lost, "\"2024-05-01T10:00:00+07:00\""));
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  const IpfsConfig fresh{(install() / "ipfs").string(), std::nullopt, "1.0.0"};
  EXPECT_EQ(*config, fresh);
  EXPECT_EQ(read_bytes(config_file()), record_text(install() / "ipfs"));

  const auto logs = config_logs(capture);
  // The warning, the reinstall hint and the regenerating line must be consecutive entries,
  // starting at the first match.
  const auto at = std::find(logs.begin(), logs.end(),
                            "warning qorn_lib::ipfs_config: ⚠️ Config IPFS path is INVALID or inaccessible: \"" +
                                lost.string() + "\"");
  ASSERT_NE(at, logs.end());
  EXPECT_EQ(at[1], "warning qorn_lib::ipfs_config: ⚠️ This may happen after reinstalling app to different location");
  EXPECT_EQ(at[2], "info qorn_lib::ipfs_config: 🔄 Regenerating config with current install location...");
  EXPECT_EQ(logs.back(), "info qorn_lib::ipfs_config: ✅ Config regenerated with new path: \"" + fresh.ipfs_path + "\"");
  // Probing the lost folder leaves the blocking file untouched.
  EXPECT_EQ(read_bytes(tmp / "gone-drive"), "x");
}

// Regeneration needs a new default. Because install()/ipfs is a file, the default must go to
// application data, whose lookup fails. That error comes back with its prefix, and the old text
// stays because no save happens.
TEST_F(ConfigStore, RegenerationFailureIsReturnedAndTheFileKept) {
  write_bytes(tmp / "gone-drive", "x");
  const std::string text = record_text(tmp / "gone-drive" / "ipfs");
  write_bytes(config_file(), text);
  // The install folder takes the file, but its `ipfs` entry is a file, so the
  // new default needs the application-data folder, which cannot be found.
  write_bytes(install() / "ipfs", "in the way");
  app.app_data_error = "unknown user";
  auto config = load_or_init_config(app);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), "Failed to get app data dir: unknown user");
  EXPECT_EQ(read_bytes(config_file()), text);
  EXPECT_TRUE(capture.contains("🔄 Regenerating config with current install location..."));
  EXPECT_FALSE(capture.contains("Config regenerated"));
}

// A recorded path that exists as a regular file is taken as it stands, both by loading and by
// ensure_ipfs_dir.
TEST_F(ConfigStore, RecordedPathNamingAFileIsAccepted) {
  write_bytes(tmp / "a-file", "data");
  write_bytes(config_file(), record_text(tmp / "a-file"));
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->ipfs_path, (tmp / "a-file").string());
  auto folder = ensure_ipfs_dir(app);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, tmp / "a-file");
}

// A record that cannot be read or parsed is never replaced by a default. Every call fails with the
// same message from both entry points, and the file and folder stay as they were. The second round
// shows the first changed nothing on disk.
TEST_F(ConfigStore, InvalidConfigurationIsLeftAsItIsAndFailsEveryCall) {
  struct Case {
    std::string text;
    std::string error;  // the start of the message
  } cases[] = {
      {"{ not json", "Failed to parse config: [json.exception.parse_error.101] parse error at line 1, column 4"},
      {R"({"ipfs_path": "/tmp"})", "Failed to parse config: missing field `version`"},
      {R"({"ipfs_path": "/tmp", "version": "1.0.0", "ipfs_path": "/var"})",
       "Failed to parse config: duplicate field `ipfs_path`"},
      {R"({"ipfs_path": ["/tmp"], "version": "1.0.0"})", "Failed to parse config: invalid type for field `ipfs_path`"},
      {"", "Failed to parse config: "},
      {"{\"ipfs_path\": \"/tmp\xFF\", \"version\": \"1.0.0\"}",
       "Failed to read config file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_bytes(config_file(), c.text);
    for (int call = 0; call < 2; ++call) {
      auto loaded = load_or_init_config(app);
      ASSERT_FALSE(loaded);
      // rfind(prefix, 0) == 0 checks that the message starts with the expected text, leaving the
      // reader's detail after it free.
      EXPECT_EQ(loaded.error().rfind(c.error, 0), 0u) << loaded.error();
      auto folder = ensure_ipfs_dir(app);
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error(), loaded.error());
    }
    EXPECT_EQ(read_bytes(config_file()), c.text);
    EXPECT_EQ(entries(install()), std::vector<std::string>{"qorn_ipfs_config.json"});
  }
}

TEST_F(ConfigStore, UnreadableConfigurationIsReported) {
  // A folder where the file should be cannot be read, by root either.
  fs::create_directories(config_file());
  auto loaded = load_or_init_config(app);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Failed to read config file: Is a directory");
  EXPECT_TRUE(fs::is_directory(config_file()));
}

// Unknown keys are accepted on load but not kept, so the next save writes only the three fields.
TEST_F(ConfigStore, ExtraKeyLoadsAndIsDroppedOnTheNextSave) {
  fs::create_directories(tmp / "repo");
  write_bytes(config_file(), R"({"ipfs_path":")" + (tmp / "repo").string() +
                                 R"(","last_migration":null,"version":"1.0.0","theme":"dark"})");
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->ipfs_path, (tmp / "repo").string());
  ASSERT_TRUE(save_config(app, *config));
  EXPECT_EQ(read_bytes(config_file()), record_text(tmp / "repo"));
}

TEST_F(ConfigStore, SaveReplacesTheWholeFileAtomically) {
  // The old content is longer than the record, so the exact-bytes check shows that no tail
  // survives, and the entries check shows that no temporary file is left.
  write_bytes(config_file(), std::string(4096, ' ') + "old content that is longer than the record");
  const IpfsConfig moved{(tmp / "new").string(), "2025-01-01T00:00:00+07:00", "1.0.0"};
  ASSERT_TRUE(save_config(app, moved));
  EXPECT_EQ(read_bytes(config_file()), record_text(tmp / "new", "\"2025-01-01T00:00:00+07:00\""));
  EXPECT_EQ(entries(install()), std::vector<std::string>{"qorn_ipfs_config.json"});
  EXPECT_EQ(config_logs(capture).back(),
            "info qorn_lib::ipfs_config: Saved IPFS config to: \"" + config_file().string() + "\"");
}

TEST_F(ConfigStore, SaveFailuresLeaveNothingHalfWritten) {
  const IpfsConfig record{"/x", std::nullopt, "1.0.0"};
  // The install folder becomes unwritable, so both saves below go to app.app_data.
  install_below_a_file();

  // The application-data folder cannot be created.
  write_bytes(tmp / "data-file", "x");
  app.app_data = tmp / "data-file" / "com.qorn.ufz";
  auto saved = save_config(app, record);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to create config directory: Not a directory");

  // A folder stands where the file goes: the rename over it fails.
  app.app_data = tmp / "data";
  // A non-empty folder at the file's path makes the final rename fail. The folder and its content
  // survive, and no temporary file is left beside it.
  fs::create_directories(app.app_data / "qorn_ipfs_config.json" / "inside");
  saved = save_config(app, record);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to write config file: ", 0), 0u) << saved.error();
  EXPECT_EQ(entries(app.app_data), std::vector<std::string>{"qorn_ipfs_config.json"});
  EXPECT_TRUE(fs::is_directory(app.app_data / "qorn_ipfs_config.json" / "inside"));
}

// The location is not remembered between calls. Once the install folder turns unwritable, the next
// call writes the file to application data and returns the ipfs folder there.
TEST_F(ConfigStore, EveryCallResolvesTheLocationAgain) {
  auto first = ensure_ipfs_dir(app);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, install() / "ipfs");
  // The program now runs from a place it cannot write: the next call notices.
  install_below_a_file();
  auto second = ensure_ipfs_dir(app);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, app.app_data / "ipfs");
  EXPECT_TRUE(fs::exists(app.app_data / "qorn_ipfs_config.json"));
}

}  // namespace
}  // namespace qorn::ipfs_config
