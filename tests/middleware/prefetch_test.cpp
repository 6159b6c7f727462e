#include "middleware/prefetch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <thread>

#include "middleware/fake_gateway.hpp"
#include "middleware/proxy_harness.hpp"
#include "middleware/response_cache.hpp"
#include "support/log_capture.hpp"

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;
using testing::body_text;
using testing::eventually;
using testing::FakeGateway;
using testing::GatewayReply;
using testing::LogCapture;
using testing::make_request;
using testing::ProxyHarness;
using testing::SelfServer;
using testing::window_end_of;

// A gateway that serves every segment, and a real server on a loopback port
// that the prefetch step asks for the next segments. Each test uses its own
// content id: the window table lives as long as the process.
class Prefetch : public ::testing::Test {
 protected:
  Prefetch() : server_(harness_.state().cache, harness_.state().client) {
    gateway_.set_default(GatewayReply::ok("SEGMENT"));
    testing::set_gateways({gateway_.base_url()});
  }

  // A player's request, handled as the server's handler handles it; returns
  // what the prefetch step printed.
  std::string play(const std::string& target, const std::function<void()>& on_answer = {}) {
    ::testing::internal::CaptureStdout();
    const Response answer =
        ProxyHarness::call_with(server_.state(), make_request(http::verb::get, target), on_answer);
    EXPECT_EQ(answer.result_int(), 200u) << target;
    return ::testing::internal::GetCapturedStdout();
  }

