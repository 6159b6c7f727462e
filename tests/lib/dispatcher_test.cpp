/*
 * Tests dispatch_command, which turns a command name and JSON arguments into one of three
 * outcomes. These are NotHandled, AnswerNow holding a reply, or RunTask holding an awaitable task.
 * The fixture reuses StorageTest's temporary folders and fills a CommandEnv with them, a version
 * and a roaming folder under tmp. answer and run_task unwrap the two handled forms, and a task
 * runs on its own io_context with a 20-second limit. The tests check argument conversion texts,
 * refusals, gateway handling and server restart.
 */
#include "lib/dispatcher.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "ipfs_config/storage_fixture.hpp"
#include "lib/command_table.hpp"
#include "lib/support/json_output.hpp"

namespace qorn::lib {
namespace {

namespace fs = std::filesystem;

class DispatcherTest : public ipfs_config::testing::StorageTest {
 protected:
  DispatcherTest() {
    // make_shared copies the fixture's app here. Changes made to app after construction do not
    // reach env.folders.
    auto folders = std::make_shared<ipfs_config::testing::TestAppFolders>(app);
    env.folders = folders;
    env.app_version = "3.0.16";
    // The roaming folder is only named under tmp and is never created by this lambda.
    env.roaming_app_data_dir = [this]() -> Result<fs::path> { return tmp / "roaming"; };
  }

  // The reply of a sync command.
  CommandReply answer(std::string_view name, const Json& args = Json::object()) {
    Dispatch d = dispatch_command(name, args, env);
    auto* now = std::get_if<AnswerNow>(&d);
    // On the wrong outcome a test failure is recorded and an error reply is returned. Callers then
    // see a failing reply instead of dereferencing nothing.
    if (now == nullptr) {
      ADD_FAILURE() << name << " was not answered in place";
      return make_error("not answered in place");
    }
    return now->reply;
  }

  // Runs a task command to its end on a runtime of the test's own.
  CommandReply run_task(std::string_view name, const Json& args = Json::object()) {
    Dispatch d = dispatch_command(name, args, env);
    auto* task = std::get_if<RunTask>(&d);
    if (task == nullptr) {
      ADD_FAILURE() << name << " is not a task command";
      return make_error("not a task");
    }
    // A fresh io_context per call. run_for returns when the task has finished or after 20 seconds,
    // whichever comes first, so an empty out means it did not end.
    boost::asio::io_context io;
    std::optional<CommandReply> out;
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { out = co_await task->task(); }, boost::asio::detached);
    io.run_for(std::chrono::seconds(20));
    if (!out) {
      ADD_FAILURE() << name << " did not end within the time limit";
      return make_error("did not end");
    }
    return *out;
  }

  CommandEnv env;
};

// None of these names is in the table, including case variants and a name with an extra suffix.
TEST_F(DispatcherTest, NamesOutsideTheTableAreNotHandled) {
  for (const char* name : {"nope", "", "Get_Platform", "plugin:fs|exists", "get_platform_info2"}) {
    EXPECT_TRUE(std::holds_alternative<NotHandled>(dispatch_command(name, Json::object(), env))) << name;
  }
}

TEST_F(DispatcherTest, SyncCommandsAnswerInPlaceAndTaskCommandsAreDeferred) {
  for (const auto& entry : command_table()) {
    // These three commands are exercised with their own arguments or state in the tests below.
    if (entry.name == "restart_server" || entry.name == "benchmark_gateways" || entry.name == "gateways") continue;
    const Dispatch d = dispatch_command(entry.name, Json::object(), env);
    if (entry.run == CommandRun::sync) {
      EXPECT_TRUE(std::holds_alternative<AnswerNow>(d)) << entry.name;
    } else {
      EXPECT_TRUE(std::holds_alternative<RunTask>(d)) << entry.name;
    }
  }
}

// The dispatched platform info matches the direct call's compact output, with the version taken
// from env.
TEST_F(DispatcherTest, PlatformCommands) {
  auto info = answer("get_platform_info");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(dump_compact(*info),
            R"({"ipfs_supported":true,"is_desktop":true,"is_mobile":false,"platform":"linux","version":"3.0.16"})");
  auto platform = answer("get_platform");
  ASSERT_TRUE(platform.ok());
  EXPECT_EQ(*platform, Json("linux"));
}

// get_ipfs_path resolves through env.folders to install/ipfs. The default storage path joins the
// roaming folder with qorn-client/storage without creating anything. No marker file means a null
// reply.
TEST_F(DispatcherTest, StorageCommandsUseTheGivenFolders) {
  auto path = answer("get_ipfs_path");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, Json((install() / "ipfs").string()));

