/*
 * Tests the search for a previous installation, which runs only while the configuration file is
 * missing. For each drive in order, three candidate config paths are tried. The first whose
 * recorded folder holds a blocks or datastore entry is chosen, a pending_migration.json marker
 * naming the old and new paths is written, and then the default configuration is saved pointing at
 * the new folder. Old files are never changed, unusable candidates are skipped without warnings,
 * and a marker that cannot be written does not fail the load.
 */
#include "ipfs_config/old_install_discovery.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "ipfs_config/config_store.hpp"
#include "ipfs_config/migration_marker.hpp"
#include "storage_fixture.hpp"

namespace qorn::ipfs_config {
namespace {

using qorn::testing::read_bytes;
using qorn::testing::write_bytes;
using testing::config_logs;

// Prefix shared by every info line of the ipfs_config log.
const char* const kInfo = "info qorn_lib::ipfs_config: ";

class Discovery : public testing::StorageTest {
 protected:
  // An old configuration at `file` naming `repo`, with the given entries in it.
  void old_install(const fs::path& file, const fs::path& repo, std::vector<std::string> entries) {
    // Each name in entries becomes a subfolder of repo, so passing blocks or datastore makes the
    // old repository count as holding data.
    write_bytes(file, R"({"ipfs_path":")" + repo.string() + R"(","last_migration":null,"version":"1.0.0"})");
    fs::create_directories(repo);
    for (const auto& e : entries) fs::create_directories(repo / e);
  }
  // Three candidate places per drive, listed in the order the search tries them.
  fs::path qornapp(char d) const { return drive(d) / "QORNApp" / "qorn_ipfs_config.json"; }
  fs::path program_files(char d) const { return drive(d) / "Program Files" / "QORN" / "qorn_ipfs_config.json"; }
  fs::path program_files_x86(char d) const {
    return drive(d) / "Program Files (x86)" / "QORN" / "qorn_ipfs_config.json";
  }
  fs::path marker() const { return install() / "pending_migration.json"; }
  // Every existing candidate config logs this line before its data is checked, so the count shows
  // how many were looked at.
  std::vector<std::string> found_lines() const {
    std::vector<std::string> out;
    for (auto& l : config_logs(capture))
      if (l.find("🔍 Found old config at: ") != std::string::npos) out.push_back(l);
    return out;
  }
};

// Five drives times three places give fifteen paths, grouped drive by drive. The default drive
// list maps C to /mnt/c.
TEST_F(Discovery, FifteenCandidatesInSearchOrder) {
  const auto candidates = old_install_candidates(app.drives);
  ASSERT_EQ(candidates.size(), 15u);
  std::size_t i = 0;
  for (char d = 'C'; d <= 'G'; ++d) {
    EXPECT_EQ(candidates[i++], qornapp(d));
    EXPECT_EQ(candidates[i++], program_files(d));
    EXPECT_EQ(candidates[i++], program_files_x86(d));
  }
  EXPECT_EQ(old_install_candidates(platform::default_old_install_drives()).front(),
            fs::path("/mnt/c/QORNApp/qorn_ipfs_config.json"));
}

// logs[0] is the location line, so the not-found and no-old-config lines must follow it
// immediately.
TEST_F(Discovery, NoOldInstallationCreatesTheDefaultAndNoMarker) {
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->ipfs_path, (install() / "ipfs").string());
  const auto logs = config_logs(capture);
  ASSERT_GE(logs.size(), 3u);
  EXPECT_EQ(logs[1], std::string(kInfo) + "Config file not found at current location");
  EXPECT_EQ(logs[2], std::string(kInfo) + "No old config found, creating default config");
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(fs::exists(install() / "qorn_ipfs_config.json"));
}

// Data on drive D and none on C: the new record points at install()/ipfs without last_migration,
// and the marker holds four sorted keys.
TEST_F(Discovery, OldDataOnDriveDLeavesAMarkerAndUsesTheNewFolder) {
  const auto old_repo = drive('D') / "QORNApp" / "ipfs";
  old_install(qornapp('D'), old_repo, {"datastore"});
  const std::string old_config_text = read_bytes(qornapp('D'));

  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  const auto new_repo = install() / "ipfs";
  EXPECT_EQ(*config, (IpfsConfig{new_repo.string(), std::nullopt, "1.0.0"}));
  EXPECT_EQ(read_bytes(marker()), "{\n  \"needs_migration\": true,\n  \"new_path\": \"" + new_repo.string() +
                                      "\",\n  \"old_config\": \"" + qornapp('D').string() + "\",\n  \"old_path\": \"" +
                                      old_repo.string() + "\"\n}");
  EXPECT_TRUE(fs::exists(install() / "qorn_ipfs_config.json"));
  // The old installation is left exactly as it was.
  EXPECT_EQ(read_bytes(qornapp('D')), old_config_text);
  EXPECT_TRUE(fs::is_directory(old_repo / "datastore"));

  // Quotes a path the way the log lines print it.
  const auto q = [](const fs::path& p) { return "\"" + p.string() + "\""; };
  const auto logs = config_logs(capture);
  const auto at = std::find(logs.begin(), logs.end(), kInfo + ("🔍 Found old config at: " + q(qornapp('D'))));
  ASSERT_NE(at, logs.end());
  const std::vector<std::string> expected = {
      kInfo + ("✅ Found old IPFS data at: " + q(old_repo)),
      "warning qorn_lib::ipfs_config: ⚠️ Detected old IPFS installation!",
      kInfo + ("📍 Old config: " + q(qornapp('D'))),
      kInfo + ("📁 Old IPFS data: " + q(old_repo)),
      kInfo + ("🆕 New install location: Some(" + q(install()) + ")"),
  };
  // The five detection lines must directly follow the found line.
  ASSERT_GE(logs.end() - at, 6);
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 6), expected);
  EXPECT_NE(std::find(logs.begin(), logs.end(), kInfo + ("📝 Marking for migration: " + q(old_repo) + " -> " + q(new_repo))),
            logs.end());
  // The marker is in place before the configuration is saved.
  const auto created = std::find(logs.begin(), logs.end(), kInfo + ("✅ Created migration marker at: " + q(marker())));
  const auto saved =
      std::find(logs.begin(), logs.end(), kInfo + ("Saved IPFS config to: " + q(install() / "qorn_ipfs_config.json")));
  ASSERT_NE(created, logs.end());
  ASSERT_NE(saved, logs.end());
  // The log order proves that the marker is created before the configuration is saved.
  EXPECT_LT(created, saved);
}

