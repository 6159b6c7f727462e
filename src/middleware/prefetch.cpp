/*
 * Keeps, per content folder, the end of a window of segment numbers, and starts background
 * requests to this server for the segments after a requested one that falls outside that window.
 * prefetch_segments claims the folder's window and returns when the segment lies inside it;
 * otherwise it spawns one detached prefetch_task for each following segment that is not cached
 * yet. A cache hit moves the window end to that segment's number at once, and a finished task
 * moves it later. The table is only ever try-locked, so under contention claims fall back to
 * segment + 5 and moves are dropped.
 */
#include "middleware/prefetch.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "lib/support/log.hpp"
#include "middleware/segment_name.hpp"
#include "middleware/status_text.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;

// The caller must hold the table's mutex. The pointer goes into the vector and is valid only until
// the next push_back.
PrefetchWindow* find_window(PrefetchWindowTable& table, std::string_view folder) {
  const auto it = std::find_if(table.entries.begin(), table.entries.end(),
                               [&](const PrefetchWindow& w) { return w.folder == folder; });
  return it == table.entries.end() ? nullptr : &*it;
}

std::string prefetch_url(std::uint16_t port, std::string_view next_path) {
  return fmt::format("http://127.0.0.1:{}{}?prefetch=true", port, next_path);
}

}  // namespace

PrefetchWindowTable& prefetch_window_table() {
  // Never destroyed: the server's threads are not stopped at exit and may
  // still use it while static objects are torn down.
  static auto* table = new PrefetchWindowTable;
  return *table;
}

std::uint32_t claim_window_end(std::string_view folder, std::uint32_t segment) {
  // Example: segment 20 of a folder whose entry ends at 12 gets 12 back, which lies outside
  // 15..20, so prefetching goes on.
  const std::uint32_t fresh = segment + PREFETCH_WINDOW_WIDTH;  // wraps by design
  auto& table = prefetch_window_table();
  std::unique_lock lock(table.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return fresh;
  if (const auto* window = find_window(table, folder)) return window->window_end;
  table.entries.push_back({std::string(folder), fresh});
  return fresh;
}

void move_window_end(std::string_view folder, std::uint32_t n) {
  auto& table = prefetch_window_table();
  std::unique_lock lock(table.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (auto* window = find_window(table, folder)) window->window_end = n;
}

bool within_window(std::uint32_t segment, std::uint32_t window_end) {
  // Clamped at 0 so a small end does not wrap: an end of 3 covers 0..3, and an end of 12 covers
  // 7..12.
  const std::uint32_t low = window_end < PREFETCH_WINDOW_WIDTH ? 0 : window_end - PREFETCH_WINDOW_WIDTH;
  return low <= segment && segment <= window_end;
}

asio::awaitable<void> prefetch_segments(std::string path, const ProxyState& state) {
  const SegmentName name = parse_segment_name(path);
  console_out(fmt::format("segment_num:: {} - {}", name.digits, name.number));

  const std::string folder = segment_folder(path);
  const std::uint32_t window_end = claim_window_end(folder, name.number);
  if (within_window(name.number, window_end)) {
    console_out(fmt::format("Within cache:: skip prefetch {} - {}", name.number, window_end));
    co_return;
  }
  // A name that is not text gives no file name to replace, so there is no
  // next path to ask for.
  if (name.file_name.empty()) co_return;

  const auto executor = co_await asio::this_coro::executor;
  // With prefetch_count 5 and segment 20, this asks for segments 21..25.
  for (std::uint32_t i = 1; i <= state.prefetch_count; ++i) {
    const std::uint32_t n = name.number + i;  // wraps by design
    std::string next_path = next_segment_path(path, name, n);
    // This lookup also refreshes the cached entry's idle time and its place in the access order.
    if (state.cache->get(next_path)) {
      log::get(log::middleware)->info("Prefetch skipped (already cached): {}", next_path);
      move_window_end(folder, n);
      continue;
    }
    // Not awaited: this coroutine returns while the tasks run. The "?prefetch=true" query keeps
    // proxy_handler from starting another prefetch for these requests.
    asio::co_spawn(executor, prefetch_task(prefetch_url(state.self_port, next_path), folder, state.client, n),
                   asio::detached);
  }
}

asio::awaitable<void> prefetch_task(std::string url, std::string folder, HttpClient client, std::uint32_t n) {
  ClientRequest request;
  request.url = url;
  // Only the status matters: the server has stored a good answer in the
  // cache before it answers.
  request.read_body = false;
  const ClientOutcome outcome = co_await client.send(std::move(request));
  if (!outcome.ok()) {
    log::get(log::middleware)->warn("Prefetch request for {} failed: {}", url, outcome.error.message);
    co_return;
  }
  // This overwrites the end whatever its current value, so a task for a lower n that finishes late
  // pulls the window back.
  move_window_end(folder, n);
  log::get(log::middleware)->info("Prefetch request for {}: {}", url, status_text(outcome.response->status));
}

}  // namespace qorn::middleware