  // The targets the gateway received, in arrival order.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : gateway_.requests()) out.push_back(r.target);
    return out;
  }

  // The prefetch targets among them, sorted (the background requests arrive
  // in any order).
  std::vector<std::string> prefetched() const {
    std::vector<std::string> out;
    for (auto& t : targets())
      if (t.ends_with("?prefetch=true")) out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::vector<std::string> prefetch_targets(const std::string& dir, const std::string& prefix,
                                                   std::uint32_t first, std::uint32_t last) {
    std::vector<std::string> out;
    for (std::uint32_t n = first; n <= last; ++n) {
      out.push_back(dir + prefix + std::to_string(n) + ".kyxx?prefetch=true");
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Waits until `n` prefetch requests have reached the gateway and their
  // answers have come back to the prefetch tasks.
  void await_prefetches(std::size_t n, const std::string& folder, std::uint32_t low, std::uint32_t high) {
    ASSERT_TRUE(eventually([&] { return prefetched().size() >= n; })) << "prefetch requests missing";
    ASSERT_TRUE(eventually([&] {
      const auto end = window_end_of(folder);
      return end && *end >= low && *end <= high && harness_.state().cache->size() >= n;
    }));
  }

  // A content id of this test alone: the window table outlives each test
  // (and each repetition of it).
  static std::string id(const std::string& base) {
    static int counter = 0;
    return base + "-" + std::to_string(++counter);
  }

  FakeGateway gateway_;
  ProxyHarness harness_;
  SelfServer server_;
};

TEST_F(Prefetch, FirstRequestOfAFolderOnlyCreatesItsWindow) {
  const std::string qfirst = id("Qfirst");
  EXPECT_EQ(play("/ipfs/" + qfirst + "/720p/content12.kyxx"),
            "segment_num:: 12 - 12\nWithin cache:: skip prefetch 12 - 17\n");
  EXPECT_EQ(window_end_of(qfirst), 17u);
  EXPECT_EQ(targets(), std::vector<std::string>{"/ipfs/" + qfirst + "/720p/content12.kyxx"});
}

TEST_F(Prefetch, SegmentsInsideTheWindowStartNothing) {
  const std::string qin = id("Qin");
  play("/ipfs/" + qin + "/720p/content12.kyxx");
  for (int n = 13; n <= 17; ++n) {
    const std::string printed = play("/ipfs/" + qin + "/720p/content" + std::to_string(n) + ".kyxx");
    EXPECT_NE(printed.find("Within cache:: skip prefetch " + std::to_string(n) + " - 17"), std::string::npos);
  }
  // Quality folders of one content id share its window.
  EXPECT_NE(play("/ipfs/" + qin + "/480p/content14.kyxx").find("Within cache:: skip prefetch 14 - 17"),
            std::string::npos);
  EXPECT_EQ(gateway_.request_count(), 7u);
  EXPECT_TRUE(prefetched().empty());
  EXPECT_EQ(window_end_of(qin), 17u);
}

TEST_F(Prefetch, EighteenAfterSeventeenRequestsTheNextFive) {
  const std::string q18 = id("Q18");
  play("/ipfs/" + q18 + "/720p/content12.kyxx");
  EXPECT_EQ(play("/ipfs/" + q18 + "/720p/content18.kyxx"), "segment_num:: 18 - 18\n");
  await_prefetches(5, q18, 19, 23);
  EXPECT_EQ(prefetched(), prefetch_targets("/ipfs/" + q18 + "/720p/", "content", 19, 23));
  // The answers are in the cache under their paths alone.
  for (int n = 19; n <= 23; ++n) {
    const auto entry = harness_.state().cache->get("/ipfs/" + q18 + "/720p/content" + std::to_string(n) + ".kyxx");
    ASSERT_TRUE(entry) << n;
    EXPECT_EQ(*entry->body, "SEGMENT");
  }
}

TEST_F(Prefetch, BackwardSeekPrefetchesAheadOfItsOwnPosition) {
  const std::string qseek = id("Qseek");
  play("/ipfs/" + qseek + "/720p/content12.kyxx");
  play("/ipfs/" + qseek + "/720p/content3.kyxx");
  await_prefetches(5, qseek, 4, 8);
  EXPECT_EQ(prefetched(), prefetch_targets("/ipfs/" + qseek + "/720p/", "content", 4, 8));
}

// Names whose digits need care; each folder first gets window 35, so these
// segments lie outside it.
TEST_F(Prefetch, NameArithmetic) {
  struct Case {
    std::string folder, file, printed, prefix;
    std::uint32_t first;
  } cases[] = {
      {"Qintro", "intro.kyxx", "segment_num::  - 0\n", "intro", 1},
      {"Qpad", "content007.kyxx", "segment_num:: 007 - 7\n", "content", 8},
      {"Qmid", "a1b2.kyxx", "segment_num:: 12 - 12\n", "a1b2", 13},
      {"Qbig", "c4294967296.kyxx", "segment_num:: 4294967296 - 0\n", "c", 1},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    const std::string folder = id(c.folder);
    const std::string dir = "/ipfs/" + folder + "/720p/";
    play(dir + "content30.kyxx");
    EXPECT_EQ(play(dir + c.file), c.printed) << c.file;
    expected += 5;
    await_prefetches(expected, folder, c.first, c.first + 4);
    auto all = prefetched();
    std::vector<std::string> mine;
    std::copy_if(all.begin(), all.end(), std::back_inserter(mine),
                 [&](const std::string& t) { return t.starts_with(dir); });
    EXPECT_EQ(mine, prefetch_targets(dir, c.prefix, c.first, c.first + 4)) << c.file;
  }
}

// A name that is not UTF-8 has no file name to replace: nothing is asked for,
// rather than paths with the next name spliced between every byte.
TEST_F(Prefetch, NameThatIsNotTextStartsNothing) {
  const std::string qbytes = id("Qbytes");
  play("/ipfs/" + qbytes + "/720p/content30.kyxx");
  EXPECT_EQ(play("/ipfs/" + qbytes + "/720p/\xff" "3.kyxx"), "segment_num::  - 0\n");
  EXPECT_TRUE(prefetched().empty());
  EXPECT_EQ(gateway_.request_count(), 2u);
  EXPECT_EQ(window_end_of(qbytes), 35u);
}

TEST_F(Prefetch, QueryWithPrefetchNeverRunsTheStep) {
  const std::string qquery = id("Qquery");
  play("/ipfs/" + qquery + "/720p/content12.kyxx");
  EXPECT_EQ(play("/ipfs/" + qquery + "/720p/content40.kyxx?prefetch=true"), "");
  EXPECT_EQ(play("/ipfs/" + qquery + "/720p/content41.kyxx?noprefetch"), "");
  EXPECT_EQ(window_end_of(qquery), 17u);
  EXPECT_EQ(gateway_.request_count(), 3u);
}

TEST_F(Prefetch, CachedNextSegmentIsNotRequestedAndMovesTheWindowAtOnce) {
  const std::string qcached = id("Qcached");
  // Segments 21 to 23 answer late, so the window seen when the player's
  // answer arrives is the one the cache hits left behind.
  for (int n = 21; n <= 23; ++n) {
    gateway_.set_reply("/ipfs/" + qcached + "/720p/content" + std::to_string(n) + ".kyxx",
                       GatewayReply::ok("LATE").after(1500ms));
  }
  LogCapture logs;
  play("/ipfs/" + qcached + "/720p/content12.kyxx");
  for (int n : {19, 20}) {
    harness_.state().cache->insert("/ipfs/" + qcached + "/720p/content" + std::to_string(n) + ".kyxx",
                                   CachedResponse{{}, "application/octet-stream", shared_bytes("C"), 200});
  }
  std::optional<std::uint32_t> at_answer;
  play("/ipfs/" + qcached + "/720p/content18.kyxx", [&] { at_answer = window_end_of(qcached); });

  EXPECT_EQ(at_answer, 20u);
  EXPECT_TRUE(logs.contains(
      "info qorn_lib::middleware: Prefetch skipped (already cached): /ipfs/" + qcached + "/720p/content19.kyxx"));
  EXPECT_TRUE(logs.contains("Prefetch skipped (already cached): /ipfs/" + qcached + "/720p/content20.kyxx"));
  EXPECT_EQ(prefetched(), prefetch_targets("/ipfs/" + qcached + "/720p/", "content", 21, 23));
  // Then the late answers moved it on.
  const auto end = window_end_of(qcached);
  ASSERT_TRUE(end);
  EXPECT_GE(*end, 21u);
  EXPECT_LE(*end, 23u);
  EXPECT_TRUE(logs.contains("info qorn_lib::middleware: Prefetch request for http://127.0.0.1:" +
                            std::to_string(server_.port()) + "/ipfs/" + qcached +
                            "/720p/content21.kyxx?prefetch=true: 200 OK"));
}

TEST_F(Prefetch, ErrorAnswerMovesTheWindowConnectFailureDoesNot) {
  const std::string q503 = id("Q503");
  const std::string qrefused = id("Qrefused");
  for (int n = 19; n <= 23; ++n) {
    gateway_.set_reply("/ipfs/" + q503 + "/720p/content" + std::to_string(n) + ".kyxx", GatewayReply::with_status(404));
  }
  LogCapture answers;
  play("/ipfs/" + q503 + "/720p/content12.kyxx");
  play("/ipfs/" + q503 + "/720p/content18.kyxx");
  EXPECT_TRUE(answers.contains("/ipfs/" + q503 + "/720p/content19.kyxx?prefetch=true: 503 Service Unavailable"));
  ASSERT_TRUE(eventually([&] {
    const auto end = window_end_of(q503);
    return end && *end >= 19 && *end <= 23;
  }));
  EXPECT_EQ(harness_.state().cache->get("/ipfs/" + q503 + "/720p/content19.kyxx"), std::nullopt);

  // A prefetch base where nothing listens: the requests fail, the window stays.
  LogCapture logs;
  ProxyState refused = server_.state();
  refused.self_port = testing::refused_port();
  ::testing::internal::CaptureStdout();
  ProxyHarness::call_with(refused, make_request(http::verb::get, "/ipfs/" + qrefused + "/720p/content12.kyxx"));
  ProxyHarness::call_with(refused, make_request(http::verb::get, "/ipfs/" + qrefused + "/720p/content18.kyxx"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "segment_num:: 12 - 12\nWithin cache:: skip prefetch 12 - 17\nsegment_num:: 18 - 18\n");
  EXPECT_EQ(window_end_of(qrefused), 17u);
  const std::string url = "http://127.0.0.1:" + std::to_string(refused.self_port) + "/ipfs/" + qrefused +
                          "/720p/content19.kyxx?prefetch=true";
  EXPECT_TRUE(logs.contains("warning qorn_lib::middleware: Prefetch request for " + url + " failed: "));
}

TEST_F(Prefetch, BusyTableSkipsTheDecisionAndTheUpdate) {
  const std::string qbusy2 = id("Qbusy2");
  const std::string qbusy = id("Qbusy");
  play("/ipfs/" + qbusy + "/720p/content12.kyxx");
  std::latch locked(1), done(1);
  std::thread holder([&] {
    std::lock_guard lock(prefetch_window_table().mutex);
    locked.count_down();
    done.wait();
  });
  locked.wait();
  // With the table held elsewhere: a new folder is not entered, and a segment
  // outside its window decides with segment + 5, so nothing is prefetched.
  const std::string fresh = play("/ipfs/" + qbusy2 + "/720p/content12.kyxx");
  const std::string outside = play("/ipfs/" + qbusy + "/720p/content30.kyxx");
  done.count_down();
  holder.join();

  EXPECT_EQ(fresh, "segment_num:: 12 - 12\nWithin cache:: skip prefetch 12 - 17\n");
  EXPECT_EQ(outside, "segment_num:: 30 - 30\nWithin cache:: skip prefetch 30 - 35\n");
  EXPECT_EQ(window_end_of(qbusy2), std::nullopt);
  EXPECT_EQ(window_end_of(qbusy), 17u);
  EXPECT_TRUE(prefetched().empty());
}

TEST(PrefetchWindow, Bounds) {
  EXPECT_TRUE(within_window(12, 17));
  EXPECT_TRUE(within_window(17, 17));
  EXPECT_FALSE(within_window(11, 17));
  EXPECT_FALSE(within_window(18, 17));
  EXPECT_TRUE(within_window(0, 3));  // the low end stops at 0
  EXPECT_TRUE(within_window(0, 0));
  EXPECT_FALSE(within_window(4, 3));
  // segment + 5 wraps: the last segment numbers get a window that does not
  // hold them.
  EXPECT_FALSE(within_window(4294967295u, 4294967295u + PREFETCH_WINDOW_WIDTH));
}

}  // namespace
}  // namespace qorn::middleware
