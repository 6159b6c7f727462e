/*
 * Checks the capability generated from the app's configuration and check_call's decisions over it:
 * which commands are granted, how many grants each has, the global and command scopes, and which
 * combinations of window, origin and command pass. A small hand-built Capability shows how a
 * grant's window list is matched against the caller's label. The Generator fixture runs the
 * build-time generator as a child process on small JSON documents. It expects exit code 0 for
 * well-formed input, and exit code 1 with a message naming the problem for malformed input.
 */
#include "shell/capability.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qorn::shell {
namespace {

const Capability& cap() { return generated_capability(); }

TEST(GeneratedCapability, Grants150CommandsSortedByKey) {
  std::set<std::string_view> plugins;
  ASSERT_EQ(cap().allowed.size(), 150u);
  // Strictly increasing keys mean the list is sorted and no command appears twice.
  for (std::size_t i = 1; i < cap().allowed.size(); ++i) {
    EXPECT_LT(cap().allowed[i - 1].key, cap().allowed[i].key);
  }
  for (const auto& c : cap().allowed) {
    EXPECT_TRUE(c.key.starts_with("plugin:")) << c.key;
    EXPECT_FALSE(c.grants.empty()) << c.key;
    // The substring skips the seven characters of "plugin:" and stops at the '|' that separates
    // plugin from command; for example, "plugin:fs|write" gives "fs".
    plugins.insert(c.key.substr(7, c.key.find('|') - 7));
  }
  EXPECT_EQ(plugins, (std::set<std::string_view>{"app", "dialog", "event", "fs", "image", "menu", "opener", "os", "path",
                                                 "resources", "shell", "sql", "store", "tray", "webview", "window"}));
}

TEST(GeneratedCapability, SeveralGrantsForOneCommandAtMostFive) {
  std::size_t most = 0;
  std::string_view widest;
  for (const auto& c : cap().allowed) {
    // The strict comparison keeps the first key reaching the largest count when several tie.
    if (c.grants.size() > most) {
      most = c.grants.size();
      widest = c.key;
    }
  }
  EXPECT_EQ(most, 5u);
  EXPECT_EQ(widest, "plugin:fs|write");
}

TEST(GeneratedCapability, GlobalScopesAsListed) {
  ASSERT_EQ(cap().global_scopes.size(), 2u);
  EXPECT_EQ(cap().global_scopes[0].plugin, "fs");
  EXPECT_EQ(cap().global_scopes[0].values.allow.size(), 35u);
  ASSERT_EQ(cap().global_scopes[0].values.deny.size(), 1u);
  // The deny entry is stored as JSON text, so it is parsed before the comparison.
  EXPECT_EQ(nlohmann::json::parse(cap().global_scopes[0].values.deny[0]),
            nlohmann::json({{"path", "$APPLOCALDATA/EBWebView/**"}}));
  EXPECT_EQ(cap().global_scopes[1].plugin, "opener");
  EXPECT_EQ(cap().global_scopes[1].values.allow.size(), 4u);
  ASSERT_EQ(cap().command_scopes.size(), 4u);
}

// One row of the decision table. local says whether the call comes from the app's own origin, and
// allowed is the expected outcome.
struct CallCase {
  std::string plugin, command, window;
  bool local;
  bool allowed;
};

TEST(CheckCall, WindowOriginAndCommandDecide) {
  // Besides granted and ungranted commands, the rows try labels that differ only in case, an empty
  // label, a non-local caller, an unknown plugin and an empty command.
  const CallCase cases[] = {
      {"fs", "exists", "main", true, true},
      {"fs", "write_text_file", "main", true, true},
      {"window", "title", "main", true, true},
      {"window", "set_title", "main", true, false},
      {"window", "close", "main", true, false},
      {"webview", "create_webview_window", "main", true, false},
      {"app", "version", "main", true, true},
      {"event", "emit", "main", true, true},
      {"store", "get", "main", true, true},  // granted; no store plug-in runs
      {"os", "platform", "main", true, true},
      {"shell", "open", "main", true, true},
      {"shell", "kill", "main", true, false},
      {"fs", "exists", "second", true, false},
      {"fs", "exists", "Main", true, false},
      {"fs", "exists", "", true, false},
      {"fs", "exists", "main", false, false},
      {"window", "title", "main", false, false},
      {"nosuch", "exists", "main", true, false},
      {"fs", "", "main", true, false},
  };
  for (const auto& c : cases) {
    auto r = check_call(cap(), c.plugin, c.command, c.window, c.local);
    EXPECT_EQ(r.ok(), c.allowed) << c.plugin << "|" << c.command << " from " << c.window << " local " << c.local;
    // The message is only read for rows that failed, as expected, because a passing result has no
    // error. For example, fs exists from "second" gives "Command plugin:fs|exists not allowed by
    // ACL".
    if (!c.allowed && !r.ok()) {
      EXPECT_EQ(r.error(), "Command plugin:" + c.plugin + "|" + c.command + " not allowed by ACL");
    }
  }
}

TEST(CheckCall, WritingFsCommandsCombineScopeOneWithTheGlobalScope) {
  auto read = check_call(cap(), "fs", "read_text_file", "main", true);
  ASSERT_TRUE(read.ok());
  // A reading command gets only the 35 global fs allow entries and the single deny entry.
  EXPECT_EQ(read->allow.size(), 35u);
  EXPECT_EQ(read->deny.size(), 1u);
  for (const char* cmd : {"copy_file", "create", "ftruncate", "mkdir", "remove", "rename", "truncate", "write",
                          "write_file", "write_text_file"}) {
    auto w = check_call(cap(), "fs", cmd, "main", true);
    ASSERT_TRUE(w.ok()) << cmd;
    // Scope 1 counts once even where several grants name it.
    EXPECT_EQ(w->allow.size(), 6u + 35u) << cmd;
    // The entries of scope 1 come before the global ones, and the first of them is the app data
    // folder.
    EXPECT_EQ(w->allow.front(), nlohmann::json({{"path", "$APPDATA"}})) << cmd;
    EXPECT_EQ(w->deny.size(), 1u) << cmd;
  }
}

TEST(CheckCall, ShellAndOpenerScopes) {
  // The single allow entry expected for shell execute and spawn: a sidecar named binaries/stream
  // that accepts arguments.
  const nlohmann::json stream = {{"name", "binaries/stream"}, {"sidecar", true}, {"args", true}};
  for (const char* cmd : {"execute", "spawn"}) {
    auto r = check_call(cap(), "shell", cmd, "main", true);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->allow.size(), 1u);
    EXPECT_EQ(r->allow[0], stream);
  }
  auto open = check_call(cap(), "shell", "open", "main", true);
  ASSERT_TRUE(open.ok());
  // shell open is granted but carries no scope entries at all.
  EXPECT_TRUE(open->allow.empty());

