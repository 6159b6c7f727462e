/*
 * Tests platform::run_on_thread_with_stack and build_context_on_large_stack. current_thread_facts
 * reads the running thread's id, stack size and name through the glibc pthread calls. The bodies
 * call it on the new thread, so the tests can check that the body ran on another thread, with at
 * least the requested stack and the given name, and that the call returned only after the body
 * ended.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

#include <array>
#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/thread.hpp"

namespace qorn::lib {
namespace {

// stack_bytes stays 0 and name stays empty if the pthread queries fail, which makes the later
// comparisons fail.
struct ThreadFacts {
  std::thread::id id;
  std::size_t stack_bytes = 0;
  std::string name;
};

ThreadFacts current_thread_facts() {
  ThreadFacts facts;
  facts.id = std::this_thread::get_id();
  pthread_attr_t attr;
  // pthread_getattr_np fills attr with the attributes of the running thread, and attr must be
  // destroyed afterwards.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &facts.stack_bytes);
    pthread_attr_destroy(&attr);
  }
  // The buffer is zeroed and larger than the 16 bytes, terminator included, that Linux keeps for a
  // thread name.
  std::array<char, 32> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) == 0) facts.name = name.data();
  return facts;
}

// done is checked right after the call returns, which shows the call waits for the body. The stack
// is compared with at least, since the system may round the size up.
TEST(StackThreadTest, RunsOnANamedThreadWithTheStackAskedForAndWaits) {
  ThreadFacts seen;
  bool done = false;
  const Status ran = platform::run_on_thread_with_stack(kContextStackBytes, "qorn-context", [&] {
    seen = current_thread_facts();
    done = true;
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(done);
  EXPECT_NE(seen.id, std::this_thread::get_id());
  EXPECT_GE(seen.stack_bytes, kContextStackBytes);
  EXPECT_EQ(seen.name, "qorn-context");
}

// Linux keeps 15 name bytes plus the terminator, so the long name arrives as its first 15
// characters, "a-name-longer-t".
TEST(StackThreadTest, LongNameIsCutToWhatTheSystemKeeps) {
  ThreadFacts seen;
  const Status ran = platform::run_on_thread_with_stack(
      1 << 20, "a-name-longer-than-fifteen-bytes", [&] { seen = current_thread_facts(); });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(seen.name, "a-name-longer-t");
}

// The error carries the system's text, and the body never runs.
TEST(StackThreadTest, ImpossibleStackIsTheSystemsError) {
  bool ran_body = false;
  // Smaller than PTHREAD_STACK_MIN: refused before any thread exists.
  const Status ran = platform::run_on_thread_with_stack(16, "tiny", [&] { ran_body = true; });
  ASSERT_FALSE(ran.ok());
  EXPECT_FALSE(ran.error().empty());
  EXPECT_FALSE(ran_body);
}

// The address comparison shows the same object as shell::generated_context() is returned. The
// version and the first window's label identify the generated context.
TEST(ContextThreadTest, BuildsTheGeneratedContext) {
  const shell::Context& context = build_context_on_large_stack();
  EXPECT_EQ(&context, &shell::generated_context());
  EXPECT_EQ(context.config.version, "3.0.16");
  ASSERT_FALSE(context.config.windows.empty());
  EXPECT_EQ(context.config.windows.front().label, "main");
}

}  // namespace
}  // namespace qorn::lib
