#include "middleware/response_cache.hpp"

#include <list>
#include <mutex>
#include <unordered_map>

namespace qorn::middleware {

namespace {

struct Entry {
  std::string key;
  CachedResponse value;
  ResponseCache::Clock::time_point written;
  ResponseCache::Clock::time_point touched;
};

using EntryList = std::list<Entry>;

// Lets the index be searched with a string_view without building a string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

struct Slot {
  EntryList::iterator entry;                 // position in the access order
  std::list<EntryList::iterator>::iterator age;  // position in the write order
};

}  // namespace

// Two orders over the same entries: by last access (front = most recent) for
// eviction and idle expiry, and by write time (front = oldest) for the time to
// live. Since both limits are fixed, expired entries gather at one end of each
// list and purging touches only the entries it removes.
struct ResponseCache::Impl {
  CacheLimits limits;
  ClockFn clock;
  mutable std::mutex mutex;
  EntryList by_access;
  std::list<EntryList::iterator> by_write;
  std::unordered_map<std::string, Slot, KeyHash, std::equal_to<>> index;

  Clock::time_point now() const { return clock ? clock() : Clock::now(); }

  bool expired(const Entry& e, Clock::time_point t) const {
    return t - e.written >= limits.time_to_live || t - e.touched >= limits.time_to_idle;
  }

  void erase(EntryList::iterator it) {
    auto found = index.find(it->key);
    by_write.erase(found->second.age);
    index.erase(found);
    by_access.erase(it);
  }

  void purge(Clock::time_point t) {
    while (!by_write.empty() && t - by_write.front()->written >= limits.time_to_live) erase(by_write.front());
    while (!by_access.empty() && t - by_access.back().touched >= limits.time_to_idle) erase(std::prev(by_access.end()));
  }
};

ResponseCache::ResponseCache(CacheLimits limits, ClockFn clock) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->clock = std::move(clock);
}

ResponseCache::~ResponseCache() = default;

std::optional<CachedResponse> ResponseCache::get(std::string_view key) {
  std::lock_guard lock(impl_->mutex);
  const Clock::time_point t = impl_->now();
  auto found = impl_->index.find(key);
  if (found == impl_->index.end()) return std::nullopt;
  EntryList::iterator it = found->second.entry;
  if (impl_->expired(*it, t)) {
    impl_->erase(it);
    return std::nullopt;
  }
  it->touched = t;
  impl_->by_access.splice(impl_->by_access.begin(), impl_->by_access, it);
  return it->value;
}

void ResponseCache::insert(std::string key, CachedResponse value) {
  std::lock_guard lock(impl_->mutex);
  // Read under the lock, so that the write order is also the order of the
  // write times, as the purge relies on.
  const Clock::time_point t = impl_->now();
  if (auto found = impl_->index.find(key); found != impl_->index.end()) impl_->erase(found->second.entry);
  impl_->purge(t);
  if (impl_->limits.capacity == 0) return;
  while (impl_->by_access.size() >= impl_->limits.capacity) impl_->erase(std::prev(impl_->by_access.end()));

  impl_->by_access.push_front(Entry{key, std::move(value), t, t});
  impl_->by_write.push_back(impl_->by_access.begin());
  impl_->index.emplace(std::move(key), Slot{impl_->by_access.begin(), std::prev(impl_->by_write.end())});
}

std::size_t ResponseCache::size() const {
  std::lock_guard lock(impl_->mutex);
  const Clock::time_point t = impl_->now();
  impl_->purge(t);
  return impl_->by_access.size();
}

}  // namespace qorn::middleware
