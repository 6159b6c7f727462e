/*
 * Checks the routing helpers the shell applies before a page's call runs. These cover which URLs
 * count as the application's own pages, how plug-in command names split, how bridge messages are
 * parsed and token-checked, how asset request paths are decoded, how event listeners are kept per
 * window, and how the injected bridge script is assembled. Every test calls free functions or an
 * EventRegistry directly, with no window or main loop.
 */
#include <gtest/gtest.h>

#include "shell/asset_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/call_route.hpp"
#include "shell/event_registry.hpp"
#include "shell/origin.hpp"

namespace {

using namespace qorn::shell;

TEST(OriginTest, OnlyTheApplicationsOwnPagesAreLocal) {
  struct Case {
    const char* url;
    const char* dev_url;
    bool local;
  };
  // Scheme and host match without regard to case, but the host must be exactly localhost with no
  // port: localhost:80 and localhost.evil.example are refused, while user info is tolerated. An
  // http page is local only when it matches the given dev_url, so port 1421 fails against 1420.
  const Case cases[] = {
      {"qorn://localhost/index.html", "", true},
      {"qorn://localhost/", "", true},
      {"QORN://LOCALHOST/course/1", "", true},
      {"qorn://localhost:80/", "", false},
      {"qorn://localhost.evil.example/", "", false},
      {"qorn://user@localhost/", "", true},
      {"https://localhost/", "", false},
      {"http://localhost:1420/", "", false},
      {"http://localhost:1420/index.html", "http://localhost:1420/", true},
      {"http://localhost:1421/", "http://localhost:1420/", false},
      {"https://evil.example/qorn://localhost/", "", false},
      {"about:blank", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_origin(c.url, c.dev_url), c.local) << c.url;
  // The origin drops path, query and fragment, lowercases scheme and host, and leaves out port 80
  // for http; a non-default port stays, as with [::1]:8443.
  EXPECT_EQ(url_origin("http://Example.COM:80/a?b#c"), "http://example.com");
  EXPECT_EQ(url_origin("https://[::1]:8443/x"), "https://[::1]:8443");
}

TEST(CallRouteTest, PluginCommandsSplitIntoPluginAndCommand) {
  auto fs = split_plugin_command("plugin:fs|exists");
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->plugin, "fs");
  EXPECT_EQ(fs->command, "exists");
  // Refused cases are a name without the plugin: prefix, a name without a bar, an empty plug-in
  // part, an empty command part, and a prefix in another case.
  for (const char* name : {"get_platform_info", "plugin:fs", "plugin:|exists", "plugin:fs|", "Plugin:fs|exists"}) {
    EXPECT_FALSE(split_plugin_command(name)) << name;
  }
}

TEST(CallRouteTest, BridgeMessagesAreCheckedBeforeAnythingRuns) {
  const std::string t = "0123abcd";
  // The second argument is the expected token; the message's token field must equal it.
  auto ok = parse_page_message(R"({"cmd":"set_storage_path","args":{"path":"/x"},"token":"0123abcd"})", t);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->command, "set_storage_path");
  EXPECT_EQ(ok->args["path"], "/x");
  auto no_args = parse_page_message(R"({"cmd":"get_platform","token":"0123abcd"})", t);
  ASSERT_TRUE(no_args.ok());
  // A missing args becomes an empty object rather than null, so commands can index it.
  EXPECT_TRUE(no_args->args.is_object());
  // Rejected cases are empty text, a non-object, truncated JSON, no cmd, a non-text cmd and an
  // empty cmd.
  for (const char* bad : {"", "[]", "{", R"({"args":{},"token":"0123abcd"})", R"({"cmd":5,"token":"0123abcd"})",
                          R"({"cmd":"","token":"0123abcd"})"}) {
    EXPECT_FALSE(parse_page_message(bad, t).ok()) << bad;
  }
}

// A frame from elsewhere embedded in the page can post to the handler too;
// without the top frame's token its call never reaches a command.
TEST(CallRouteTest, MessagesWithoutTheBridgeTokenAreRefused) {
  // A missing token, a token that differs in its last character, a number and an empty text all
  // give the same refusal text.
  for (const char* foreign : {R"({"cmd":"set_storage_path","args":{"path":"/x"}})",
                              R"({"cmd":"set_storage_path","token":"0123abcX"})",
                              R"({"cmd":"set_storage_path","token":5})", R"({"cmd":"set_storage_path","token":""})"}) {
    auto r = parse_page_message(foreign, "0123abcd");
    ASSERT_FALSE(r.ok()) << foreign;
    EXPECT_EQ(r.error(), "invalid bridge message: not from the application's page");
  }
  // An empty expected token refuses even an empty token in the message, so an unset token never
  // matches.
  EXPECT_FALSE(parse_page_message(R"({"cmd":"get_platform","token":""})", "").ok());
}

