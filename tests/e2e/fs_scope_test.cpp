// The file-system plug-in as the page sees it: the home folder is allowed,
// the web view's own data folder is refused even though it lies inside
// allowed folders.

#include <filesystem>
#include <string>

#include "e2e/app_session.hpp"

namespace qorn::e2e {
namespace {

namespace fs = std::filesystem;

class FsScopeTest : public AppSessionTest {};

TEST_F(FsScopeTest, PathUnderHomeIsAllowed) {
  const fs::path folder = home_.home() / "notes";
  EXPECT_EQ(resolved("plugin:fs|exists", {{"path", folder.string()}}), "false");
  resolved("plugin:fs|mkdir", {{"path", folder.string()}});
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(resolved("plugin:fs|exists", {{"path", folder.string()}}), "true");
}

TEST_F(FsScopeTest, WebViewDataFolderIsForbidden) {
  const fs::path target = home_.app_data() / "EBWebView" / "x";
  EXPECT_EQ(rejected("plugin:fs|exists", {{"path", target.string()}}), "forbidden path: " + target.string());
  EXPECT_EQ(rejected("plugin:fs|mkdir", {{"path", target.string()}}), "forbidden path: " + target.string());
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace qorn::e2e