  auto default_path = answer("get_default_storage_path");
  ASSERT_TRUE(default_path.ok()) << default_path.error();
  EXPECT_EQ(*default_path, Json((tmp / "roaming" / "qorn-client" / "storage").string()));
  EXPECT_FALSE(fs::exists(tmp / "roaming"));

  auto marker = answer("check_pending_migration");
  ASSERT_TRUE(marker.ok()) << marker.error();
  EXPECT_TRUE(marker->is_null());
}

// The first three cases fail in argument conversion and name the key and the command. An empty
// string passes conversion and is refused by the command itself. A valid path is echoed in the
// reply.
TEST_F(DispatcherTest, SetStoragePathArgumentIsConverted) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path"},
      {{{"path", 5}}, "invalid args `path` for command `set_storage_path`: invalid type: integer `5`, expected a string"},
      {{{"path", nullptr}}, "invalid args `path` for command `set_storage_path`: invalid type: null, expected a string"},
      {{{"path", ""}}, "Path cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = answer("set_storage_path", c.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
  }
  auto ok = answer("set_storage_path", {{"path", (tmp / "s" / "t").string()}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, Json("Storage path set to: " + (tmp / "s" / "t").string()));
}

// Each node command converts its arguments before refusing. A conversion error names the key that
// failed. Only when every argument converts does the "not available in this build" refusal appear.
// For migrate_ipfs_path, deleteOld may be absent, null or a boolean, while a string is rejected.
// newPath is reported missing even when deleteOld is given.
TEST_F(DispatcherTest, NodeCommandsReadTheirArgumentsThenRefuse) {
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  const std::string hash = "QmQPeNsJPyVWPFDVHb77w8G42Fvo15z4bG2X8D2GhfbSXc";
  const std::vector<Case> cases = {
      {"pin_ipfs", {{"hash", hash}, {"ipfsPath", "/r"}}, "`pin_ipfs` is not available in this build"},
      {"pin_ipfs", {{"hash", hash}},
       "invalid args `ipfsPath` for command `pin_ipfs`: command pin_ipfs missing required key ipfsPath"},
      {"unpin_ipfs", {{"ipfsPath", "/r"}},
       "invalid args `hash` for command `unpin_ipfs`: command unpin_ipfs missing required key hash"},
      {"unpin_ipfs", {{"hash", hash}, {"ipfsPath", "/r"}}, "`unpin_ipfs` is not available in this build"},
      {"check_size_ipfs", {{"hash", 7}, {"ipfsPath", "/r"}},
       "invalid args `hash` for command `check_size_ipfs`: invalid type: integer `7`, expected a string"},
      {"check_size_ipfs", {{"hash", hash}, {"ipfsPath", "/r"}}, "`check_size_ipfs` is not available in this build"},
      {"get_ipfs_size", Json::object(), "`get_ipfs_size` is not available in this build"},
      {"validate_new_ipfs_path", Json::object(),
       "invalid args `path` for command `validate_new_ipfs_path`: command validate_new_ipfs_path missing required "
       "key path"},
      {"validate_new_ipfs_path", {{"path", "/x"}}, "`validate_new_ipfs_path` is not available in this build"},
      {"migrate_ipfs_path", {{"newPath", "/x"}}, "`migrate_ipfs_path` is not available in this build"},
      {"migrate_ipfs_path", {{"newPath", "/x"}, {"deleteOld", nullptr}},
       "`migrate_ipfs_path` is not available in this build"},
      {"migrate_ipfs_path", {{"newPath", "/x"}, {"deleteOld", false}},
       "`migrate_ipfs_path` is not available in this build"},
      {"migrate_ipfs_path", {{"newPath", "/x"}, {"deleteOld", "yes"}},
       "invalid args `deleteOld` for command `migrate_ipfs_path`: invalid type: string \"yes\", expected a boolean"},
      {"migrate_ipfs_path", {{"deleteOld", true}},
       "invalid args `newPath` for command `migrate_ipfs_path`: command migrate_ipfs_path missing required key "
       "newPath"},
      {"execute_auto_migration", Json::object(), "`execute_auto_migration` is not available in this build"},
      {"get_migration_progress", Json::object(), "`get_migration_progress` is not available in this build"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    auto reply = run_task(c.name, c.args);
    // The streamed dump only runs when the assertion fails, that is when the reply is ok and holds
    // a value.
    ASSERT_FALSE(reply.ok()) << reply->dump();
    EXPECT_EQ(reply.error(), c.error);
  }
}

// Without server state, the task fails with a text naming the middlewareServer field.
TEST_F(DispatcherTest, RestartWithoutManagedStateIsRefused) {
  env.server_state = nullptr;
  auto reply = run_task("restart_server");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "state not managed for field `middlewareServer` on command `restart_server`");
}

