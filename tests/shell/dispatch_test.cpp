/*
 * Drives dispatch_call against an AppCore built from a hand-written context and checks how page
 * calls are routed and refused. The fixture loads the app and event plug-ins plus a handler for
 * the program's own commands echo, needs_path and boom. handled_ records what that handler ran, so
 * tests can show that refused calls ran nothing. The test thread is marked as main, so call reads
 * each answer synchronously. A last test checks typed state lookup, sidecar paths and the context
 * on an AppHandle.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/app_core.hpp"
#include "shell/dispatch.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/responder_state.hpp"

namespace {

using namespace qorn::shell;
using nlohmann::json;

// A capability made for this test: the app and event commands for window
// "main" from the application's own pages, plus two the shell cannot serve.
constexpr std::string_view kMain[] = {"main"};
const Grant kGrantMain[] = {{kMain, true, 0}};
// Only these eight commands pass the capability check; store|get and app|show are granted so tests
// can reach the refusals that come after the ACL.
const CommandGrants kAllowed[] = {
    {"plugin:app|name", kGrantMain},       {"plugin:app|show", kGrantMain},      {"plugin:app|version", kGrantMain},
    {"plugin:event|emit", kGrantMain},     {"plugin:event|emit_to", kGrantMain}, {"plugin:event|listen", kGrantMain},
    {"plugin:event|unlisten", kGrantMain}, {"plugin:store|get", kGrantMain},
};
const Capability kCapability{kAllowed, {}, {}};
constexpr WindowConfig kWindows[] = {{"main", "index.html", "qorn-xa", 800, 600, true, true, true, true}};
constexpr std::string_view kNoPreload[] = {"sqlite:database.db"};
const AppConfig kConfig{"qorn-xa", "3.0.16", "com.qorn.ufz", "http://localhost:1420/", kWindows, kNoPreload};
const PackageInfo kPackage{"qorn-xa", "3.0.16", "you"};
const AssetTable kAssets({}, {});
const Context kContext{kConfig, kPackage, kCapability, kAssets};

// The address the application's own pages are served from; calls from it count as the
// application's origin in the tests below.
constexpr const char* kAppPage = "qorn://localhost/index.html";

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mark_main_thread();
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_app_plugin());
    plugins.push_back(make_event_plugin());
    core_ = std::make_shared<AppCore>(
        kContext, StateMap{}, std::move(plugins),
        [this](Invoke& call) {
          // The handler returns true when it takes a command and false otherwise; false leads
          // dispatch to answer "Command <name> not found", as the nope case shows.
          if (call.command == "echo") {
            handled_.push_back(call.command);
            call.responder.resolve(call.args);
            return true;
          }
          if (call.command == "needs_path") {
            // command_arg reads and type-checks one key, and its error text is passed on verbatim,
            // which is what the refusal test matches word for word.
            auto path = command_arg<std::string>(call, "path");
            if (!path) {
              call.responder.reject(path.error());
            } else {
              handled_.push_back(*path);
              call.responder.resolve(nullptr);
            }
            return true;
          }
          // This throw is left to escape the handler; dispatch turns it into a rejection reading
          // "command boom failed: kaput".
          if (call.command == "boom") throw std::runtime_error("kaput");
          return false;
        },
        2);
  }

  // The answer of one call; the test thread is the main thread, so answers
  // are given before dispatch returns.
  std::pair<bool, std::string> call(const std::string& command, json args = json::object(),
                                    const std::string& window = "main", const std::string& page = kAppPage) {
    // The placeholder text stays if no responder fires, so a lost answer shows up in the failure
    // output.
    std::pair<bool, std::string> answer{false, "<no answer>"};
    dispatch_call(*core_, window, page, PageCall{command, std::move(args)},
                  make_responder([&](bool ok, std::string text) {
                    answer = {ok, std::move(text)};
                  }));
    return answer;
  }

  std::shared_ptr<AppCore> core_;
  std::vector<std::string> handled_;
};

TEST_F(DispatchTest, TheProgramsOwnCommandsReachTheHandlerWithTheirArguments) {
  // Arguments reach the handler as JSON and come back serialized compactly; resolve(nullptr)
  // serializes to the text null.
  EXPECT_EQ(call("echo", {{"a", 1}}), std::make_pair(true, std::string(R"({"a":1})")));
  EXPECT_EQ(call("needs_path", {{"path", "/tmp/x"}}), std::make_pair(true, std::string("null")));
  EXPECT_EQ(handled_, (std::vector<std::string>{"echo", "/tmp/x"}));
}

TEST_F(DispatchTest, RefusalsNameWhatWasWrongAndNothingRuns) {
  // A name with no plug-in command after "plugin:" gets the same not-found text as an unknown
  // command.
  EXPECT_EQ(call("nope"), std::make_pair(false, std::string("Command nope not found")));
  EXPECT_EQ(call("plugin:fs"), std::make_pair(false, std::string("Command plugin:fs not found")));
  EXPECT_EQ(call("needs_path", json::object()),
            std::make_pair(false, std::string("invalid args `path` for command `needs_path`: command needs_path "
                                              "missing required key path")));
  EXPECT_EQ(call("needs_path", {{"path", 5}}),
            std::make_pair(false, std::string("invalid args `path` for command `needs_path`: invalid type: integer "
                                              "`5`, expected a string")));
  // Argument errors stop the call before the handler records anything, so handled_ stays empty.
  EXPECT_TRUE(handled_.empty());
}

TEST_F(DispatchTest, PluginCommandsPassTheCapabilityFirst) {
  // App plug-in answers are JSON strings, hence the quotes inside the text.
  EXPECT_EQ(call("plugin:app|version"), std::make_pair(true, std::string("\"3.0.16\"")));
  EXPECT_EQ(call("plugin:app|name"), std::make_pair(true, std::string("\"qorn-xa\"")));
  // The capability is checked first, then whether the plug-in runs, then whether it offers the
  // command; window|set_title is not granted, so it fails at the first step.
  const auto refused = call("plugin:window|set_title", {{"value", "x"}});
  EXPECT_FALSE(refused.first);
  EXPECT_NE(refused.second.find("not allowed by ACL"), std::string::npos) << refused.second;
  // Granted, but no such plug-in runs.
  EXPECT_EQ(call("plugin:store|get"), std::make_pair(false, std::string("plugin store not found")));
  // Granted, but the plug-in does not offer it.
  EXPECT_EQ(call("plugin:app|show"),
            std::make_pair(false, std::string("plugin:app|show is not available in this build")));
}

TEST_F(DispatchTest, OnlyTheMainWindowAndTheApplicationsOriginAreServed) {
  // The grant lists only the window labelled main, so the same command from "second" is refused by
  // the ACL.
  const auto other_window = call("plugin:app|version", json::object(), "second");
  EXPECT_FALSE(other_window.first);
  EXPECT_NE(other_window.second.find("not allowed by ACL"), std::string::npos);
  const auto remote = call("plugin:app|version", json::object(), "main", "https://evil.example/page");
  EXPECT_FALSE(remote.first);
  EXPECT_NE(remote.second.find("not allowed by ACL"), std::string::npos);
  // The program's own commands are refused by origin rather than by the ACL, and the text names
  // only the scheme and host of the page.
  EXPECT_EQ(call("echo", json::object(), "main", "https://evil.example/page"),
            std::make_pair(false, std::string("Command echo not allowed from origin https://evil.example")));
  // The development server counts only in development builds.
  EXPECT_FALSE(call("echo", json::object(), "main", "http://localhost:1420/").first);
  EXPECT_TRUE(handled_.empty());
}

TEST_F(DispatchTest, AThrowingCommandRejectsInsteadOfEscaping) {
  EXPECT_EQ(call("boom"), std::make_pair(false, std::string("command boom failed: kaput")));
}

TEST_F(DispatchTest, PageListenersAndProgramListenersHearEmits) {
  // listen answers with the new listener's id as text; the handler number 4 is stored as sent.
  const auto listened = call("plugin:event|listen", {{"event", "pin-progress"}, {"handler", 4}});
  ASSERT_TRUE(listened.first) << listened.second;
  const auto targets = core_->events().page_targets("pin-progress", std::nullopt);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].window_label, "main");
  EXPECT_EQ(targets[0].handler, 4u);
  EXPECT_EQ(listened.second, std::to_string(targets[0].id));

  std::vector<json> heard;
  // A listener added through the program's own handle hears page emits too; emit_to with no
  // payload delivers JSON null.
  const auto id = core_->handle().listen("pin-progress", [&](const json& p) { heard.push_back(p); });
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "pin-progress"}, {"payload", {{"percent", 50}}}}).first);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", "main"}, {"event", "pin-progress"}}).first);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], (json{{"percent", 50}}));
  EXPECT_EQ(heard[1], json(nullptr));
  core_->handle().unlisten(id);

  // unlisten takes the id that listen returned; afterwards no page target remains for the event.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "pin-progress"}, {"eventId", targets[0].id}}).first);
  EXPECT_TRUE(core_->events().page_targets("pin-progress", std::nullopt).empty());

  // Event names are checked before delivery, and a space makes the emit fail with a message about
  // allowed characters.
  const auto bad = call("plugin:event|emit", {{"event", "no spaces"}});
  EXPECT_FALSE(bad.first);
  EXPECT_NE(bad.second.find("Event name must include only"), std::string::npos);
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "x"}}).first);  // no handler
}

TEST(ManagedStateTest, AppHandlesFindStateByType) {
  struct Server {
    int port = 7171;
  };
  StateMap states;
  // StateMap is keyed by type_index, so state<Server> finds the object stored here and state<int>
  // returns null for a type never stored.
  states.emplace(std::type_index(typeid(Server)), std::make_shared<Server>());
  auto core = std::make_shared<AppCore>(kContext, std::move(states), std::vector<std::unique_ptr<Plugin>>{},
                                        InvokeHandler{}, 2);
  const AppHandle app = core->handle();
  ASSERT_NE(app.state<Server>(), nullptr);
  EXPECT_EQ(app.state<Server>()->port, 7171);
  EXPECT_EQ(app.state<int>(), nullptr);
  // The sidecar's program path ends in the last component of the name passed, here stream.
  EXPECT_EQ(app.sidecar("binaries/stream").program().filename(), "stream");
  EXPECT_EQ(app.context().config.identifier, "com.qorn.ufz");
}

}  // namespace