  auto path = check_call(cap(), "opener", "open_path", "main", true);
  ASSERT_TRUE(path.ok());
  ASSERT_EQ(path->allow.size(), 5u);
  // open_path's first allow value is a plain string, not an object, and open_path has one more
  // entry than open_url.
  EXPECT_EQ(path->allow[0], nlohmann::json("opener:allow-open-url"));
  auto url = check_call(cap(), "opener", "open_url", "main", true);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->allow.size(), 4u);
}

TEST(CheckCall, GrantWithoutWindowMatchesNoCaller) {
  constexpr std::string_view main_only[] = {"main"};
  constexpr std::string_view any_label[] = {"*"};
  // The first grant has an empty window list and the second names only main. plugin:a|zero gets
  // only the first grant through span(grants, 1).
  const Grant grants[] = {{std::span<const std::string_view>{}, true, 0}, {std::span(main_only), true, 0}};
  const Grant wide[] = {{std::span(any_label), true, 0}};
  const CommandGrants allowed[] = {{"plugin:a|one", std::span(grants)}, {"plugin:a|two", std::span(wide)},
                                   {"plugin:a|zero", std::span(grants, 1)}};
  const Capability c{std::span(allowed), {}, {}};
  // one passes only through its main grant. zero, which holds only the empty-list grant, lets no
  // caller through. The "*" grant of two matches any label but still refuses a non-local caller.
  EXPECT_TRUE(check_call(c, "a", "one", "main", true).ok());
  EXPECT_FALSE(check_call(c, "a", "one", "other", true).ok());
  EXPECT_FALSE(check_call(c, "a", "zero", "main", true).ok());
  EXPECT_TRUE(check_call(c, "a", "two", "other", true).ok());
  EXPECT_FALSE(check_call(c, "a", "two", "other", false).ok());
}

