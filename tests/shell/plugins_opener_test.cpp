/*
 * Tests the opener plugin's checks on URLs and paths. The fixture sends each command through
 * run_opener_command with a scope granted for that command. It records each target in one of two
 * vectors instead of launching anything, so a test can check both the result and that nothing
 * reached the system. The URL tests cover which schemes are accepted and whether a deny pattern
 * wins. The path tests show that the granted opener scope admits no path, while an explicit
 * $DOCUMENT scope would.
 */
#include "shell/plugins/opener_plugin.hpp"

#include <gtest/gtest.h>

#include "shell/plugin_folders.hpp"

namespace qorn::shell {
namespace {

using nlohmann::json;
using qorn::testing::granted_scope;

// Records what would have been handed to the system; nothing is launched.
class Opener : public ::testing::Test {
 protected:
  Result<json> call(std::string_view command, const json& args) {
    // The scope is built anew for each call from the command name, so each command is checked
    // against its own grant.
    return run_opener_command(system_, f_, command, args, granted_scope("opener", command));
  }
  qorn::testing::PluginFolders f_;
  std::vector<std::string> opened_, revealed_;
  // The first callback receives URLs and the second receives paths to reveal. Both report success,
  // so any refusal must come from the checks.
  OpenerPlugin::System system_{[this](std::string_view t) -> Status {
                                 opened_.emplace_back(t);
                                 return {};
                               },
                               [this](const std::filesystem::path& p) -> Status {
                                 revealed_.push_back(p.string());
                                 return {};
                               }};
};

TEST_F(Opener, UrlScopeTable) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/page?q=1", true},
      {"http://localhost:1420/", true},
      {"HTTPS://example.org", true},
      {"mailto:hotro@example.org", true},
      {"tel:+84123456789", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"qorn://localhost/index.html", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    // Cleared for each case, so that a URL allowed earlier cannot make the empty check pass or
    // fail.
    opened_.clear();
    auto r = call("open_url", {{"url", url}});
    EXPECT_EQ(r.ok(), allowed) << url;
    if (allowed) {
      EXPECT_EQ(opened_, std::vector<std::string>{url});
    } else {
      EXPECT_TRUE(opened_.empty()) << url;
      // A refusal repeats the raw input, even when it is the empty string.
      EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + url);
    }
  }
}

TEST_F(Opener, DenyWinsForUrls) {
  ResolvedScope s = granted_scope("opener", "open_url");
  s.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(check_open_url(s, "https://blocked.example/x").ok());
  // Deny matching ignores the case of the scheme, so the upper-case spelling is still refused.
  EXPECT_FALSE(check_open_url(s, "HTTPS://blocked.example/x").ok());
  EXPECT_TRUE(check_open_url(s, "https://fine.example/x").ok());
}

TEST_F(Opener, OpenPathAndRevealOpenNothing) {
  for (const auto& p : {f_.home() / "Documents/a.pdf", f_.app_data(), std::filesystem::path("/etc/passwd")}) {
    auto r = call("open_path", {{"path", p.string()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not allowed to open path " + p.string());
    auto rv = call("reveal_item_in_dir", {{"paths", {p.string()}}});
    ASSERT_FALSE(rv.ok());
    EXPECT_EQ(rv.error(), "Not allowed to open path " + p.string());
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(revealed_.empty());
}

TEST_F(Opener, PathScopeWouldApplyIfGranted) {
  ResolvedScope s;
  s.allow = {{{"path", "$DOCUMENT/**"}}};
  EXPECT_TRUE(check_open_path(s, f_, (f_.home() / "Documents/a.pdf").string()).ok());
  // The text begins inside Documents, but the ".." step leaves it and the path is refused. A
  // relative path is refused outright.
  EXPECT_FALSE(check_open_path(s, f_, (f_.home() / "Documents/../.bashrc").string()).ok());
  EXPECT_FALSE(check_open_path(s, f_, "Documents/a.pdf").ok());
}

TEST_F(Opener, BadArguments) {
  EXPECT_FALSE(call("open_url", json::object()).ok());
  // An extra "with" key makes the call fail and records no open.
  EXPECT_FALSE(call("open_url", {{"url", "https://example.org"}, {"with", "firefox"}}).ok());
  EXPECT_TRUE(opened_.empty());
  auto other = call("default_urls", json::object());
  ASSERT_FALSE(other.ok());
  // A command outside this build's set fails with a message that names the plugin and the command.
  EXPECT_EQ(other.error(), "plugin:opener|default_urls is not available in this build");
}

}  // namespace
}  // namespace qorn::shell