// A missing key is a conversion error. Text that is not a list is still a successful reply, whose
// text begins with the parse failure. A list is echoed in the reply text.
TEST_F(DispatcherTest, GatewaysHandsTheTextToTheListUpdate) {
  auto missing = answer("gateways");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `gateways` for command `gateways`: command gateways missing required key gateways");

  auto bad = answer("gateways", {{"gateways", "{}"}});
  ASSERT_TRUE(bad.ok()) << bad.error();
  EXPECT_EQ(bad->get<std::string>().rfind("Failed to parse gateways: ", 0), 0u) << bad->dump();

  auto parsed = answer("gateways", {{"gateways", R"(["https://a.example","https://b.example/"])"}});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(*parsed, Json(R"(Parsed gateways: ["https://a.example", "https://b.example/"])"));
  // Leave only the local gateway, so that no later benchmark in this process
  // leaves the machine.
  ASSERT_TRUE(answer("gateways", {{"gateways", "[]"}}).ok());
}

TEST_F(DispatcherTest, BenchmarkReportsOnTheSeededList) {
  // Emptying the list first makes the report independent of which gateway tests ran before.
  ASSERT_TRUE(answer("gateways", {{"gateways", "[]"}}).ok());
  auto report = run_task("benchmark_gateways");
  ASSERT_TRUE(report.ok()) << report.error();
  const std::string text = report->get<std::string>();
  EXPECT_EQ(text.rfind("Gateway Benchmark Results:\n", 0), 0u) << text;
  EXPECT_NE(text.find("http://127.0.0.1:25680"), std::string::npos) << text;
}

TEST_F(DispatcherTest, RestartServerStartsTheManagedServer) {
  middleware::ServerOptions options;
  // Port 0 lets the system pick the port, and bound_port reads the one actually used.
  options.port = 0;  // any free loopback port
  env.server_state = middleware::make_shared_server_state(options);
  Dispatch d = dispatch_command("restart_server", Json::object(), env);
  auto* task = std::get_if<RunTask>(&d);
  ASSERT_NE(task, nullptr);
  boost::asio::io_context io;
  std::optional<CommandReply> out;
  unsigned short port = 0;
  bool stopped = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        out = co_await task->task();
        // After the task, the coroutine locks the shared state and stops the server. The
        // io_context then runs out of work, and stopped confirms the stop completed.
        auto lock = co_await env.server_state->lock();
        port = lock->bound_port();
        co_await lock->stop();
        stopped = true;
      },
      boost::asio::detached);
  io.run_for(std::chrono::seconds(20));
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->ok()) << out->error();
  EXPECT_EQ(**out, Json("Server restarted successfully"));
  EXPECT_NE(port, 0);
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace qorn::lib
