#pragma once
// The response cache of the local content server: bounded by entry count,
// each entry expiring a fixed time after it was written (time to live) and
// after it was last read or written (time to idle), whichever comes first.
// Safe to use from every worker thread at once: every call takes one mutex for
// a short moment and never waits for anything else while holding it.
//
// When the cache is full, the entry that was read or written least recently
// gives way. Expired entries are dropped when they are looked up and before
// every insertion.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorn::middleware {

// One stored gateway answer.
struct CachedResponse {
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::string content_type;
  std::shared_ptr<const std::string> body;
  std::uint16_t status = 200;
};

struct CacheLimits {
  std::size_t capacity = 500;
  std::chrono::milliseconds time_to_live{60'000};
  std::chrono::milliseconds time_to_idle{30'000};
};

class ResponseCache {
 public:
  using Clock = std::chrono::steady_clock;
  // Tests pass their own clock; it must be safe to call from any thread.
  using ClockFn = std::function<Clock::time_point()>;

  explicit ResponseCache(CacheLimits limits = {}, ClockFn clock = {});
  ~ResponseCache();
  ResponseCache(const ResponseCache&) = delete;
  ResponseCache& operator=(const ResponseCache&) = delete;

  // A copy whose body shares the stored bytes; counts as an access.
  std::optional<CachedResponse> get(std::string_view key);
  // Replaces an entry under the same key (its times start again).
  void insert(std::string key, CachedResponse value);
  // Entries still alive; expired ones are dropped first.
  std::size_t size() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorn::middleware
