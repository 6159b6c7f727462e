/*
 * Tests the pattern and scope layer that the plugins share. glob_match handles plain wildcards,
 * and parse_path_pattern splits "$VARIABLE/components". Validators check window and URL patterns.
 * PathScope decides whether a real path lies inside a granted scope, and resolve_call_path turns
 * call arguments into absolute paths. A PathScope is built from a ResolvedScope plus the folders
 * that give each variable its location, so one grant resolves under the test's temporary folders.
 * Deny entries win over allow entries, and a path that runs through a symlink is judged by where
 * it leads.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "shell/plugins/folders.hpp"
#include "shell/plugins/path_scope.hpp"
#include "shell/plugins/scope_pattern.hpp"
#include "shell/plugin_folders.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using qorn::testing::PluginFolders;
using qorn::testing::granted_scope;

TEST(GlobMatch, StarAndQuestionMark) {
  // "*" matches any run of characters, including none and including "/". "?" matches exactly one
  // character. Matching is anchored at both ends, so "" matches only "".
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},      {"main", "mainx", false},   {"main", "mai", false},
      {"*", "", true},             {"*", "anything", true},    {"m*n", "main", true},
      {"m*n", "mainx", false},     {"ma?n", "main", true},     {"ma?n", "man", false},
      {"*a*b*", "xxaxxbxx", true}, {"*a*b", "xxbxxa", false},  {"https://*", "https://x.org/a/b", true},
      {"https://*", "http://x", false}, {"**", "a", true},     {"", "", true},
      {"", "a", false},
  };
  for (const auto& [pattern, text, expected] : cases) {
    EXPECT_EQ(glob_match(pattern, text), expected) << pattern << " vs " << text;
  }
}

TEST(PathPatterns, ParseVariablesAndComponents) {
  auto p = parse_path_pattern("$APPLOCALDATA/EBWebView/**");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->variable, PathVariable::app_local_data);
  EXPECT_EQ(p->components, (std::vector<std::string>{"EBWebView", "**"}));
  auto bare = parse_path_pattern("$HOME");
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->components.empty());
  // Refused: no variable, an unknown or lower-case name, a trailing or doubled slash, a "." or
  // ".." part, and "**" joined to other text in the same part.
  for (const char* bad : {"", "HOME", "$HOMEX", "$HOME/", "$HOME/a//b", "$HOME/./a", "$HOME/..", "$HOME/x**", "$home"}) {
    EXPECT_FALSE(parse_path_pattern(bad).ok()) << bad;
  }
}

TEST(PathPatterns, WindowAndUrlPatterns) {
  for (const char* ok : {"main", "main-*", "a_b:c/d?"}) EXPECT_TRUE(validate_window_pattern(ok).ok()) << ok;
  for (const char* bad : {"", "ma in", "[main]", "main\n"}) EXPECT_FALSE(validate_window_pattern(bad).ok()) << bad;
  for (const char* ok : {"mailto:*", "https://*", "x-y+z.w:abc"}) EXPECT_TRUE(validate_url_pattern(ok).ok()) << ok;
  // A URL pattern needs a scheme that starts with a letter, a ":" and something after it. Spaces
  // are refused.
  for (const char* bad : {"", "*", ":x", "1http://x", "http:", "http://a b"}) {
    EXPECT_FALSE(validate_url_pattern(bad).ok()) << bad;
  }
}

class PathScopeTest : public ::testing::Test {
 protected:
  PluginFolders f_;
  // Both scopes come from granted_scope's grants for fs reads and fs writes. The tests expect them
  // to admit the same folders.
  PathScope read_{granted_scope("fs", "read_text_file"), f_};
  PathScope write_{granted_scope("fs", "write_text_file"), f_};
};

TEST_F(PathScopeTest, VariablesResolveThroughTheFolders) {
  const std::pair<fs::path, bool> cases[] = {
      {f_.app_data() / "qorn/auth.dat", true},
      {f_.app_data(), true},
      {f_.home(), true},
      {f_.home() / "Documents/a/b/c.txt", true},
      {f_.home() / "Downloads/x", true},
      {f_.resource() / "resources/config.json", true},
      {f_.resource(), true},
      {f_.cache() / "logs/x.log", true},
      {f_.outside() / "x", false},
      {"/etc/passwd", false},
      {"/", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(read_.permits(path), expected) << path;
    EXPECT_EQ(write_.permits(path), expected) << path;
  }
}

TEST_F(PathScopeTest, DenyWinsOverTheAllowedLocalDataFolder) {
  const auto web = f_.app_data() / "EBWebView";
  EXPECT_FALSE(write_.permits(web / "Default/Local Storage/leveldb/000003.log"));
  EXPECT_FALSE(write_.permits(web / "x"));
  // "**" takes no level too, so the folder itself is covered.
  EXPECT_FALSE(write_.permits(web));
  // Matching is by whole name and is case-sensitive. A longer name, or a lower-case spelling, is
  // not inside the denied folder.
  EXPECT_TRUE(write_.permits(f_.app_data() / "EBWebViewX"));
  EXPECT_TRUE(write_.permits(f_.app_data() / "ebwebview" / "x"));
}

TEST_F(PathScopeTest, OneLevelStarTakesOneName) {
  ResolvedScope s;
  s.allow = {{{"path", "$APPDATA/*"}}};
  PathScope one(s, f_);
  EXPECT_TRUE(one.permits(f_.app_data() / "a"));
  // One "*" takes exactly one level, so neither a deeper path nor the folder itself matches.
  EXPECT_FALSE(one.permits(f_.app_data() / "a/b"));
  EXPECT_FALSE(one.permits(f_.app_data()));
}

TEST_F(PathScopeTest, ValuesThatAreNotPathObjectsPermitNothing) {
  PathScope opener(granted_scope("opener", "open_path"), f_);
  // The opener grant holds entries that PathScope cannot read as path patterns. These admit
  // nothing rather than everything.
  EXPECT_FALSE(opener.permits(f_.home() / "x"));
  EXPECT_FALSE(opener.permits(f_.app_data()));
}

TEST_F(PathScopeTest, SymlinkOutOfTheScopeIsRefused) {
  fs::create_directories(f_.outside());
  fs::create_symlink(f_.outside(), f_.home() / "Documents/link");
  // The link sits inside Documents but leads outside, and its target decides the answer.
  EXPECT_FALSE(write_.permits(f_.home() / "Documents/link/secret"));
  fs::create_directories(f_.app_data() / "EBWebView");
  fs::create_directory_symlink(f_.app_data() / "EBWebView", f_.home() / "Documents/web");
  // In the same way, a link into the denied folder does not get around the deny.
  EXPECT_FALSE(write_.permits(f_.home() / "Documents/web/Cookies"));
  // The link itself may be removed or looked at: that touches only the link.
  EXPECT_TRUE(write_.permits(f_.home() / "Documents/web", PathScope::Link::no_follow));
  EXPECT_FALSE(write_.permits(f_.home() / "Documents/web", PathScope::Link::follow));
}

TEST_F(PathScopeTest, FoldersHoldingDeniedFilesAreFound) {
  // denies_within is true for a folder that contains a denied path or lies inside one. The qorn
  // and Documents folders hold none.
  EXPECT_TRUE(write_.denies_within(f_.app_data()));
  EXPECT_TRUE(write_.denies_within(f_.home()));
  EXPECT_TRUE(write_.denies_within(f_.app_data() / "EBWebView"));
  EXPECT_TRUE(write_.denies_within(f_.app_data() / "EBWebView/Default"));
  EXPECT_FALSE(write_.denies_within(f_.app_data() / "qorn"));
  EXPECT_FALSE(write_.denies_within(f_.home() / "Documents"));
}

TEST(CallPaths, BaseDirectoryAndNormalisation) {
  PluginFolders f;
  auto p = resolve_call_path(f, "qorn/auth.dat", "AppData");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, f.app_data() / "qorn/auth.dat");
  EXPECT_EQ(*resolve_call_path(f, "qorn/auth.dat", 14), f.app_data() / "qorn/auth.dat");
  // The relative path is joined to the named base and cleaned by its text, so "a/./b/../c/"
  // becomes "a/c".
  EXPECT_EQ(*resolve_call_path(f, "a/./b/../c/", "Document"), f.home() / "Documents/a/c");
  EXPECT_EQ(*resolve_call_path(f, "/x/y", nullptr), fs::path("/x/y"));
  // ".." above the root stays at the root, so "/../../etc" becomes "/etc".
  EXPECT_EQ(*resolve_call_path(f, "/../../etc", nullptr), fs::path("/etc"));
  // Without a base, only absolute paths are accepted. Empty text and an embedded NUL byte are
  // refused.
  EXPECT_FALSE(resolve_call_path(f, "relative", nullptr).ok());
  EXPECT_FALSE(resolve_call_path(f, "", "AppData").ok());
  EXPECT_FALSE(resolve_call_path(f, std::string("a\0b", 3), "AppData").ok());
  auto unknown = resolve_call_path(f, "x", "Pictures");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown base directory \"Pictures\"");
  // A name that is known but not offered gets a different message from an unknown name.
  auto not_offered = resolve_call_path(f, "x", "Config");
  ASSERT_FALSE(not_offered.ok());
  EXPECT_EQ(not_offered.error(), "base directory Config is not available in this build");
}

}  // namespace
}  // namespace qorn::shell