// Drive order wins over place order and over content: C's third place beats E's first, even though
// E holds more data.
TEST_F(Discovery, DriveCIsChosenOverDriveE) {
  old_install(qornapp('E'), tmp / "old-e", {"blocks", "datastore"});
  old_install(program_files_x86('C'), tmp / "old-c", {"blocks"});
  ASSERT_TRUE(load_or_init_config(app));
  auto marker_value = nlohmann::json::parse(read_bytes(marker()));
  EXPECT_EQ(marker_value["old_path"], (tmp / "old-c").string());
  EXPECT_EQ(marker_value["old_config"], program_files_x86('C').string());
  // Every existing candidate is reported, in search order.
  EXPECT_EQ(found_lines(), (std::vector<std::string>{kInfo + ("🔍 Found old config at: \"" + program_files_x86('C').string() + "\""),
                                                     kInfo + ("🔍 Found old config at: \"" + qornapp('E').string() + "\"")}));
}

TEST_F(Discovery, CandidatesWithoutUsableDataAreSkippedSilently) {
  // Drive C: a folder with neither blocks nor datastore; a config that does
  // not parse; one whose folder is missing; one whose "folder" is a file.
  old_install(qornapp('C'), tmp / "empty-repo", {"keystore", "config"});
  write_bytes(program_files('C'), "{ broken");
  write_bytes(program_files_x86('C'), R"({"ipfs_path":")" + (tmp / "missing").string() + R"(","version":"1.0.0"})");
  write_bytes(tmp / "file-repo", "x");
  write_bytes(qornapp('D'), R"({"ipfs_path":")" + (tmp / "file-repo").string() + R"(","version":"1.0.0"})");
  // Drive D's second candidate has data, as a dangling link named "blocks".
  old_install(program_files('D'), tmp / "real-repo", {});
  // A dangling link named blocks still counts as data, so only the entry's presence matters, not
  // where it leads.
  fs::create_symlink(tmp / "nowhere", tmp / "real-repo" / "blocks");

  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  // All five candidate configs log their find, the broken one included, so a file's existence is
  // logged before it is parsed.
  EXPECT_EQ(found_lines().size(), 5u);
  auto marker_value = nlohmann::json::parse(read_bytes(marker()));
  EXPECT_EQ(marker_value["old_path"], (tmp / "real-repo").string());
  EXPECT_EQ(marker_value["old_config"], program_files('D').string());
  // Skipping says nothing: the only warning is the detection itself.
  for (const auto& l : config_logs(capture)) {
    if (l.rfind("warning", 0) == 0) {
      EXPECT_EQ(l, "warning qorn_lib::ipfs_config: ⚠️ Detected old IPFS installation!");
    }
  }
}

