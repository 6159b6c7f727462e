/*
 * Tests the responder, which delivers exactly one answer to its callback: either ok with the value
 * written as JSON text, or a rejection with a text. Each test builds one through recording, which
 * stores every delivered answer and the thread that ran the callback. The tests check that later
 * answers are dropped, that dropping a responder unanswered rejects it, and that copies share one
 * answer. They also check that answers from a worker thread are queued for the GLib main context
 * and that invalid UTF-8 is replaced.
 */
#include <gtest/gtest.h>

#include <thread>

#include <glib.h>

#include "shell/main_thread.hpp"
#include "shell/responder_state.hpp"

namespace {

using namespace qorn::shell;

struct Answers {
  std::vector<std::pair<bool, std::string>> got;
  std::vector<std::thread::id> threads;
};

// The lambda captures answers by reference, so answers must outlive the responder and every copy
// of it, because a drop without an answer still calls the callback.
Responder recording(Answers& answers) {
  return make_responder([&answers](bool ok, std::string text) {
    answers.got.emplace_back(ok, std::move(text));
    answers.threads.push_back(std::this_thread::get_id());
  });
}

// Runs what other threads queued for the main thread; bounded.
void pump_main(const Answers& answers, std::size_t want) {
  // Runs at most 2000 rounds, each draining every ready GLib source without blocking and then
  // sleeping 1 ms, so a lost answer fails the test after about two seconds instead of hanging it.
  for (int i = 0; i < 2000 && answers.got.size() < want; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (answers.got.size() < want) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class ResponderTest : public ::testing::Test {
 protected:
  // Marks the test thread as the main thread, so answers given on it reach the callback at once
  // while answers from other threads are queued back to it.
  void SetUp() override { mark_main_thread(); }
};

TEST_F(ResponderTest, OnlyTheFirstAnswerCounts) {
  Answers answers;
  {
    const Responder r = recording(answers);
    // Keys come out sorted, so {b, a} is written as {"a":1,"b":2}; the resolve and reject calls
    // after it are ignored.
    r.resolve(nlohmann::json{{"b", 2}, {"a", 1}});
    r.resolve(1);
    r.reject("late");
  }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_TRUE(answers.got[0].first);
  EXPECT_EQ(answers.got[0].second, R"({"a":1,"b":2})");
}

TEST_F(ResponderTest, ARejectionCarriesTheText) {
  Answers answers;
  recording(answers).reject("Command nope not found");
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_FALSE(answers.got[0].first);
  EXPECT_EQ(answers.got[0].second, "Command nope not found");
}

TEST_F(ResponderTest, AResponderDroppedWithoutAnswerRejects) {
  Answers answers;
  { const Responder r = recording(answers); }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_FALSE(answers.got[0].first);
  EXPECT_EQ(answers.got[0].second, "command ended without an answer");
}

TEST_F(ResponderTest, CopiesShareTheOneAnswer) {
  Answers answers;
  {
    const Responder a = recording(answers);
    const Responder b = a;  // NOLINT: the copy is the point
    b.reject("first");
    a.resolve(nullptr);
  }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].second, "first");
}

TEST_F(ResponderTest, AnswersFromOtherThreadsAreGivenOnTheMainThread) {
  Answers answers;
  Responder r = recording(answers);
  // The responder is moved into the worker, so the test thread holds no copy that could reject
  // when its scope ends.
  std::thread worker([r = std::move(r)] { r.resolve("from a worker"); });
  worker.join();
  EXPECT_TRUE(answers.got.empty());  // queued, not given on the worker
  pump_main(answers, 1);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].second, "\"from a worker\"");
  // The callback ran on this test thread during pump_main, not on the worker.
  EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
}

TEST_F(ResponderTest, TextsThatAreNotUtf8AreReplacedNotThrown) {
  Answers answers;
  recording(answers).resolve(std::string("bad \xff byte"));
  ASSERT_EQ(answers.got.size(), 1u);
  // The invalid byte becomes the three-byte replacement character U+FFFD, and the text is still
  // quoted as a JSON string.
  EXPECT_EQ(answers.got[0].second, "\"bad \xef\xbf\xbd byte\"");
}

}  // namespace
