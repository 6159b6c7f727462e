// The plug-ins behind the real capability check and routing of the shell,
// with the application's folders in a temporary home and no window.

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "shell/app_core.hpp"
#include "shell/dispatch.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/plugins/fs_plugin.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/plugins/os_plugin.hpp"
#include "shell/plugins/shell_plugin.hpp"
#include "shell/plugins/sql_plugin.hpp"
#include "shell/responder_state.hpp"
#include "support/temp_dir.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The application's page address; calls from it are judged under the generated capability.
constexpr std::string_view kPage = "qorn://localhost/index.html";

// The outcome of one call: value holds the parsed JSON answer when ok, error holds the refusal
// text otherwise.
struct Answer {
  bool ok;
  json value;        // when ok
  std::string error;  // when not
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    mark_main_thread();
    ::setenv("HOME", home().c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    fs::create_directories(home() / "Documents");
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_os_plugin());
    // The shell and opener plug-ins get openers that record the target in opened_ instead of
    // launching anything, so tests can check which links got through.
    plugins.push_back(std::make_unique<ShellPlugin>([this](std::string_view t) -> Status {
      opened_.emplace_back(t);
      return {};
    }));
    plugins.push_back(make_sql_plugin());
    plugins.push_back(make_fs_plugin());
    plugins.push_back(std::make_unique<OpenerPlugin>(OpenerPlugin::System{
        [this](std::string_view t) -> Status {
          opened_.emplace_back(t);
          return {};
        },
        [](const fs::path&) -> Status { return make_error("no file manager in tests"); }}));
    plugins.push_back(make_path_plugin());
    // generated_context carries the configuration and capability of the real build, so these tests
    // check the shipped permissions.
    core_ = std::make_shared<AppCore>(generated_context(), StateMap{}, std::move(plugins), InvokeHandler{}, 2);
    auto handle = core_->handle();
    // setup runs once AppCore holds the plug-ins; the sql plug-in's preload happens here, which
    // PreloadedDatabaseInTheConfigFolder relies on.
    for (const auto& p : core_->plugins()) p->setup(handle);
  }
  void TearDown() override {
    // The core is dropped first, then pending main-loop sources are drained so callbacks queued
    // during the test run before HOME is restored.
    core_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }

  Answer call(std::string_view command, json args, std::string_view window = "main", std::string_view page = kPage) {
    // The answer slot is shared with the responder, so a callback that runs after call returns
    // still writes into live memory.
    auto got = std::make_shared<std::optional<Answer>>();
    auto responder = make_responder([got](bool ok, std::string text) {
      *got = ok ? Answer{true, json::parse(text), {}} : Answer{false, nullptr, std::move(text)};
    });
    dispatch_call(*core_, window, page, PageCall{std::string(command), std::move(args)}, std::move(responder));
    // Answers come back through the main loop; bounded so a lost one fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!got->has_value() && std::chrono::steady_clock::now() < deadline) {
      // When the main context has nothing ready, sleep briefly instead of spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got->value_or(Answer{false, nullptr, "no answer"});
  }

  fs::path home() const { return tmp_.path() / "home"; }
  fs::path app_data() const { return home() / ".local/share/com.qorn.ufz"; }

  qorn::testing::TempDir tmp_;
  // The old HOME is captured when the fixture is built, before SetUp overwrites it.
  std::optional<std::string> old_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  std::shared_ptr<AppCore> core_;
  std::vector<std::string> opened_;
};

