/*
 * Exercises ResponseCache through insert, get and size. It covers exact-key lookups that hand back
 * copies sharing the stored body buffer, replacement under one key, least-recently-used eviction
 * at capacity, expiry by time to live and by time to idle, purging on insert, and use from several
 * threads. Tests that depend on time give the cache a ManualClock function instead of the real
 * clock, so each expiry boundary is hit exactly. The tests that pass CacheLimits{} expect defaults
 * of 500 entries, 60 s to live and 30 s idle.
 */
#include "middleware/response_cache.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;
using Clock = ResponseCache::Clock;

// A clock the test moves by hand.
class ManualClock {
 public:
  // The returned function captures this, so the clock must outlive any cache it was given to.
  // Reads go through the atomic, so the cache may call it from any thread.
  ResponseCache::ClockFn fn() {
    return [this] { return Clock::time_point(Clock::duration(now_.load())); };
  }
  void advance(std::chrono::milliseconds d) { now_ += std::chrono::duration_cast<Clock::duration>(d).count(); }

 private:
  // Holds ticks of the cache clock, starting one hour past its epoch. Time only moves when a test
  // calls advance.
  std::atomic<Clock::rep> now_{std::chrono::duration_cast<Clock::duration>(1h).count()};
};

// Builds an entry with a repeated x-a header, so the header comparison in StoresAndReturns checks
// that duplicates and their order survive a round trip.
CachedResponse response(std::string body, std::uint16_t status = 200) {
  CachedResponse r;
  r.headers = {{"etag", "\"1\""}, {"x-a", "1"}, {"x-a", "2"}};
  r.content_type = "application/octet-stream";
  r.body = std::make_shared<const std::string>(std::move(body));
  r.status = status;
  return r;
}

TEST(ResponseCache, StoresAndReturnsACopySharingTheBody) {
  ResponseCache cache;
  CachedResponse stored = response("segment bytes", 206);
  const std::string* bytes = stored.body.get();
  cache.insert("/ipfs/a/1.kyxx", stored);

  const auto hit = cache.get("/ipfs/a/1.kyxx");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->body.get(), bytes);  // same buffer, not a copy
  EXPECT_EQ(hit->status, 206);
  EXPECT_EQ(hit->content_type, "application/octet-stream");
  EXPECT_EQ(hit->headers, stored.headers);
  EXPECT_FALSE(cache.get("/ipfs/a/2.kyxx"));
  EXPECT_FALSE(cache.get("/ipfs/a/1.kyxx?prefetch=true"));  // keys are exact
}

TEST(ResponseCache, InsertUnderTheSameKeyReplaces) {
  ResponseCache cache;
  cache.insert("/k", response("old"));
  cache.insert("/k", response("new", 201));
  EXPECT_EQ(cache.size(), 1u);
  const auto hit = cache.get("/k");
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit->body, "new");
  EXPECT_EQ(hit->status, 201);
}

TEST(ResponseCache, FullCacheEvictsTheLeastRecentlyUsed) {
  ManualClock clock;
  // Capacity is 3. With /a, /b and /c stored and /a just read, /b is the least recently used, so
  // inserting /d must push out /b alone.
  ResponseCache cache(CacheLimits{3, 60s, 30s}, clock.fn());
  cache.insert("/a", response("a"));
  // Each step moves the clock 1 ms, so no two uses share a time stamp.
  clock.advance(1ms);
  cache.insert("/b", response("b"));
  clock.advance(1ms);
  cache.insert("/c", response("c"));
  clock.advance(1ms);
  ASSERT_TRUE(cache.get("/a"));  // /b is now the least recently used
  clock.advance(1ms);
  cache.insert("/d", response("d"));

  EXPECT_EQ(cache.size(), 3u);
  EXPECT_TRUE(cache.get("/a"));
  EXPECT_FALSE(cache.get("/b"));
  EXPECT_TRUE(cache.get("/c"));
  EXPECT_TRUE(cache.get("/d"));
}

