/*
 * Tests the shell plugin. A default rule decides which targets shell open accepts. check_program
 * admits a program only through the scope's name, sidecar flag and exact argument list. A Sidecar
 * fixture runs real shell scripts to check two things: that collect_output gathers the exit code
 * and both output streams, and that forward_events passes on each event in order.
 */
#include "shell/plugins/shell_plugin.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "shell/plugin_folders.hpp"
#include "shell/plugins/shell_rules.hpp"
#include "shell/plugins/shell_run.hpp"
#include "support/temp_dir.hpp"

namespace qorn::shell {
namespace {

using nlohmann::json;
using qorn::testing::granted_scope;

TEST(ShellOpenRule, DefaultRuleTable) {
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/qorn/releases/latest", true},
      {"http://example.org", true},
      {"mailto:hotro@example.org", true},
      {"tel:0123456789", true},
      {"https://x", false},  // the rule wants a word character and then more
      {"https://ab", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"HTTPS://example.org", false},
      {" https://example.org", false},
      {"mailto:", false},
      {"tel:+84123", false},
      {"-https://example.org", false},
      {"", false},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(default_open_rule_accepts(target), expected) << target;
  }
}

TEST(ShellOpenRule, OpenArgumentsAndRefusal) {
  auto ok = shell_open_target({{"path", "https://example.org/a"}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "https://example.org/a");
  auto refused = shell_open_target({{"path", "file:///etc/passwd"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("Not allowed to open file:///etc/passwd")) << refused.error();
  // The "with" key is refused here as well.
  EXPECT_FALSE(shell_open_target({{"path", "https://example.org"}, {"with", "firefox"}}).ok());
  EXPECT_FALSE(shell_open_target(json::object()).ok());
}

TEST(ShellScope, OnlyTheStreamSidecarRuns) {
  // Both grants are expected to admit the same programs, so each case runs against both.
  const auto exec = granted_scope("shell", "execute");
  const auto spawn = granted_scope("shell", "spawn");
  struct Case {
    const char* program;
    bool sidecar;
    std::vector<std::string> args;
    bool allowed;
  };
  const Case cases[] = {
      {"binaries/stream", true, {}, true},
      {"binaries/stream", true, {"daemon", "--init"}, true},
      {"binaries/stream", true, {"pin", "add", "Qm; rm -rf /"}, true},
      {"binaries/stream", false, {}, false},
      {"stream", true, {}, false},
      {"/bin/sh", false, {"-c", "id"}, false},
      {"binaries/other", true, {}, false},
  };
  for (const auto& c : cases) {
    for (const auto* scope : {&exec, &spawn}) {
      auto st = check_program(*scope, c.program, c.sidecar, c.args);
      EXPECT_EQ(st.ok(), c.allowed) << c.program;
      if (!c.allowed) {
        EXPECT_EQ(st.error(), std::string("program not allowed on the configured shell scope: ") + c.program);
      }
    }
  }
  // A command without a program scope (shell|open) admits nothing.
  EXPECT_FALSE(check_program(granted_scope("shell", "open"), "binaries/stream", true, {}).ok());
}

TEST(ShellScope, ArgumentListsAndDeny) {
  ResolvedScope s;
  // An entry with "args" requires exactly that list. An entry without "args" allows only an empty
  // list, as q with "a" shows.
  s.allow = {{{"name", "p"}, {"sidecar", true}, {"args", {"version"}}}, {{"name", "q"}, {"sidecar", true}}};
  EXPECT_TRUE(check_program(s, "p", true, {"version"}).ok());
  EXPECT_FALSE(check_program(s, "p", true, {"version", "x"}).ok());
  EXPECT_FALSE(check_program(s, "p", true, {}).ok());
  EXPECT_TRUE(check_program(s, "q", true, {}).ok());
  EXPECT_FALSE(check_program(s, "q", true, {"a"}).ok());
  // A matching deny entry refuses q even though an allow entry admits it.
  s.deny = {{{"name", "q"}, {"sidecar", true}}};
  EXPECT_FALSE(check_program(s, "q", true, {}).ok());
  // The file name is the last part of the path, whether or not a folder comes before it.
  EXPECT_EQ(sidecar_file_name("binaries/stream"), "stream");
  EXPECT_EQ(sidecar_file_name("stream"), "stream");
}

// A real child through the sidecar facility, with a shell script standing
// in for the node program.
class SidecarOutput : public ::testing::Test {
 protected:
  std::filesystem::path script(const std::string& body) {
    const auto p = tmp_.path() / "prog.sh";
    qorn::testing::write_bytes(p, "#!/bin/sh\n" + body + "\n");
    // owner_all makes the script executable so that spawn can run it.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }
  // Results need not be default-constructible, so the task stores its own.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // out is filled only if the task runs to completion.
    std::optional<T> out;
    auto wrapper = [](boost::asio::awaitable<T> t, std::optional<T>& slot) -> boost::asio::awaitable<void> {
      slot.emplace(co_await std::move(t));
    };
    // An exception from the task is rethrown out of run_for and fails the test.
    boost::asio::co_spawn(io_, wrapper(std::move(task), out), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
    // The run is bounded, so a child that never finishes fails the test instead of hanging it.
    io_.run_for(std::chrono::seconds(20));
    if (!out) throw std::runtime_error("the child did not finish in time");
    return std::move(*out);
  }
  qorn::testing::TempDir tmp_;
  boost::asio::io_context io_;
};

TEST_F(SidecarOutput, ExecuteCollectsCodeAndBothStreams) {
  Sidecar s(script("echo one; echo two; echo oops >&2; exit 3"), io_.get_executor());
  auto started = s.spawn();
  ASSERT_TRUE(started.ok()) << started.error();
  started->child.release();
  auto result = run(collect_output(std::move(started->events)));
  ASSERT_TRUE(result.ok()) << result.error();
  // exit 3 gives code 3 and a null signal, and the stdout lines keep their newlines.
  EXPECT_EQ((*result)["code"], 3);
  EXPECT_EQ((*result)["signal"], nullptr);
  EXPECT_EQ((*result)["stdout"], "one\ntwo\n");
  EXPECT_EQ((*result)["stderr"], "oops\n");
}

TEST_F(SidecarOutput, SpawnForwardsEventsInOrder) {
  Sidecar s(script("echo a; echo b; exit 0"), io_.get_executor());
  auto started = s.spawn();
  ASSERT_TRUE(started.ok()) << started.error();
  started->child.release();
  std::vector<json> seen;
  auto forward = [&]() -> boost::asio::awaitable<int> {
    co_await forward_events(std::move(started->events), [&](const json& e) { seen.push_back(e); });
    co_return 0;
  };
  run(forward());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], json({{"event", "Stdout"}, {"payload", "a\n"}}));
  EXPECT_EQ(seen[1], json({{"event", "Stdout"}, {"payload", "b\n"}}));
  // Termination is the last event, and its payload has the same code and signal shape as the
  // execute result.
  EXPECT_EQ(seen[2], json({{"event", "Terminated"}, {"payload", {{"code", 0}, {"signal", nullptr}}}}));
}

}  // namespace
}  // namespace qorn::shell
