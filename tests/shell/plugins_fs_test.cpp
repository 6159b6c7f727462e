/*
 * Calls run_fs_command directly, without dispatch, against the folders that PluginFolders lays
 * out. Each call uses the scope that the generated capability grants the main window's page for
 * that fs command. The tests first trace the front end's own file use, then the scope rules. Paths
 * outside the allowed folders, the EBWebView folder under app data, escapes through .. and
 * symbolic links that point out are refused with a forbidden path error naming the resolved path.
 * Each refusal is checked to have left the disk unchanged. Write options, argument errors and
 * commands this build does not offer come last.
 */
#include "shell/plugins/fs_commands.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "shell/plugin_folders.hpp"
#include "support/temp_dir.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qorn::testing::granted_scope;
using qorn::testing::read_bytes;
using qorn::testing::write_bytes;

class FsCommands : public ::testing::Test {
 protected:
  Result<json> call(std::string_view command, const json& args) {
    // granted_scope looks up the real capability for the command and yields an empty scope if the
    // call is not granted.
    return run_fs_command(f_, command, args, granted_scope("fs", command));
  }
  // Builds arguments that hold only a path, for calls that take no options.
  static json at(const fs::path& p) { return json{{"path", p.string()}}; }
  qorn::testing::PluginFolders f_;
};