// The generator is a build step; a malformed capability must stop the build.
class Generator : public ::testing::Test {
 protected:
  // Writes json to cap.json and runs the generator from QORN_TEST_BINARY_DIR, or from the current
  // folder when that is unset, with stderr merged into stdout. It collects all output and returns
  // the exit code, or -1 if the process cannot start or does not exit normally.
  int run(const std::string& json, std::string* output = nullptr) {
    const auto in = dir_ / "cap.json";
    const auto out = dir_ / "cap.cpp";
    testing_write(in, json);
    const char* bin = std::getenv("QORN_TEST_BINARY_DIR");
    const std::string tool = std::string(bin ? bin : ".") + "/tools/gen_capability";
    // Each path is wrapped in single quotes so the shell keeps spaces inside it as one argument.
    const std::string cmd = "'" + tool + "' '" + in.string() + "' '" + out.string() + "' 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
    const int status = ::pclose(p);
    if (output != nullptr) *output = text;
    // WIFEXITED excludes ending by a signal, for which WEXITSTATUS would give no real exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static void testing_write(const std::filesystem::path& p, const std::string& s) { qorn::testing::write_bytes(p, s); }
  // Builds a minimal document in which one permission refers to command scope 1. Only the window
  // list and that scope's allow values vary between cases.
  static std::string doc(const std::string& windows, const std::string& scope_value) {
    return R"({"windows": )" + windows + R"(, "origin": "local",
      "permissions": [{"identifier": "fs:x", "commands": ["plugin:fs|exists"], "scope": 1}],
      "command_scopes": [{"number": 1, "allow": [)" + scope_value + R"(], "deny": []}]})";
  }
  qorn::testing::TempDir tmp_;
  // This initializer may read tmp_ because tmp_ is declared, and therefore constructed, first.
  std::filesystem::path dir_ = tmp_.path();
};

TEST_F(Generator, AcceptsWellFormedCapability) {
  std::string out;
  // A path under a known variable ending in ** and a URL with a scheme and host are both accepted.
  EXPECT_EQ(run(doc(R"(["main"])", R"({"path": "$APPDATA/**"}, {"url": "https://*"})"), &out), 0) << out;
}

TEST_F(Generator, MalformedPatternsAreBuildErrors) {
  // Each case pairs a document with a fragment the generator's output must contain. The last rows
  // break the origin, the command form, the scope reference and the JSON syntax.
  const std::pair<std::string, std::string> cases[] = {
      {doc(R"(["ma in"])", R"({"path": "$APPDATA"})"), "window pattern"},
      {doc(R"([""])", R"({"path": "$APPDATA"})"), "window pattern is empty"},
      {doc(R"(["main"])", R"({"path": "$NOWHERE/**"})"), "unknown variable"},
      {doc(R"(["main"])", R"({"path": "/etc/**"})"), "does not begin with a path variable"},
      {doc(R"(["main"])", R"({"path": "$APPDATA/../x"})"), "\"..\" component"},
      {doc(R"(["main"])", R"({"path": "$APPDATA//x"})"), "empty component"},
      {doc(R"(["main"])", R"({"path": "$APPDATA/a**"})"), "mixes"},
      {doc(R"(["main"])", R"({"url": "//no-scheme"})"), "has no scheme"},
      {doc(R"(["main"])", R"({"url": "https:"})"), "nothing after its scheme"},
      {doc(R"(["main"])", R"({"colour": "red"})"), "needs \"path\", \"url\" or \"name\""},
      {R"({"windows": ["main"], "origin": "remote", "permissions": [], "command_scopes": []})", "origin"},
      {R"({"windows": ["main"], "origin": "local", "permissions": [{"identifier": "x", "commands": ["fs|exists"]}], "command_scopes": []})",
       "not of the form"},
      {R"({"windows": ["main"], "origin": "local", "permissions": [{"identifier": "x", "commands": ["plugin:fs|exists"], "scope": 9}], "command_scopes": []})",
       "names no command scope"},
      {"{not json", "not valid JSON"},
  };
  for (const auto& [json, fragment] : cases) {
    std::string out;
    // Every rejected document must exit with exactly 1, not merely with a nonzero code.
    EXPECT_EQ(run(json, &out), 1) << json;
    EXPECT_NE(out.find(fragment), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qorn::shell