TEST(ResponseCache, DefaultLimitsHoldFiveHundredEntries) {
  ResponseCache cache;
  // 501 inserts go into the default 500 slots, and the first one, /s/0, is the one pushed out.
  for (int i = 0; i < 501; ++i) cache.insert("/s/" + std::to_string(i), response("x"));
  EXPECT_EQ(cache.size(), 500u);
  EXPECT_FALSE(cache.get("/s/0"));
  EXPECT_TRUE(cache.get("/s/500"));
}

TEST(ResponseCache, EntryExpiresAfterTimeToLiveEvenWhenRead) {
  ManualClock clock;
  ResponseCache cache(CacheLimits{}, clock.fn());
  cache.insert("/k", response("v"));
  // Reads at 11, 22, 33, 44 and 55 s each leave under 30 s of idleness, so only the 60 s life
  // limit can end the entry, and it does at exactly 60 s.
  for (int i = 0; i < 5; ++i) {
    clock.advance(11s);
    ASSERT_TRUE(cache.get("/k")) << "read " << i;  // each read keeps it from going idle
  }
  clock.advance(5s);  // 60 s after the write
  EXPECT_FALSE(cache.get("/k"));
  // The expired entry is removed by the get, not just hidden.
  EXPECT_EQ(cache.size(), 0u);
}

TEST(ResponseCache, EntryExpiresAfterTimeToIdleAndReadsRefreshIt) {
  ManualClock clock;
  ResponseCache cache(CacheLimits{}, clock.fn());
  cache.insert("/read", response("r"));
  cache.insert("/unread", response("u"));
  clock.advance(29s);
  ASSERT_TRUE(cache.get("/read"));
  clock.advance(1s);  // 30 s since /unread was written, 1 s since /read was read
  // /unread has been idle exactly 30 s and is gone, so reaching the idle limit is enough to expire
  // an entry.
  EXPECT_FALSE(cache.get("/unread"));
  EXPECT_TRUE(cache.get("/read"));
  // The get at 30 s refreshed /read. 30 s later it is at both limits at once and is gone.
  clock.advance(30s);
  EXPECT_FALSE(cache.get("/read"));
}

TEST(ResponseCache, ReplacingRestartsTheTimes) {
  ManualClock clock;
  ResponseCache cache(CacheLimits{}, clock.fn());
  cache.insert("/k", response("1"));
  clock.advance(50s);
  cache.insert("/k", response("2"));
  clock.advance(20s);  // 70 s after the first write, 20 s after the second
  const auto hit = cache.get("/k");
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit->body, "2");
}

TEST(ResponseCache, ExpiredEntriesArePurgedOnInsertAndMakeRoom) {
  ManualClock clock;
  ResponseCache cache(CacheLimits{2, 60s, 30s}, clock.fn());
  cache.insert("/old1", response("1"));
  cache.insert("/old2", response("2"));
  // Both entries have been idle 31 s, past the 30 s limit. The insert purges both before placing
  // /new, so the size is 1 rather than the 2 that eviction alone would leave.
  clock.advance(31s);
  cache.insert("/new", response("n"));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.get("/new"));
}

TEST(ResponseCache, ZeroCapacityStoresNothing) {
  ResponseCache cache(CacheLimits{0, 60s, 30s});
  cache.insert("/k", response("v"));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.get("/k"));
}

TEST(ResponseCache, SafeUnderConcurrentUse) {
  ResponseCache cache(CacheLimits{50, 60s, 30s});
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Keys cycle over 80 values for a capacity of 50, so inserts keep evicting while other
        // threads read. Each body equals its key, so a hit with another body would show entries
        // mixed up.
        const std::string key = "/k/" + std::to_string((i * 7 + t) % 80);
        if (i % 3 == 0) {
          cache.insert(key, response(key));
        } else if (auto hit = cache.get(key)) {
          if (*hit->body == key) ++hits;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // The capacity bound must hold after the races, and at least some reads must have found their
  // own key.
  EXPECT_LE(cache.size(), 50u);
  EXPECT_GT(hits.load(), 0);
}

}  // namespace
}  // namespace qorn::middleware
