/*
 * Tests Sidecar, which spawns a program with arguments and turns its output into a stream of
 * SidecarEvents: StdoutLine and StderrLine chunks, then a final Terminated that holds an exit code
 * or a signal. Each test writes a small shell script into a temporary folder, spawns it, releases
 * the child handle, and drains the events through collect on the shared runtime. LineSplitter is
 * tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "shell/line_splitter.hpp"
#include "shell/runtime.hpp"
#include "shell/sidecar.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qorn::shell;
namespace fs = std::filesystem;

// The events are delivered on the shell's runtime, as in the application.
// It lives as long as the process: readers of runs that a test has let go
// may still be finishing when the test ends.
Runtime& runtime() {
  // Allocated once and never deleted, so the runtime is never torn down at static destruction
  // while readers may still run.
  static Runtime* rt = new Runtime(2, 2);
  return *rt;
}

class SidecarTest : public ::testing::Test {
 protected:
  fs::path script(const std::string& body) {
    // Each call makes a new file, prog1, prog2 and so on, in the temporary folder, starting with a
    // sh shebang and marked executable.
    const fs::path p = dir_ / ("prog" + std::to_string(++count_));
    qorn::testing::write_bytes(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
    return p;
  }

  // Every event of a run until the receiver closes; bounded in count and time.
  std::vector<SidecarEvent> collect(SidecarEvents events) {
    // The coroutine takes a copy of events and runs on the runtime's executor, while use_future
    // lets this thread block on the result. An empty value from next() means the receiver closed
    // and ends the loop; 10000 caps the count.
    auto f = boost::asio::co_spawn(
        runtime().executor(),
        [events]() mutable -> boost::asio::awaitable<std::vector<SidecarEvent>> {
          std::vector<SidecarEvent> all;
          for (int i = 0; i < 10000; ++i) {
            auto e = co_await events.next();
            if (!e) break;
            all.push_back(std::move(*e));
          }
          co_return all;
        },
        boost::asio::use_future);
    // The 20-second limit keeps a run that never ends from hanging the suite; in that case the
    // coroutine is left running.
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end";
      return {};
    }
    return f.get();
  }

  // Joins the bytes of every stdout or stderr event, putting | after each, so line terminators
  // stay visible, as in one\n|three\n|.
  static std::string lines_of(const std::vector<SidecarEvent>& events, bool out) {
    std::string all;
    for (const auto& e : events) {
      if (out && std::holds_alternative<StdoutLine>(e)) all += std::get<StdoutLine>(e).bytes + "|";
      if (!out && std::holds_alternative<StderrLine>(e)) all += std::get<StderrLine>(e).bytes + "|";
    }
    return all;
  }

  qorn::testing::TempDir dir_;
  int count_ = 0;
};

TEST_F(SidecarTest, LinesArriveInOrderAndTerminationComesLast) {
  Sidecar sidecar(script("echo one\necho two >&2\necho three\nprintf 'tail'\nprintf 'err-tail' >&2\nexit 3\n"),
                  runtime().executor());
  auto run = sidecar.spawn();
  ASSERT_TRUE(run.ok()) << run.error();
  // Releasing the handle closes the child's standard input; the events stream still goes on to the
  // end of the run.
  run->child.release();
  const auto events = collect(std::move(run->events));
  ASSERT_FALSE(events.empty());
  // Output with no final newline still arrives as a last chunk, as with tail and err-tail, and
  // stdout and stderr each keep their own order.
  EXPECT_EQ(lines_of(events, true), "one\n|three\n|tail|");
  EXPECT_EQ(lines_of(events, false), "two\n|err-tail|");
  ASSERT_TRUE(std::holds_alternative<Terminated>(events.back()));
  EXPECT_EQ(std::get<Terminated>(events.back()).code, 3);
  EXPECT_EQ(std::get<Terminated>(events.back()).signal, std::nullopt);
  // Terminated appears only once, as the last event.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_FALSE(std::holds_alternative<Terminated>(events[i]));
}

TEST_F(SidecarTest, ArgumentsArePassedOneByOneInOrder) {
  Sidecar sidecar(script("for a in \"$@\"; do echo \"[$a]\"; done\n"), runtime().executor());
  // arg and args append arguments and return the sidecar for chaining; the space in /a b/c stays
  // inside one argument.
  sidecar.arg("swarm").arg("connect").args({"/ip4/1.2.3.4/tcp/4001", "--repo-dir", "/a b/c", "--timeout", "20s"});
  auto run = sidecar.spawn();
  ASSERT_TRUE(run.ok());
  run->child.release();
  EXPECT_EQ(lines_of(collect(std::move(run->events)), true),
            "[swarm]\n|[connect]\n|[/ip4/1.2.3.4/tcp/4001]\n|[--repo-dir]\n|[/a b/c]\n|[--timeout]\n|[20s]\n|");
}

TEST_F(SidecarTest, InvalidUtf8BytesArePassedOnUnchanged) {
  Sidecar sidecar(script("printf 'ok \\377\\376 end\\r\\n'\nprintf '\\303\\n' >&2\n"), runtime().executor());
  auto run = sidecar.spawn();
  ASSERT_TRUE(run.ok());
  run->child.release();
  const auto events = collect(std::move(run->events));
  // The bytes, including \r and invalid UTF-8, arrive unchanged.
  EXPECT_EQ(lines_of(events, true), std::string("ok \xff\xfe end\r\n|"));
  EXPECT_EQ(lines_of(events, false), std::string("\xc3\n|"));
}

TEST_F(SidecarTest, ASignalEndsTheRunWithoutExitCode) {
  Sidecar sidecar(script("echo before\nkill -TERM $$\n"), runtime().executor());
  auto run = sidecar.spawn();
  ASSERT_TRUE(run.ok());
  run->child.release();
  const auto events = collect(std::move(run->events));
  ASSERT_FALSE(events.empty());
  ASSERT_TRUE(std::holds_alternative<Terminated>(events.back()));
  EXPECT_EQ(std::get<Terminated>(events.back()).code, std::nullopt);
  // A signal gives no exit code and signal number 15, which is TERM.
  EXPECT_EQ(std::get<Terminated>(events.back()).signal, 15);
}

TEST_F(SidecarTest, AMissingProgramFailsToStartWithTheSystemsText) {
  // The error text is the system's message for the failure: a missing file here, and below a file
  // without the execute bit.
  Sidecar sidecar(dir_ / "stream", runtime().executor());
  auto run = sidecar.spawn();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "No such file or directory");
  qorn::testing::write_bytes(dir_ / "not-executable", "#!/bin/sh\n");
  auto denied = Sidecar(dir_ / "not-executable", runtime().executor()).spawn();
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Permission denied");
}

TEST_F(SidecarTest, ReleasingClosesStandardInputAndLeavesTheChildRunning) {
  // cat ends only when its input closes; the child is never killed.
  Sidecar sidecar(script("cat\necho after-eof\n"), runtime().executor());
  auto run = sidecar.spawn();
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run->child.write("typed\n").ok());
  run->child.release();
  // After release, writes fail because standard input is closed.
  EXPECT_FALSE(run->child.write("late").ok());
  const auto events = collect(std::move(run->events));
  // cat echoes typed and ends at end of input; the script then prints after-eof and exits with 0.
  EXPECT_EQ(lines_of(events, true), "typed\n|after-eof\n|");
  EXPECT_EQ(std::get<Terminated>(events.back()).code, 0);
}

TEST_F(SidecarTest, TerminationWaitsForEveryPipeToEnd) {
  // The shell exits at once, but its background child keeps stdout open for
  // a while and writes one more line: that line still comes before the end.
  Sidecar sidecar(script("(sleep 0.3; echo late) &\necho early\nexit 0\n"), runtime().executor());
  auto run = sidecar.spawn();
  ASSERT_TRUE(run.ok());
  run->child.release();
  const auto events = collect(std::move(run->events));
  // late arrives before Terminated even though the shell exited 0.3 s earlier, because the
  // background child still holds stdout.
  EXPECT_EQ(lines_of(events, true), "early\n|late\n|");
  ASSERT_TRUE(std::holds_alternative<Terminated>(events.back()));
}

TEST_F(SidecarTest, ADroppedReceiverDoesNotBlockTheChild) {
  // Far more output than the channel and the pipe hold together.
  Sidecar sidecar(
      script("i=0; while [ $i -lt 3000 ]; do echo line-$i-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; i=$((i+1)); done\n"
             "touch \"$1\"\n"),
      runtime().executor());
  const fs::path done = dir_ / "done";
  // The script touches this file only after writing every line, so the file appears only if its
  // output was never blocked.
  sidecar.arg(done.string());
  {
    auto run = sidecar.spawn();
    ASSERT_TRUE(run.ok());
    // The run and its events receiver are destroyed here without ever being read.
    run->child.release();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms for up to 20 s.
  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists(done));
}

TEST(LineSplitterTest, KeepsTerminatorsAndJoinsChunks) {
  LineSplitter s;
  // A chunk without a newline is held. The next feed completes abc\n and also yields the empty
  // line between \n\n, while f stays pending.
  EXPECT_EQ(s.feed("ab"), std::vector<std::string>{});
  EXPECT_EQ(s.feed("c\nde\n\nf"), (std::vector<std::string>{"abc\n", "de\n", "\n"}));
  // \r\n ends the line, and both bytes are kept.
  EXPECT_EQ(s.feed("\r\n"), std::vector<std::string>{"f\r\n"});
  // finish returns the unterminated rest, which is empty here; after rest is fed, the next finish
  // returns rest.
  EXPECT_EQ(s.finish(), "");
  s.feed("rest");
  EXPECT_EQ(s.finish(), "rest");
}

}  // namespace
