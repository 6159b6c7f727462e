/*
 * Tests the path plugin's commands through run_path_command with test plugin folders.
 * resolve_directory maps a directory name, or its number, to a folder and can append a relative
 * path. The text commands join, normalize and split paths by their text alone. Each case checks
 * either the JSON result or that bad input gives an error.
 */
#include "shell/plugins/path_commands.hpp"

#include <gtest/gtest.h>

#include "shell/plugin_folders.hpp"

namespace qorn::shell {
namespace {

using nlohmann::json;

class PathCommands : public ::testing::Test {
 protected:
  Result<json> call(std::string_view command, const json& args) { return run_path_command(f_, command, args); }
  qorn::testing::PluginFolders f_;
};

TEST_F(PathCommands, ResolveDirectoryByNameOrNumber) {
  EXPECT_EQ(*call("resolve_directory", {{"directory", "AppData"}}), json(f_.app_data().string()));
  // The number 14 gives the same folder as "AppData". The number 6 gives the home's Documents
  // folder, with "qorn" appended from the "path" key.
  EXPECT_EQ(*call("resolve_directory", {{"directory", 14}}), json(f_.app_data().string()));
  EXPECT_EQ(*call("resolve_directory", {{"directory", 6}, {"path", "qorn"}}), json((f_.home() / "Documents/qorn").string()));
  EXPECT_EQ(*call("resolve_directory", {{"directory", "Home"}}), json(f_.home().string()));
  EXPECT_EQ(*call("resolve_directory", {{"directory", "Resource"}}), json(f_.resource().string()));
  EXPECT_FALSE(call("resolve_directory", {{"directory", "Nowhere"}}).ok());
  EXPECT_FALSE(call("resolve_directory", {{"directory", 99}}).ok());
  auto missing = call("resolve_directory", json::object());
  ASSERT_FALSE(missing.ok());
  // A missing key gives an error that names both the key and the command, in exactly this text.
  EXPECT_EQ(missing.error(),
            "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory");
}

TEST_F(PathCommands, TextWork) {
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  const Case cases[] = {
      {"join", {{"paths", {"/home/u/.local/share/com.qorn.ufz", "videos"}}}, "/home/u/.local/share/com.qorn.ufz/videos"},
      {"join", {{"paths", {"a", "b/", "../c", ""}}}, "a/c"},
      {"join", {{"paths", {"a", "/abs"}}}, "/abs"},
      {"join", {{"paths", json::array()}}, "."},
      {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
      {"normalize", {{"path", ""}}, "."},
      {"basename", {{"path", "/a/b/file.txt"}}, "file.txt"},
      {"basename", {{"path", "/a/b/file.txt"}, {"ext", ".txt"}}, "file"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"dirname", {{"path", "/a/b/file.txt"}}, "/a/b"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"extname", {{"path", "/a/b/file.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.command << " " << c.args.dump() << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.command << " " << c.args.dump();
  }
  for (const auto& [command, args] : std::vector<std::pair<const char*, json>>{
           {"dirname", {{"path", "/"}}}, {"extname", {{"path", "/a/.hidden"}}}, {"extname", {{"path", "/a/b"}}},
           {"basename", {{"path", "/"}}}, {"join", {{"paths", "a"}}}, {"normalize", {{"path", 3}}}}) {
    EXPECT_FALSE(call(command, args).ok()) << command << " " << args.dump();
  }
  auto resolved = call("resolve", {{"paths", {"x", "y"}}});
  ASSERT_TRUE(resolved.ok());
  // resolve depends on the working directory, so only whether the result is absolute is checked.
  EXPECT_TRUE(std::filesystem::path(resolved->get<std::string>()).is_absolute());
}

}  // namespace
}  // namespace qorn::shell
