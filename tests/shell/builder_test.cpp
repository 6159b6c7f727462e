// The whole shell in this process under the X display of the test run: the
// window from the context, the setup hook, a call from the page through the
// bridge to the command handler, a held-back close, and the end of the loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/app_core.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/gtk.hpp"
#include "shell/window.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qorn::shell;
using nlohmann::json;

constexpr WindowConfig kWindows[] = {{"main", "index.html", "qorn-xa", 800, 600, true, true, true, true}};
const AppConfig kConfig{"qorn-xa", "3.0.16", "com.qorn.ufz", "http://localhost:1420/", kWindows, {}};
const PackageInfo kPackage{"qorn-xa", "3.0.16", "you"};
const Capability kNoGrants{};

struct Counter {
  int value = 0;
};

struct Seen {
  bool hook_ran = false;
  std::string title;
  int width = 0, height = 0;
  bool resizable = false, decorated = false;
  std::vector<WindowEventKind> events;
  json probe_args;
  std::string probe_window;
  std::string page_answer;
  int close_requests = 0;
};

// Polls, bounded, until the page has answered; then asks to close twice.
gboolean drive(gpointer data) {
  auto* ctx = static_cast<std::pair<std::shared_ptr<AppCore>, Seen*>*>(data);
  static int ticks = 0;
  auto window = ctx->first->window("main");
  if (!window || window->gtk_window() == nullptr) return G_SOURCE_REMOVE;
  if (++ticks > 150) {  // 30 s
    ADD_FAILURE() << "the page never answered";
    gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
    return G_SOURCE_REMOVE;
  }
  if (ctx->second->page_answer.empty()) {
    window->evaluate(
        "window.__QORN__ && window.__QORN__.invoke('probe', {x: 1, text: 'Xin chào'})"
        ".then(v => window.__QORN__.invoke('report', {answer: JSON.stringify(v)}))");
    return G_SOURCE_CONTINUE;
  }
  // One close request per tick: the first is held back by the handler, the
  // second is not, and then the window is gone.
  if (GtkWindow* gw = window->gtk_window()) gtk_window_close(gw);
  return G_SOURCE_CONTINUE;
}

TEST(BuilderTest, RunsTheWindowAndTheBridgeUntilTheWindowIsGone) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
  qorn::testing::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  const Context context{kConfig, kPackage, kNoGrants, detail::embedded_assets()};

  Seen seen;
  std::pair<std::shared_ptr<AppCore>, Seen*> drive_ctx{nullptr, &seen};
  Builder builder;
  builder.manage(std::make_shared<Counter>());
  builder.invoke_handler([&seen](Invoke& call) {
    if (call.command == "probe") {
      seen.probe_args = call.args;
      seen.probe_window = call.window_label;
      call.responder.resolve(json{{"state", call.app.state<Counter>() != nullptr}});
      return true;
    }
    if (call.command == "report") {
      seen.page_answer = call.args.value("answer", "");
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  });
  builder.setup([&](AppHandle& app) -> qorn::Status {
    seen.hook_ran = true;
    auto main = app.get_window("main");
    if (!main) return qorn::make_error("no main window");
    auto* gw = static_cast<GtkWindow*>(main->gtk_window());
    seen.title = main->title();
    gtk_window_get_default_size(gw, &seen.width, &seen.height);
    seen.resizable = gtk_window_get_resizable(gw) == TRUE;
    seen.decorated = gtk_window_get_decorated(gw) == TRUE;
    main->on_window_event([&seen](const WindowEvent& e) {
      seen.events.push_back(e.kind);
      if (e.kind == WindowEventKind::close_requested && ++seen.close_requests == 1) e.prevent_close();
    });
    drive_ctx.first = app.core();
    g_timeout_add(200, drive, &drive_ctx);
    return {};
  });
  const auto ran = builder.run(context);
  ASSERT_TRUE(ran.ok()) << ran.error();

  EXPECT_TRUE(seen.hook_ran);
  EXPECT_EQ(seen.title, "qorn-xa");
  EXPECT_EQ(seen.width, 800);
  EXPECT_EQ(seen.height, 600);
  EXPECT_TRUE(seen.resizable);
  EXPECT_TRUE(seen.decorated);
  EXPECT_EQ(seen.probe_window, "main");
  EXPECT_EQ(seen.probe_args, (json{{"x", 1}, {"text", "Xin chào"}}));
  EXPECT_EQ(seen.page_answer, R"({"state":true})");
  EXPECT_EQ(seen.close_requests, 2);
  ASSERT_FALSE(seen.events.empty());
  EXPECT_EQ(seen.events.back(), WindowEventKind::destroyed);
  // The web view kept its data where the capability's deny rule expects it.
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "com.qorn.ufz" / "EBWebView"));
}

}  // namespace
