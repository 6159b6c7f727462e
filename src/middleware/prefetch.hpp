#pragma once
// Segment prefetch: while a lesson plays, the segments after the one the
// player asked for are requested from this server itself in the background,
// so that they are in the response cache before the player needs them.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "middleware/http_client.hpp"
#include "middleware/proxy_state.hpp"

namespace qorn::middleware {

// A window is window_end - 5 .. window_end; its width does not follow the
// prefetch count.
inline constexpr std::uint32_t PREFETCH_WINDOW_WIDTH = 5;

struct PrefetchWindow {
  std::string folder;  // the content id
  std::uint32_t window_end = 0;
};

// PREFETCH_WINDOW_TABLE: one entry per folder, appended on first use, never
// removed. Its mutex is only ever tried, never waited for: a busy table makes
// a request skip the prefetch rather than wait.
struct PrefetchWindowTable {
  std::mutex mutex;
  std::vector<PrefetchWindow> entries;
};
PrefetchWindowTable& prefetch_window_table();

// The window end of `folder`, appending (folder, segment + 5) when it has no
// entry yet; segment + 5 without touching the table when the table is busy.
std::uint32_t claim_window_end(std::string_view folder, std::uint32_t segment);
// Overwrites the folder's window end when the table is free and the folder
// has an entry; otherwise nothing changes.
void move_window_end(std::string_view folder, std::uint32_t n);
// window_end - 5 (0 below 5) <= segment <= window_end.
bool within_window(std::uint32_t segment, std::uint32_t window_end);

// The prefetch step for a segment request that missed the cache. Returns once
// the background requests are started; never changes the current answer.
boost::asio::awaitable<void> prefetch_segments(std::string path, const ProxyState& state);

// One background request for segment n; started and never awaited.
boost::asio::awaitable<void> prefetch_task(std::string url, std::string folder, HttpClient client, std::uint32_t n);

}  // namespace qorn::middleware