TEST_F(FsCommands, SessionFileUnderAppDataRoundTrips) {
  // The front end's road: mkdir -p qorn, write auth.dat, read it, remove it.
  ASSERT_TRUE(call("mkdir", {{"path", "qorn"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}).ok());
  // baseDir may also be a number; 14 resolves to a folder that is app_data() in this layout, as
  // the read below shows.
  auto w = call("write_text_file", {{"path", "qorn/auth.dat"}, {"data", "{\"name\":\"Lan\"}"}, {"options", {{"baseDir", 14}}}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(read_bytes(f_.app_data() / "qorn/auth.dat"), "{\"name\":\"Lan\"}");
  EXPECT_EQ(*call("exists", {{"path", "qorn/auth.dat"}, {"options", {{"baseDir", "AppData"}}}}), json(true));
  EXPECT_EQ(*call("read_text_file", {{"path", "qorn/auth.dat"}, {"options", {{"baseDir", "AppData"}}}}),
            json("{\"name\":\"Lan\"}"));
  ASSERT_TRUE(call("remove", {{"path", "qorn/auth.dat"}, {"options", {{"baseDir", "AppData"}}}}).ok());
  EXPECT_EQ(*call("exists", {{"path", "qorn/auth.dat"}, {"options", {{"baseDir", "AppData"}}}}), json(false));
}

TEST_F(FsCommands, AnyFileUnderDocuments) {
  const auto file = f_.home() / "Documents/qorn/videos/Qm1/720p/seg-0.ts";
  ASSERT_TRUE(call("mkdir", {{"path", file.parent_path().string()}, {"options", {{"recursive", true}}}}).ok());
  // Binary data may be a JSON array of byte values; 256 is refused later in WriteOptionsAndErrors.
  auto w = call("write_file", {{"path", file.string()}, {"data", json::array({0, 1, 2, 255})}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(read_bytes(file), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(*call("read_file", at(file)), json::array({0, 1, 2, 255}));
  // data may also be an object holding a base64 string, which replaces the earlier four bytes.
  ASSERT_TRUE(call("write_file", {{"path", file.string()}, {"data", {{"base64", "aGVsbG8="}}}}).ok());
  EXPECT_EQ(read_bytes(file), "hello");
  auto st = call("stat", at(file));
  ASSERT_TRUE(st.ok());
  // stat answers isFile, a size in bytes and a numeric mtime; five bytes remain after the
  // overwrite.
  EXPECT_EQ((*st)["isFile"], true);
  EXPECT_EQ((*st)["size"], 5);
  EXPECT_TRUE((*st)["mtime"].is_number());
  auto list = call("read_dir", at(file.parent_path()));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0]["name"], "seg-0.ts");
  // A recursive remove deletes the whole tree under Qm1, including the 720p folder.
  auto rm = call("remove", {{"path", (f_.home() / "Documents/qorn/videos/Qm1").string()}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(rm.ok()) << rm.error();
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(FsCommands, ForbiddenPathsAreRefusedAndNothingHappens) {
  fs::create_directories(f_.outside());
  write_bytes(f_.outside() / "keep.txt", "keep");
  const auto web = f_.app_data() / "EBWebView";
  write_bytes(web / "Default/Cookies", "cookies");
  // Each case either leaves the allowed folders or reaches the EBWebView folder, given as an
  // absolute path or through baseDir AppLocalData; the refusal must come before any change on
  // disk.
  const std::pair<std::string, json> cases[] = {
      {"write_text_file", {{"path", (f_.outside() / "new.txt").string()}, {"data", "x"}}},
      {"read_text_file", at(f_.outside() / "keep.txt")},
      {"exists", at(f_.outside() / "keep.txt")},
      {"remove", at(f_.outside() / "keep.txt")},
      {"write_text_file", {{"path", (web / "Default/Cookies").string()}, {"data", "x"}}},
      {"write_file", {{"path", "EBWebView/Default/Cookies"}, {"data", json::array({1})}, {"options", {{"baseDir", "AppLocalData"}}}}},
      {"read_text_file", at(web / "Default/Cookies")},
      {"mkdir", {{"path", (web / "new").string()}, {"options", {{"recursive", true}}}}},
      {"remove", {{"path", web.string()}, {"options", {{"recursive", true}}}}},
      {"write_text_file", {{"path", "/etc/qorn-test"}, {"data", "x"}}},
  };
  for (const auto& [command, args] : cases) {
    auto r = call(command, args);
    ASSERT_FALSE(r.ok()) << command << " " << args.dump();
    EXPECT_TRUE(r.error().starts_with("forbidden path: ")) << r.error();
  }
  EXPECT_EQ(read_bytes(f_.outside() / "keep.txt"), "keep");
  EXPECT_EQ(read_bytes(web / "Default/Cookies"), "cookies");
  EXPECT_FALSE(fs::exists(f_.outside() / "new.txt"));
  EXPECT_FALSE(fs::exists(web / "new"));
}

TEST_F(FsCommands, RefusalTextNamesTheResolvedPath) {
  auto r = call("read_text_file", at("/etc/passwd"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "forbidden path: /etc/passwd");
}

TEST_F(FsCommands, DotDotEscapesAreRefused) {
  fs::create_directories(f_.outside());
  write_bytes(f_.outside() / "secret.txt", "secret");
  // From each base folder up and out of the home folder, to the same file.
  const std::pair<const char*, const char*> escapes[] = {
      {"Document", "../../elsewhere/secret.txt"},
      {"Home", "../elsewhere/secret.txt"},
      {"AppData", "../../../../elsewhere/secret.txt"},
  };
  // Each path climbs to the temporary root: Documents is one level below home, so it takes two ..,
  // home takes one, and app data is three levels below home, so it takes four. The error names the
  // normalised target, not the input.
  for (const auto& [base, up] : escapes) {
    auto r = call("read_text_file", {{"path", up}, {"options", {{"baseDir", base}}}});
    ASSERT_FALSE(r.ok()) << base;
    EXPECT_EQ(r.error(), "forbidden path: " + (f_.outside() / "secret.txt").string());
  }
  // The .. stays inside app data but lands in EBWebView, so normalising happens before the deny
  // check.
  auto into_web = call("write_text_file", {{"path", "qorn/../EBWebView/x"}, {"data", "x"}, {"options", {{"baseDir", "AppData"}}}});
  ASSERT_FALSE(into_web.ok());
  EXPECT_FALSE(fs::exists(f_.app_data() / "EBWebView/x"));
  // A ".." that stays inside is fine, and the file written is the normalised one.
  ASSERT_TRUE(call("write_text_file", {{"path", "qorn/../note.txt"}, {"data", "n"}, {"options", {{"baseDir", "AppData"}}}}).ok());
  EXPECT_EQ(read_bytes(f_.app_data() / "note.txt"), "n");
}

TEST_F(FsCommands, SymlinkInsideTheScopeCannotLeadOut) {
  fs::create_directories(f_.outside());
  write_bytes(f_.outside() / "secret.txt", "secret");
  // The link sits inside Documents but points outside, and checks follow it to its target.
  fs::create_directory_symlink(f_.outside(), f_.home() / "Documents/out");
  auto r = call("read_text_file", at(f_.home() / "Documents/out/secret.txt"));
  ASSERT_FALSE(r.ok());
  auto w = call("write_text_file", {{"path", (f_.home() / "Documents/out/new.txt").string()}, {"data", "x"}});
  ASSERT_FALSE(w.ok());
  EXPECT_FALSE(fs::exists(f_.outside() / "new.txt"));
  // "link/.." is taken lexically: the file touched is the one checked.
  ASSERT_TRUE(call("write_text_file", {{"path", (f_.home() / "Documents/out/../here.txt").string()}, {"data", "h"}}).ok());
  EXPECT_EQ(read_bytes(f_.home() / "Documents/here.txt"), "h");
  // The lexical reading drops out and .. together, so nothing is written next to elsewhere in the
  // temporary root.
  EXPECT_FALSE(fs::exists(f_.tmp_root() / "here.txt"));
  // Removing the link removes the link only.
  ASSERT_TRUE(call("remove", at(f_.home() / "Documents/out")).ok());
  EXPECT_EQ(read_bytes(f_.outside() / "secret.txt"), "secret");
}

TEST_F(FsCommands, RemovingOrMovingAFolderThatHoldsDeniedDataIsRefused) {
  write_bytes(f_.app_data() / "EBWebView/Default/Cookies", "cookies");
  write_bytes(f_.app_data() / "qorn/auth.dat", "a");
  // Removing or renaming a folder is refused when a denied path lies inside it, even though the
  // folder itself is allowed; the error names the folder.
  auto rm = call("remove", {{"path", f_.app_data().string()}, {"options", {{"recursive", true}}}});
  ASSERT_FALSE(rm.ok());
  EXPECT_EQ(rm.error(), "forbidden path: " + f_.app_data().string());
  auto mv = call("rename", {{"oldPath", f_.app_data().string()}, {"newPath", (f_.home() / "moved").string()}});
  ASSERT_FALSE(mv.ok());
  EXPECT_TRUE(fs::exists(f_.app_data() / "EBWebView/Default/Cookies"));
  // A folder beside it goes as asked.
  ASSERT_TRUE(call("remove", {{"path", (f_.app_data() / "qorn").string()}, {"options", {{"recursive", true}}}}).ok());
  EXPECT_FALSE(fs::exists(f_.app_data() / "qorn"));
}

TEST_F(FsCommands, WriteOptionsAndErrors) {
  const auto file = f_.home() / "Documents/log.txt";
  ASSERT_TRUE(call("write_text_file", {{"path", file.string()}, {"data", "a"}}).ok());
  // append adds to the end instead of replacing, which gives "ab".
  ASSERT_TRUE(call("write_text_file", {{"path", file.string()}, {"data", "b"}, {"options", {{"append", true}}}}).ok());
  EXPECT_EQ(read_bytes(file), "ab");
  // createNew refuses an existing file and create false refuses a missing one; neither call
  // touches the disk.
  auto again = call("write_text_file", {{"path", file.string()}, {"data", "c"}, {"options", {{"createNew", true}}}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(read_bytes(file), "ab");
  auto missing = call("write_text_file", {{"path", (f_.home() / "Documents/none.txt").string()}, {"data", "c"}, {"options", {{"create", false}}}});
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(fs::exists(f_.home() / "Documents/none.txt"));
  // 256 is out of byte range, so the whole write is refused and the file is unchanged.
  auto bad_bytes = call("write_file", {{"path", file.string()}, {"data", json::array({1, 256})}});
  ASSERT_FALSE(bad_bytes.ok());
  EXPECT_EQ(read_bytes(file), "ab");
  auto no_data = call("write_text_file", at(file));
  ASSERT_FALSE(no_data.ok());
  // Missing keys name the argument and the command in the same form the program's own commands
  // use.
  EXPECT_EQ(no_data.error(), "invalid args `data` for command `write_text_file`: command write_text_file missing required key data");
  auto no_path = call("exists", json::object());
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.error(), "invalid args `path` for command `exists`: command exists missing required key path");
  // A wrong type is named the way the program's own commands name it.
  auto number_path = call("exists", {{"path", 5}});
  ASSERT_FALSE(number_path.ok());
  EXPECT_EQ(number_path.error(), "invalid args `path` for command `exists`: invalid type: integer `5`, expected a string");
  // mkdir without recursive fails when the folder already exists.
  auto mkdir_twice = call("mkdir", at(f_.home() / "Documents"));
  EXPECT_FALSE(mkdir_twice.ok());
  // A missing file fails to read, and bytes that are not valid UTF-8 are reported as such rather
  // than decoded loosely.
  auto not_text = call("read_text_file", at(file.parent_path() / "bin"));
  EXPECT_FALSE(not_text.ok());
  write_bytes(f_.home() / "Documents/bin", std::string("\xff\xfe", 2));
  auto latin = call("read_text_file", at(f_.home() / "Documents/bin"));
  ASSERT_FALSE(latin.ok());
  EXPECT_NE(latin.error().find("not UTF-8"), std::string::npos);
}

TEST_F(FsCommands, CopyAndRenameCheckBothPaths) {
  const auto a = f_.home() / "Documents/a.txt";
  write_bytes(a, "A");
  // The source and the destination are each resolved with their own base folder option, and both
  // must be in scope.
  ASSERT_TRUE(call("copy_file", {{"fromPath", a.string()}, {"toPath", "b.txt"}, {"options", {{"toPathBaseDir", "Download"}}}}).ok());
  EXPECT_EQ(read_bytes(f_.home() / "Downloads/b.txt"), "A");
  ASSERT_TRUE(call("rename", {{"oldPath", a.string()}, {"newPath", (f_.home() / "Documents/c.txt").string()}}).ok());
  EXPECT_EQ(read_bytes(f_.home() / "Documents/c.txt"), "A");
  fs::create_directories(f_.outside());
  // The destination outside the scope is refused even though the source is allowed, and no copy is
  // made.
  auto out = call("copy_file", {{"fromPath", (f_.home() / "Documents/c.txt").string()}, {"toPath", (f_.outside() / "c.txt").string()}});
  ASSERT_FALSE(out.ok());
  EXPECT_FALSE(fs::exists(f_.outside() / "c.txt"));
}

TEST_F(FsCommands, GrantedCommandsThisBuildDoesNotOffer) {
  // Each of these gets a scope from the capability, yet is answered as unavailable under its full
  // plugin:fs| name.
  for (const char* cmd : {"watch", "unwatch", "open", "read", "seek", "fstat", "truncate", "read_text_file_lines"}) {
    auto r = call(cmd, at(f_.home() / "x"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("plugin:fs|") + cmd + " is not available in this build");
  }
}

}  // namespace
}  // namespace qorn::shell
