/*
 * Tests how OS facts are gathered, how POSIX locale names become BCP 47 tags, and how the os
 * plugin serves these facts. os_command answers one fact for each command name. os_init_script
 * embeds all the facts as a JSON object inside a fixed script. The test parses the text between
 * the known prefix and the closing ");" to prove the facts stay data.
 */
#include "shell/plugins/os_plugin.hpp"

#include <gtest/gtest.h>

#include "platform/os_info.hpp"

namespace qorn::shell {
namespace {

using nlohmann::json;

// These exact values hold only when the tests run on Linux.
TEST(OsFacts, ThisBuild) {
  const auto f = platform::os_facts();
  EXPECT_EQ(f.platform, "linux");
  EXPECT_EQ(f.os_type, "linux");
  EXPECT_EQ(f.family, "unix");
  EXPECT_EQ(f.exe_extension, "");
  EXPECT_EQ(f.eol, "\n");
  EXPECT_FALSE(f.version.empty());
  EXPECT_FALSE(f.arch.empty());
}

TEST(OsFacts, LocaleInBcp47Form) {
  // The codeset after "." and the modifier after "@" are dropped, and "_" becomes "-". "C",
  // "POSIX", their codeset forms and "" give no tag.
  EXPECT_EQ(platform::bcp47_from_posix_locale("en_US.UTF-8"), "en-US");
  EXPECT_EQ(platform::bcp47_from_posix_locale("vi_VN"), "vi-VN");
  EXPECT_EQ(platform::bcp47_from_posix_locale("de_DE@euro"), "de-DE");
  EXPECT_EQ(platform::bcp47_from_posix_locale("fr"), "fr");
  EXPECT_EQ(platform::bcp47_from_posix_locale("C"), std::nullopt);
  EXPECT_EQ(platform::bcp47_from_posix_locale("C.UTF-8"), std::nullopt);
  EXPECT_EQ(platform::bcp47_from_posix_locale("POSIX"), std::nullopt);
  EXPECT_EQ(platform::bcp47_from_posix_locale(""), std::nullopt);
}

platform::OsFacts sample() {
  // Values follow the field order of OsFacts. The test below expects, for example, "version" to
  // answer "12" and "locale" to answer "vi-VN".
  return {"linux", "linux", "unix", "12", "x86_64", "", "\n", std::string("vi-VN")};
}

TEST(OsPlugin, CommandsAnswerTheFacts) {
  const auto f = sample();
  const std::pair<const char*, json> cases[] = {
      {"platform", "linux"}, {"os_type", "linux"}, {"family", "unix"},    {"version", "12"},
      {"arch", "x86_64"},    {"exe_extension", ""}, {"locale", "vi-VN"},
  };
  for (const auto& [cmd, expected] : cases) {
    auto r = os_command(f, cmd);
    ASSERT_TRUE(r.ok()) << cmd;
    EXPECT_EQ(*r, expected) << cmd;
  }
  auto none = sample();
  // A missing locale is answered as JSON null, not as an error.
  none.locale.reset();
  EXPECT_EQ(*os_command(none, "locale"), json(nullptr));
  auto host = os_command(f, "hostname");
  ASSERT_FALSE(host.ok());
  EXPECT_EQ(host.error(), "plugin:os|hostname is not available in this build");
}

TEST(OsPlugin, InitScriptCarriesTheFactsAsData) {
  auto f = sample();
  // The quotes and parentheses would end the call if inserted raw. Parsing the body back shows the
  // value arrives as one escaped string.
  f.version = "12\"); alert(1); (\"";  // a hostile text stays a string
  const auto script = os_init_script(f);
  const std::string prefix = "window.__QORN__.os = Object.freeze(";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // Removing the prefix length and the two characters of ");" leaves exactly the object.
  const auto body = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_EQ(body["platform"], "linux");
  EXPECT_EQ(body["version"], f.version);
  EXPECT_EQ(body["eol"], "\n");
  EXPECT_EQ(body["family"], "unix");
  EXPECT_EQ(body["exe_extension"], "");
  EXPECT_EQ(body["locale"], "vi-VN");
  EXPECT_EQ(body["arch"], "x86_64");
  EXPECT_EQ(body["os_type"], "linux");
}

}  // namespace
}  // namespace qorn::shell