TEST(AssetProtocolTest, RequestPathsAreDecodedAndForeignHostsRefused) {
  // Paths are percent-decoded with query and fragment dropped, and a missing path becomes /. Other
  // hosts, including ones that only start with localhost, give nullopt, and so do malformed
  // escapes such as %zz or a cut-off %4.
  EXPECT_EQ(asset_request_path("qorn://localhost/index.html"), "/index.html");
  EXPECT_EQ(asset_request_path("qorn://localhost"), "/");
  EXPECT_EQ(asset_request_path("qorn://localhost/a%20b.txt?x=1#top"), "/a b.txt");
  EXPECT_EQ(asset_request_path("qorn://localhost/course/abc"), "/course/abc");
  EXPECT_EQ(asset_request_path("qorn://localhostx/index.html"), std::nullopt);
  EXPECT_EQ(asset_request_path("qorn://other/index.html"), std::nullopt);
  EXPECT_EQ(asset_request_path("qorn://localhost/%zz"), std::nullopt);
  EXPECT_EQ(asset_request_path("qorn://localhost/%4"), std::nullopt);
  EXPECT_EQ(resolve_window_url("index.html", ""), "qorn://localhost/index.html");
  EXPECT_EQ(resolve_window_url("/index.html", ""), "qorn://localhost/index.html");
  EXPECT_EQ(resolve_window_url("index.html", "http://localhost:1420/"), "http://localhost:1420/index.html");
  EXPECT_EQ(resolve_window_url("https://example.com/", ""), "https://example.com/");
}

TEST(EventRegistryTest, ListenersAreKeptPerWindowAndEvent) {
  EventRegistry r;
  // listen_page returns the listener id; its third argument is the handler number that
  // page_targets hands back.
  const auto a = r.listen_page("pin-progress", "main", 7);
  const auto b = r.listen_page("pin-progress", "other", 8);
  r.listen_page("done", "main", 9);
  ASSERT_EQ(r.page_targets("pin-progress", std::nullopt).size(), 2u);
  const auto only_main = r.page_targets("pin-progress", std::string_view("main"));
  ASSERT_EQ(only_main.size(), 1u);
  EXPECT_EQ(only_main[0].handler, 7u);
  EXPECT_EQ(only_main[0].id, a);
  // Unlistening also checks the window: id b under main removes nothing and returns false.
  EXPECT_FALSE(r.unlisten_page("pin-progress", "main", b));  // another window's listener
  EXPECT_TRUE(r.unlisten_page("pin-progress", "other", b));
  // forget_window drops every page listener of that window across all events.
  r.forget_window("main");
  EXPECT_TRUE(r.page_targets("pin-progress", std::nullopt).empty());
  EXPECT_TRUE(r.page_targets("done", std::nullopt).empty());
  int calls = 0;
  // Native listeners are C++ callbacks with no window; unlisten removes one by its id alone.
  const auto n = r.listen_native("done", [&](const nlohmann::json&) { ++calls; });
  ASSERT_EQ(r.native_targets("done").size(), 1u);
  r.native_targets("done")[0](nullptr);
  EXPECT_EQ(calls, 1);
  r.unlisten(n);
  EXPECT_TRUE(r.native_targets("done").empty());
}

TEST(EventRegistryTest, EventNamesAreRestricted) {
  // Letters, digits, -, /, : and _ pass, while spaces, quotes and non-ASCII fail; this matters
  // because event_delivery_script writes the name inside a quoted script text.
  for (const char* good : {"pin-progress", "a/b:c_d", "X1"}) EXPECT_TRUE(valid_event_name(good)) << good;
  for (const char* bad : {"", "a b", "a'b", "x\";alert(1)//", "é"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
}

TEST(BridgeScriptTest, PluginScriptsFollowTheCoreAndCannotStopEachOther) {
  // Three plug-in scripts, one empty and one that throws, are passed with the token feed.
  const std::string s = bridge_script({"window.__QORN__.os = {};", "", "throw 1;"}, "feed");
  const auto core = s.find("window.__QORN__");
  const auto os = s.find("window.__QORN__.os = {};");
  ASSERT_NE(os, std::string::npos);
  EXPECT_LT(core, os);
  // Each plug-in script sits in its own try/catch, so one that throws does not stop the scripts
  // after it.
  EXPECT_NE(s.find("try {\nthrow 1;\n} catch"), std::string::npos);
  EXPECT_NE(s.find(R"(var token = "feed";)"), std::string::npos);
  // The token replaces the placeholder, which is not left anywhere in the output.
  EXPECT_EQ(s.find("__QORN_TOKEN__"), std::string::npos);
  const std::string a = new_bridge_token();
  // A token is 32 characters long, and each call gives a different one.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, new_bridge_token());
  // The delivery script first checks that window.__QORN__ exists, then passes the number 3, the
  // event name, the id 9 and the payload JSON unchanged.
  EXPECT_EQ(event_delivery_script(3, "pin-progress", 9, R"({"p":50})"),
            R"(window.__QORN__ && window.__QORN__.__deliver(3, {event: "pin-progress", id: 9, payload: {"p":50}});)");
}

}  // namespace
