/*
 * Tests the project configuration checks and the generator that turns a configuration into source.
 * Window and development URLs are accepted or refused one string at a time. A known-good
 * configuration is parsed into typed fields and rendered, and each malformed setting yields an
 * error naming it. The generator program must exit non-zero on a bad URL. valid_config is the
 * baseline that later tests change one key at a time.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "conf_check.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qorn::tools;
using nlohmann::json;

TEST(ConfCheckTest, WindowUrls) {
  for (const char* good : {"index.html", "settings/about.html", "index.html?x=1#top", "a%20b.html",
                           "https://example.com/", "http://localhost:1420/index.html"}) {
    // The streamed string names which input failed, since one EXPECT line covers the whole loop.
    EXPECT_TRUE(check_window_url(good).ok()) << good;
  }
  // Refused forms include an empty string, an unescaped space, a percent sign not followed by two
  // hex digits, a host-only form starting with //, the application's own qorn scheme, a javascript
  // URL, an https URL with no host, a space in a host and a second # marker.
  for (const char* bad : {"", "index .html", "bad%zz.html", "//host/x", "qorn://localhost/index.html",
                          "javascript:alert(1)", "https://", "http://exa mple.com/", "index.html#a#b"}) {
    EXPECT_FALSE(check_window_url(bad).ok()) << bad;
  }
}

TEST(ConfCheckTest, DevelopmentUrls) {
  for (const char* good : {"http://localhost:1420/", "http://127.0.0.1:1420", "https://[::1]:5173/app"}) {
    EXPECT_TRUE(check_dev_url(good).ok()) << good;
  }
  // Both port 0 and port 70000 are refused, as is a port with a letter in it, a URL with user
  // info, a host with an empty label and a URL with no host.
  for (const char* bad : {"localhost:1420", "ftp://localhost/", "http://localhost:0/", "http://localhost:70000/",
                          "http://localhost:14a0/", "http://user@localhost/", "http://loc..alhost/", "http:///x"}) {
    EXPECT_FALSE(check_dev_url(bad).ok()) << bad;
  }
}

json valid_config() {
  return json::parse(R"({
    "productName": "qorn-xa", "version": "3.0.16", "identifier": "com.qorn.ufz",
    "build": {"devUrl": "http://localhost:1420/"},
    "app": {"windows": [{"label": "main", "url": "index.html", "title": "qorn-xa", "width": 800, "height": 600}]},
    "plugins": {"sql": {"preload": ["sqlite:database.db"]}},
    "package": {"authors": "you"}
  })");
}

TEST(ConfCheckTest, TheProjectConfigurationIsRead) {
  auto c = parse_project_config(valid_config());
  ASSERT_TRUE(c.ok()) << c.error();
  // resizable and decorations are absent from the JSON, so these true values are defaults;
  // package_name matches productName because package gives only authors.
  EXPECT_EQ(c->version_major, 3);
  EXPECT_EQ(c->version_patch, 16);
  ASSERT_EQ(c->windows.size(), 1u);
  EXPECT_TRUE(c->windows[0].resizable);
  EXPECT_TRUE(c->windows[0].decorations);
  EXPECT_EQ(c->sql_preload, std::vector<std::string>{"sqlite:database.db"});
  EXPECT_EQ(c->package_name, "qorn-xa");
  // The checks look only for fragments of the rendered source, so its layout can change without
  // breaking this test.
  const std::string source = context_source(*c);
  EXPECT_NE(source.find(".url = \"index.html\""), std::string::npos);
  EXPECT_NE(source.find("generated_context()"), std::string::npos);
}

TEST(ConfCheckTest, MalformedSettingsAreNamed) {
  struct Case {
    const char* pointer;
    json value;
    const char* fragment;
  };
  const Case cases[] = {
      {"/app/windows/0/url", "index .html", "malformed url"},
      {"/build/devUrl", "localhost:1420", "malformed devUrl"},
      {"/version", "3.0", "MAJOR.MINOR.PATCH"},
      {"/identifier", "qorn", "reverse domain"},
      {"/app/windows/0/width", -5, "\"width\""},
      {"/app/windows/0/resizable", "yes", "\"resizable\""},
      {"/app/windows/0/colour", "red", "unknown setting \"colour\""},
  };
  for (const auto& c : cases) {
    json conf = valid_config();
    // Assigning through a json_pointer reaches nested keys and creates a key that is missing,
    // which is how the colour case adds an unknown setting.
    conf[json::json_pointer(c.pointer)] = c.value;
    auto r = parse_project_config(conf);
    ASSERT_FALSE(r.ok()) << c.pointer;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
  }
}

// The generator is what the build runs: a malformed URL must make it fail.
TEST(ConfCheckTest, TheGeneratorFailsTheBuildOnAMalformedUrl) {
  qorn::testing::TempDir dir;
  json conf = valid_config();
  qorn::testing::write_bytes(dir / "ok.json", conf.dump());
  conf["app"]["windows"][0]["url"] = "http://exa mple.com/";
  qorn::testing::write_bytes(dir / "bad.json", conf.dump());
  // Gives the generator's path; its exit status comes back through std::system, and stderr is
  // discarded so the expected failure leaves no noise.
  const std::string tool = QORN_TEST_GEN_CONTEXT;
  const auto run = [&](const char* name) {
    const std::string cmd = tool + " " + (dir / name).string() + " " + (dir / "out.cpp").string() + " 2>/dev/null";
    return std::system(cmd.c_str());
  };
  // The good run must succeed and write a file containing kConfig; the bad run reuses the output
  // path, so only its exit status is checked.
  EXPECT_EQ(run("ok.json"), 0);
  EXPECT_NE(qorn::testing::read_bytes(dir / "out.cpp").find("kConfig"), std::string::npos);
  EXPECT_NE(run("bad.json"), 0);
}

}  // namespace