TEST_F(Dispatch, FrontEndFileRoadThroughTheShell) {
  // resolve_directory answers a JSON string, and AppData maps to the folder under the temporary
  // HOME.
  auto dir = call("plugin:path|resolve_directory", {{"directory", "AppData"}});
  ASSERT_TRUE(dir.ok) << dir.error;
  EXPECT_EQ(dir.value, app_data().string());
  auto joined = call("plugin:path|join", {{"paths", {dir.value, "qorn"}}});
  ASSERT_TRUE(joined.ok);
  auto mk = call("plugin:fs|mkdir", {{"path", joined.value}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(mk.ok) << mk.error;
  // A relative path with baseDir is resolved against that folder, so this writes under app_data().
  auto w = call("plugin:fs|write_text_file", {{"path", "qorn/auth.dat"}, {"data", "{}"}, {"options", {{"baseDir", "AppData"}}}});
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(qorn::testing::read_bytes(app_data() / "qorn/auth.dat"), "{}");
  auto doc = call("plugin:fs|write_text_file", {{"path", "qorn/courses.dat"}, {"data", "[]"}, {"options", {{"baseDir", "Document"}, {"append", false}}}});
  EXPECT_FALSE(doc.ok);  // the folder is not there yet
  ASSERT_TRUE(call("plugin:fs|mkdir", {{"path", "qorn"}, {"options", {{"baseDir", "Document"}}}}).ok);
  EXPECT_TRUE(call("plugin:fs|write_text_file", {{"path", "qorn/courses.dat"}, {"data", "[]"}, {"options", {{"baseDir", "Document"}}}}).ok);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", "qorn/courses.dat"}, {"options", {{"baseDir", "Document"}}}}).value, true);
}

TEST_F(Dispatch, RefusalsFromTheCapabilityAndTheScopes) {
  fs::create_directories(app_data() / "EBWebView");
  const auto web_file = (app_data() / "EBWebView/Local Storage").string();
  auto denied = call("plugin:fs|write_text_file", {{"path", web_file}, {"data", "x"}});
  // The refusal names the path as given, and the file is not created.
  EXPECT_EQ(denied.error, "forbidden path: " + web_file);
  EXPECT_FALSE(fs::exists(web_file));
  EXPECT_EQ(call("plugin:fs|exists", {{"path", "/etc/passwd"}}).error, "forbidden path: /etc/passwd");
  // A call from another window or another origin is refused by the ACL before any fs scope is
  // consulted.
  EXPECT_EQ(call("plugin:fs|exists", {{"path", app_data().string()}}, "second").error,
            "Command plugin:fs|exists not allowed by ACL");
  EXPECT_EQ(call("plugin:fs|exists", {{"path", app_data().string()}}, "main", "https://evil.example/").error,
            "Command plugin:fs|exists not allowed by ACL");
  EXPECT_EQ(call("plugin:window|set_title", {{"title", "x"}}).error, "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(call("plugin:fs|watch", {{"paths", {app_data().string()}}}).error,
            "plugin:fs|watch is not available in this build");
  // execute is checked against the configured program scope; /bin/sh is not in it, so nothing
  // runs.
  EXPECT_EQ(call("plugin:shell|execute", {{"program", "/bin/sh"}, {"args", {"-c", "touch /tmp/qorn-pwned"}}}).error,
            "program not allowed on the configured shell scope: /bin/sh");
  // The opener refuses file URLs and opening a folder; shell open refuses a javascript URL, and
  // store is not a loaded plug-in.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).error,
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", (home() / "Documents").string()}}).error,
            "Not allowed to open path " + (home() / "Documents").string());
  EXPECT_FALSE(call("plugin:shell|open", {{"path", "javascript:alert(1)"}}).ok);
  EXPECT_FALSE(call("plugin:store|get", {{"key", "x"}}).ok);
  // None of the refused calls reached the recording openers.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(Dispatch, LinksReachTheInjectedOpener) {
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://github.com/qorn/releases"}}).ok);
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:hotro@example.org"}}).ok);
  // Both plug-ins pass the target on unchanged, in call order.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://github.com/qorn/releases", "mailto:hotro@example.org"}));
}

TEST_F(Dispatch, PreloadedDatabaseInTheConfigFolder) {
  // The configuration's preload list opened "sqlite:database.db" at setup.
  auto loaded = call("plugin:sql|load", {{"db", "sqlite:database.db"}});
  ASSERT_TRUE(loaded.ok) << loaded.error;
  ASSERT_TRUE(call("plugin:sql|execute", {{"db", "sqlite:database.db"}, {"query", "CREATE TABLE IF NOT EXISTS a (t TEXT)"}}).ok);
  auto ins = call("plugin:sql|execute", {{"db", "sqlite:database.db"}, {"query", "INSERT INTO a VALUES (?)"}, {"values", {"v"}}});
  ASSERT_TRUE(ins.ok) << ins.error;
  // The insert answers [1, 1] for the first row into a new table.
  EXPECT_EQ(ins.value, json::array({1, 1}));
  auto rows = call("plugin:sql|select", {{"db", "sqlite:database.db"}, {"query", "SELECT t FROM a"}});
  EXPECT_EQ(rows.value, json::array({{{"t", "v"}}}));
  // The database file lives in the app config folder, which in this layout is the same folder as
  // app_data().
  EXPECT_TRUE(fs::exists(app_data() / "database.db"));
}

TEST_F(Dispatch, OsFactsAnswer) {
  EXPECT_EQ(call("plugin:os|platform", json::object()).value, "linux");
  EXPECT_EQ(call("plugin:os|family", json::object()).value, "unix");
  // Linux executables have no extension, so the answer is an empty string.
  EXPECT_EQ(call("plugin:os|exe_extension", json::object()).value, "");
}

}  // namespace
}  // namespace qorn::shell