// A found config without data leaves the search with nothing, and the default is made as on a
// clean system.
TEST_F(Discovery, OnlyDatalessCandidatesMeanNoMarker) {
  old_install(qornapp('C'), tmp / "empty-repo", {});
  ASSERT_TRUE(load_or_init_config(app));
  EXPECT_EQ(found_lines().size(), 1u);
  EXPECT_TRUE(capture.contains("No old config found, creating default config"));
  EXPECT_FALSE(fs::exists(marker()));
}

// With the install folder unwritable, the marker goes to application data too. The marker is
// written before the configuration, so its write must create that folder.
TEST_F(Discovery, MarkerIsWrittenBesideAConfigurationInAppDataNotYetCreated) {
  install_below_a_file();
  old_install(qornapp('C'), tmp / "old", {"blocks"});
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->ipfs_path, (app.app_data / "ipfs").string());
  auto marker_value = nlohmann::json::parse(read_bytes(app.app_data / "pending_migration.json"));
  EXPECT_EQ(marker_value["new_path"], (app.app_data / "ipfs").string());
  EXPECT_EQ(marker_value["needs_migration"], true);
}

// A folder blocks the marker path. The load still succeeds and saves the configuration, and only
// the created-marker line is missing.
TEST_F(Discovery, AMarkerThatCannotBeWrittenIsNoError) {
  old_install(qornapp('C'), tmp / "old", {"blocks"});
  fs::create_directories(marker() / "occupied");
  auto config = load_or_init_config(app);
  ASSERT_TRUE(config) << config.error();
  EXPECT_TRUE(fs::exists(install() / "qorn_ipfs_config.json"));
  EXPECT_TRUE(fs::is_directory(marker() / "occupied"));
  EXPECT_FALSE(capture.contains("Created migration marker"));
}

// discover_old_install is called directly, with a config path in a folder that does not exist.
// Failing to get the executable path stops it before anything, that folder included, is created.
TEST_F(Discovery, FailedDefaultConfigurationWritesNothing) {
  old_install(qornapp('C'), tmp / "old", {"blocks"});
  const auto config_file = tmp / "cfg" / "qorn_ipfs_config.json";
  app.exe_error = "gone";
  auto config = discover_old_install(app, config_file);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), "Failed to get executable path: gone");
  EXPECT_FALSE(fs::exists(tmp / "cfg"));
}

// Once the file exists, later loads do not search again, so a cleared marker is not recreated.
TEST_F(Discovery, RunsOnlyWhileTheConfigurationIsMissing) {
  old_install(qornapp('C'), tmp / "old", {"blocks"});
  ASSERT_TRUE(load_or_init_config(app));
  ASSERT_TRUE(clear_migration_marker(app));
  capture.clear();
  ASSERT_TRUE(load_or_init_config(app));
  EXPECT_TRUE(found_lines().empty());
  EXPECT_FALSE(capture.contains("Config file not found"));
  EXPECT_FALSE(fs::exists(marker()));
}

// 0xFE cannot appear in UTF-8, so the marker stores the path with that byte replaced by the
// Unicode replacement character.
TEST_F(Discovery, OldConfigPathsThatAreNotUtf8AreWrittenLossily) {
  app.drives[0].root = tmp / "drive\xFE";
  old_install(app.drives[0].root / "QORNApp" / "qorn_ipfs_config.json", tmp / "old", {"blocks"});
  ASSERT_TRUE(load_or_init_config(app));
  auto marker_value = nlohmann::json::parse(read_bytes(marker()));
  EXPECT_EQ(marker_value["old_config"], tmp.path().string() + "/drive\xEF\xBF\xBD/QORNApp/qorn_ipfs_config.json");
}

}  // namespace
}  // namespace qorn::ipfs_config
