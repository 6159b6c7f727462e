#include "middleware/offline_handler.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "middleware/content_type.hpp"
#include "middleware/handler.hpp"
#include "middleware/offline_path.hpp"
#include "middleware/playlist_rewrite.hpp"
#include "middleware/storage_base_dir.hpp"
#include "middleware/url.hpp"
#include "lib/support/utf8.hpp"
#include "platform/file_metadata.hpp"
#include "platform/files.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view NOT_IN_ANY_LOCATION = "File not found in any storage location";
constexpr std::size_t CONTENT_LOG_CHARS = 500;

// File metadata and reads block; they run here so that a worker's event loop
// keeps serving its other connections meanwhile. At least four threads, so a
// few slow disks or a stuck network mount do not hold up every request.
// Never destroyed: joining its threads at exit would wait for a read stuck on
// such a mount.
asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(std::max(4U, std::thread::hardware_concurrency()));
  return *pool;
}

// Runs a job on the blocking pool and completes on the caller's executor.
// Written as a plain initiation rather than co_spawn of a capturing coroutine
// lambda: with GCC 12 that form destroyed the captured candidates twice
// (AddressSanitizer caught it). Revisit with a newer compiler.
template <class T>
struct BlockingInitiation {
  template <class Handler, class Job>
  void operator()(Handler handler, Job job) const {
    // Keeps the caller's event loop alive while the job is away.
    auto caller = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    asio::post(blocking_pool(), [handler = std::move(handler), job = std::move(job), caller]() mutable {
      T result = job();
      asio::post(caller, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  }
};

template <class T, class Job>
asio::awaitable<T> run_blocking(Job job) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(BlockingInitiation<T>{}, asio::use_awaitable,
                                                                      std::move(job));
}

std::shared_ptr<spdlog::logger> logger() { return log::get(log::middleware); }

struct FileLookup {
  bool found = false;  // some candidate exists (as a file or a folder)
  fs::path path;
  bool read = false;
  std::string bytes;
};

std::optional<fs::path> first_existing(const std::vector<fs::path>& candidates) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    logger()->info("🔍 Trying path {}: {}", i + 1, debug_path(candidates[i]));
    if (platform::file_metadata(candidates[i]).ok) {
      logger()->info("✅ Found file at path {}", i + 1);
      return candidates[i];
    }
  }
  return std::nullopt;
}

void log_metadata(const fs::path& path) {
  const auto meta = platform::file_metadata(path);
  if (meta.ok) {
    logger()->info("✅ File exists - Size: {} bytes, Is file: {}, Is dir: {}, Readonly: {}", meta.metadata.size,
                   meta.metadata.is_file, meta.metadata.is_dir, meta.metadata.readonly);
  } else {
    logger()->error("❌ Cannot get metadata for {}: {} (kind: {})", debug_path(path), meta.error.message,
                    meta.error.kind);
  }
}

// The blocking part of a request: find the first candidate, describe it and
// read it whole.
FileLookup find_and_read(const std::vector<fs::path>& candidates) {
  FileLookup out;
  auto found = first_existing(candidates);
  if (!found) return out;
  out.found = true;
  out.path = std::move(*found);
  logger()->info("🎯 Using file_path: {}", debug_path(out.path));
  log_metadata(out.path);
  logger()->info("📖 Attempting to read file: {}", debug_path(out.path));
  auto bytes = platform::read_file(out.path);
  if (!bytes) {
    logger()->warn("File not found or error reading {}: {}", debug_path(out.path), bytes.error());
    return out;
  }
  out.read = true;
  out.bytes = std::move(bytes).value();
  logger()->info("✅ Successfully read {} bytes from file", out.bytes.size());
  return out;
}

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

Response playlist_response(const Request& request, const fs::path& path, const std::string& bytes) {
  if (const auto bad = utf8_error(bytes)) {
    logger()->error("Failed to convert bytes to text for {}: {}", debug_path(path), *bad);
    return make_answer(request, 500, shared_bytes("Failed to decode file"));
  }
  const bool info = logger()->should_log(spdlog::level::info);
  if (info) logger()->info("📝 Original m3u8 content (first 500 chars): {}", first_chars(bytes, CONTENT_LOG_CHARS));
  std::string rewritten = rewrite_playlist(bytes);
  if (info) logger()->info("📝 Modified m3u8 content (first 500 chars): {}", first_chars(rewritten, CONTENT_LOG_CHARS));
  return make_answer(request, 200, shared_bytes(std::move(rewritten)), "application/x-mpegURL");
}

fs::path storage_base_dir() {
  auto& dir = app_data_dir_path();
  std::lock_guard lock(dir.mutex);
  return dir.path;
}

}  // namespace

asio::awaitable<Response> mobile_file_handler(const Request& request) {
  const fs::path base = storage_base_dir();
  const std::string raw_path = split_request_target(request.target()).path;
  const std::string cleaned = clean_offline_path(raw_path);
  logger()->info("🔍 Debug - Clean path: {}", cleaned);

  // Refused paths get no candidates and so never reach the file system.
  std::vector<fs::path> candidates = offline_candidates(base, cleaned);
  FileLookup file;
  if (!candidates.empty()) {
    auto job = [c = std::move(candidates)] { return find_and_read(c); };
    file = co_await run_blocking<FileLookup>(std::move(job));
  }
  if (!file.found) {
    logger()->error("❌ File not found in any of the possible paths");
    co_return make_answer(request, 404, shared_bytes(std::string(NOT_IN_ANY_LOCATION)));
  }
  if (!file.read) co_return make_answer(request, 404, shared_bytes("File not found"));

  if (raw_path.ends_with("p.m3u8")) co_return playlist_response(request, file.path, file.bytes);
  if (raw_path.ends_with("key.kyxk"))
    co_return make_answer(request, 200, shared_bytes(std::move(file.bytes)), OCTET_STREAM);
  const std::string type = content_type_for_path(file.path.native());
  co_return make_answer(request, 200, shared_bytes(std::move(file.bytes)), type);
}

}  // namespace qorn::middleware
