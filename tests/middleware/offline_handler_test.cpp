/*
 * Tests the offline file handler end to end. Each test writes files under a temporary base folder,
 * points the shared app data directory at it, runs mobile_file_handler for a GET target on a
 * private event loop, then checks status, body, content type and middleware log lines. The fixture
 * sets the shared directory in SetUp and clears it in TearDown, both under its mutex, so the
 * handler sees this test's base only while the test runs. The cases cover storage folder order,
 * path cleaning and refusal, node-private names, quality playlist rewriting, decode failures, log
 * truncation, and file reads that leave the event loop free.
 */
#include "middleware/offline_handler.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/support/log.hpp"
#include "middleware/storage_base_dir.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorn::testing::write_bytes;

// Only has to match between the written files and the requested targets.
constexpr const char* CID = "QmTestContent";

// A response without a body compares as empty text, so error-answer checks need no null test.
std::string body_of(const Response& r) { return r.body() ? *r.body() : std::string(); }

class OfflineHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The step-by-step lookup lines that several tests compare appear only at info level.
    log::set_filter("info");
    auto& dir = app_data_dir_path();
    std::lock_guard lock(dir.mutex);
    // The handler resolves its storage folders from this shared value, so it must be set before
    // any request runs.
    dir.path = base();
  }
  void TearDown() override {
    auto& dir = app_data_dir_path();
    std::lock_guard lock(dir.mutex);
    dir.path.clear();
  }

  // The base sits inside the per-test temporary folder, so files never carry over between tests.
  // videos and ipfs are the first two lookup folders under it.
  fs::path base() const { return tmp_ / "base"; }
  fs::path videos(const std::string& p) const { return base() / "videos" / p; }
  fs::path ipfs(const std::string& p) const { return base() / "ipfs" / p; }

  // Runs the handler on an event loop of this thread, bounded in time.
  static Response get(const std::string& target) {
    // A fresh context per call, so no work from an earlier request can still run.
    asio::io_context io;
    Request request{http::verb::get, target, 11};
    std::optional<Response> out;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { out = co_await mobile_file_handler(request); },
        [](std::exception_ptr e) {
          // Rethrows a handler exception out of run_for, so it fails the test instead of being
          // dropped.
          if (e) std::rethrow_exception(e);
        });
    // A hung handler leaves `out` empty after 10 seconds and is reported below instead of blocking
    // the suite.
    io.run_for(10s);
    if (!out) ADD_FAILURE() << "no answer for " << target;
    // Returns an empty response after a failure so the caller's checks still run and report.
    return out ? std::move(*out) : Response{};
  }

  // operator[] gives an empty string for a missing field. has_content_type is used where absence
  // must be told apart from an empty value.
  static std::string content_type(const Response& r) { return std::string(r[http::field::content_type]); }
  static bool has_content_type(const Response& r) { return r.find(http::field::content_type) != r.end(); }

  qorn::testing::TempDir tmp_;
};

TEST_F(OfflineHandlerTest, VideosFolderComesBeforeIpfsFolder) {
  // The same relative path exists in both folders; the body shows which one the handler read.
  write_bytes(videos(std::string(CID) + "/seg/1.kyxx"), "from videos");
  write_bytes(ipfs(std::string(CID) + "/seg/1.kyxx"), "from ipfs");
  const auto r = get(fmt::format("/ipfs/{}/seg/1.kyxx?offline=true", CID));
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(body_of(r), "from videos");
  EXPECT_EQ(content_type(r), "application/octet-stream");
}

TEST_F(OfflineHandlerTest, IpfsFolderServesWhatVideosLacks) {
  write_bytes(ipfs(std::string(CID) + "/720p/poster.webp"), "webp bytes");
  const auto r = get(fmt::format("/ipfs/{}/720p/poster.webp?offline=true", CID));
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(body_of(r), "webp bytes");
  EXPECT_EQ(content_type(r), "image/webp");
  // "webp bytes" is 10 bytes long.
  EXPECT_EQ(r[http::field::content_length], "10");
}

TEST_F(OfflineHandlerTest, LeadingSlashesAndOneIpfsPrefixAreCleaned) {
  write_bytes(videos("ipfs/x.webp"), "x");
  testing::LogCapture logs;
  // Two leading slashes go, then exactly one "ipfs/" prefix, leaving "ipfs/x.webp", which is found
  // under videos.
  const auto r = get("//ipfs/ipfs/x.webp?offline=true");
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(body_of(r), "x");
  EXPECT_TRUE(logs.contains("🔍 Debug - Clean path: ipfs/x.webp"));
}

TEST_F(OfflineHandlerTest, QualityPlaylistIsRewrittenWithLfLineEnds) {
  write_bytes(videos(std::string(CID) + "/720p.m3u8"),
              "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk\"\r\n#EXTINF:4.0,\r\n720p/content0.kyxx\r\n");
  const auto r = get(fmt::format("/ipfs/{}/720p.m3u8?offline=true", CID));
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(content_type(r), "application/x-mpegURL");
  // CRLF becomes LF, the last line end is dropped, and the key URI and segment line each gain
  // ?offline=true.
  EXPECT_EQ(body_of(r),
            "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk?offline=true\"\n#EXTINF:4.0,\n"
            "720p/content0.kyxx?offline=true");
}

TEST_F(OfflineHandlerTest, MasterPlaylistIsServedAsRead) {
  const std::string master = "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\n720p.m3u8\r\nx.kyxx\r\n";
  write_bytes(videos(std::string(CID) + "/playlist.m3u8"), master);
  const auto r = get(fmt::format("/ipfs/{}/playlist.m3u8?offline=true", CID));
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(content_type(r), "audio/x-mpegurl");
  // The master playlist keeps its exact bytes, CRLFs included, and its references get no query.
  EXPECT_EQ(body_of(r), master);
}

TEST_F(OfflineHandlerTest, ContentTypes) {
  struct Case {
    std::string file, type;
  };
  const Case cases[] = {
      {"720p/key.kyxk", "application/octet-stream"},
      {"info.json", "application/json"},
      {"720p/content1.kyxx", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
      {"notes.kyxk", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // A NUL and a 0xff byte at the end prove the body is passed through as raw bytes, not as text.
    const std::string bytes = "bytes of " + c.file + std::string("\x00\xff", 2);
    write_bytes(videos(std::string(CID) + "/" + c.file), bytes);
    const auto r = get(fmt::format("/ipfs/{}/{}?offline=true", CID, c.file));
    EXPECT_EQ(r.result(), http::status::ok) << c.file;
    EXPECT_EQ(content_type(r), c.type) << c.file;
    EXPECT_EQ(body_of(r), bytes) << c.file;
  }
}

TEST_F(OfflineHandlerTest, FolderIsFoundButNotRead) {
  fs::create_directories(videos(CID));
  testing::LogCapture logs;
  // The target names the content folder itself. Lookup finds it at path 1, but reading a directory
  // fails, giving 404 with no content type.
  const auto r = get(fmt::format("/ipfs/{}?offline=true", CID));
  EXPECT_EQ(r.result(), http::status::not_found);
  EXPECT_EQ(body_of(r), "File not found");
  EXPECT_FALSE(has_content_type(r));
  EXPECT_TRUE(logs.contains("✅ Found file at path 1"));
  EXPECT_TRUE(logs.contains("Is file: false, Is dir: true"));
  EXPECT_TRUE(logs.contains("File not found or error reading \"" + videos(CID).string() + "\": "));
}

TEST_F(OfflineHandlerTest, MissingEverywhereTriesAllFourInOrder) {
  testing::LogCapture logs;
  const auto r = get("/ipfs/QmNothing/a.kyxx?offline=true");
  EXPECT_EQ(r.result(), http::status::not_found);
  EXPECT_EQ(body_of(r), "File not found in any storage location");
  EXPECT_FALSE(has_content_type(r));
  const auto texts = logs.texts(log::middleware);
  const std::vector<std::string> expected = {
      "🔍 Debug - Clean path: QmNothing/a.kyxx",
      "🔍 Trying path 1: \"" + (base() / "videos/QmNothing/a.kyxx").string() + "\"",
      "🔍 Trying path 2: \"" + (base() / "ipfs/QmNothing/a.kyxx").string() + "\"",
      "🔍 Trying path 3: \"/storage/emulated/0/Android/data/com.qorn.xa/files/QmNothing/a.kyxx\"",
      "🔍 Trying path 4: \"/storage/emulated/0/Android/data/com.qorn.xa/files/Documents/qorn/videos/QmNothing/a.kyxx\"",
      "❌ File not found in any of the possible paths",
  };
  // Exact equality proves the four candidates are tried strictly in order and that no other
  // middleware line is logged. Paths 3 and 4 are fixed absolute folders that do not depend on the
  // base.
  EXPECT_EQ(texts, expected);
}

TEST_F(OfflineHandlerTest, SuccessfulReadLogsEachStep) {
  write_bytes(videos("a\"b.webp"), "12345");
  testing::LogCapture logs;
  const auto r = get("/a\"b.webp?offline=true");
  EXPECT_EQ(r.result(), http::status::ok);
  // The quote inside the name appears escaped, and the whole path is wrapped in double quotes.
  const std::string path = "\"" + (base() / "videos").string() + "/a\\\"b.webp\"";
  const std::vector<std::string> expected = {
      "🔍 Debug - Clean path: a\"b.webp",
      "🔍 Trying path 1: " + path,
      "✅ Found file at path 1",
      "🎯 Using file_path: " + path,
      "✅ File exists - Size: 5 bytes, Is file: true, Is dir: false, Readonly: false",
      "📖 Attempting to read file: " + path,
      "✅ Successfully read 5 bytes from file",
  };
  EXPECT_EQ(logs.texts(log::middleware), expected);
}

TEST_F(OfflineHandlerTest, BadPathsAreRefusedWithoutAnyLookup) {
  // Files the refused paths would reach if they were looked up.
  write_bytes(tmp_ / "secret", "secret");
  write_bytes(tmp_ / "base" / "secret", "secret");
  // Parent climbs, percent-encoded dots in either case, backslashes, a drive letter, a three-dot
  // segment, and a path that stays absolute after cleaning.
  const char* targets[] = {
      "/ipfs/../../secret?offline=true", "/ipfs/a/../../../secret?offline=true",
      "/ipfs/%2e%2e/%2E%2E/secret?offline=true", "/ipfs/..\\..\\secret?offline=true", "/C:/secret?offline=true", "/ipfs/.../secret?offline=true",
      "/ipfs//etc/passwd?offline=true",
  };
  for (const char* target : targets) {
    testing::LogCapture logs;
    const auto r = get(target);
    EXPECT_EQ(r.result(), http::status::not_found) << target;
    EXPECT_EQ(body_of(r), "File not found in any storage location") << target;
    // With no "Trying path" line, refusal happened before any candidate was built, yet the final
    // not-found line is still logged.
    EXPECT_FALSE(logs.contains("Trying path")) << target;
    EXPECT_TRUE(logs.contains("❌ File not found in any of the possible paths")) << target;
  }
  // A 5000-byte name gets the same not-found body; only the body is checked here.
  const auto r = get("/" + std::string(5000, 'a') + "?offline=true");
  EXPECT_EQ(body_of(r), "File not found in any storage location");
}

TEST_F(OfflineHandlerTest, NodePrivateEntriesAreNotLookedUpInIpfsFolder) {
  write_bytes(ipfs("config"), "{\"Identity\":{\"PrivKey\":\"secret\"}}");
  write_bytes(ipfs("keystore/self"), "key");
  write_bytes(ipfs("datastore/000001.log"), "data");
  write_bytes(ipfs("blocks/AB/x.data"), "block");
  write_bytes(ipfs("version"), "15");
  // Private names in other cases, with a trailing dot, behind "./", or behind the ipfs/ prefix.
  const char* targets[] = {
      "/config?offline=true",         "/ipfs/CONFIG?offline=true",       "/ipfs/config.?offline=true",
      "/ipfs/./config?offline=true",  "/keystore/self?offline=true",     "/ipfs/datastore/000001.log?offline=true",
      "/ipfs/Blocks/AB/x.data?offline=true", "/version?offline=true",
  };
  for (const char* target : targets) {
    testing::LogCapture logs;
    const auto r = get(target);
    EXPECT_EQ(r.result(), http::status::not_found) << target;
    EXPECT_EQ(body_of(r), "File not found in any storage location") << target;
    // The ipfs folder never appears in the log, so that candidate was left out. "Trying path 3"
    // shows that the remaining folders were still tried.
    EXPECT_FALSE(logs.contains((base() / "ipfs").string())) << target;
    EXPECT_TRUE(logs.contains("🔍 Trying path 3: ")) << target;
  }
  // The other folders still answer for such a name.
  write_bytes(videos("config"), "a video folder file");
  EXPECT_EQ(body_of(get("/config?offline=true")), "a video folder file");
}

TEST_F(OfflineHandlerTest, QualityPlaylistThatIsNotUtf8Fails) {
  // 0xff 0xfe is not valid UTF-8, so the playlist cannot be turned into text and the handler
  // answers 500.
  write_bytes(videos("x/480p.m3u8"), "#EXTM3U\n\xff\xfe.kyxx\n");
  testing::LogCapture logs;
  const auto r = get("/x/480p.m3u8?offline=true");
  EXPECT_EQ(r.result(), http::status::internal_server_error);
  EXPECT_EQ(body_of(r), "Failed to decode file");
  EXPECT_FALSE(has_content_type(r));
  EXPECT_TRUE(logs.contains("Failed to convert bytes to text for \"" + videos("x/480p.m3u8").string() + "\": "));
}

TEST_F(OfflineHandlerTest, EmptyQualityPlaylistGivesEmptyBody) {
  // An empty quality playlist still gets status 200 and the playlist content type.
  write_bytes(videos("x/720p.m3u8"), "");
  const auto r = get("/x/720p.m3u8?offline=true");
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(content_type(r), "application/x-mpegURL");
  EXPECT_EQ(body_of(r), "");
}

TEST_F(OfflineHandlerTest, ContentLogsHoldTheFirst500Characters) {
  // Two bytes per character: a byte cut would split one.
  std::string text;
  // Each "é" is two UTF-8 bytes, so 600 characters are 1200 bytes. The log must hold exactly 500
  // whole characters, which is 1000 bytes.
  for (int i = 0; i < 600; ++i) text += "é";
  write_bytes(videos("x/720p.m3u8"), text);
  testing::LogCapture logs;
  EXPECT_EQ(body_of(get("/x/720p.m3u8?offline=true")), text);
  std::string first500;
  for (int i = 0; i < 500; ++i) first500 += "é";
  const auto texts = logs.texts(log::middleware);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "📝 Original m3u8 content (first 500 chars): " + first500), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "📝 Modified m3u8 content (first 500 chars): " + first500), texts.end());

  // The content log lines are info level, so at warn they vanish while the body stays the same.
  log::set_filter("warn");
  testing::LogCapture quiet;
  EXPECT_EQ(body_of(get("/x/720p.m3u8?offline=true")), text);
  EXPECT_TRUE(quiet.texts(log::middleware).empty());
}

// A FIFO blocks its reader until a writer comes: if the read ran on the
// event loop, the writer below (a coroutine on the same loop) could never run.
TEST_F(OfflineHandlerTest, FileReadDoesNotBlockTheEventLoop) {
  const fs::path fifo = videos("pipe.kyxx");
  fs::create_directories(fifo.parent_path());
  // Opening this FIFO for reading blocks until a writer opens it, which makes the handler's read
  // wait on the writer coroutine.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  asio::io_context io;
  Request request{http::verb::get, "/pipe.kyxx?offline=true", 11};
  std::optional<Response> out;
  // Detached: the handler's answer lands in `out`, and the loop keeps running the writer
  // meanwhile.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out = co_await mobile_file_handler(request); }, asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(io);
        for (int attempt = 0; attempt < 200; ++attempt) {
          // With O_NONBLOCK, opening for writing fails at once while no reader has the FIFO open.
          // The writer retries every 10 ms, up to 200 times, until the handler's read has opened
          // it.
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) {
            (void)!::write(fd, "piped", 5);
            ::close(fd);
            co_return;
          }
          timer.expires_after(10ms);
          co_await timer.async_wait(asio::use_awaitable);
        }
      },
      asio::detached);
  io.run_for(10s);
  if (!out) {
    // Release the blocked reader before failing.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    FAIL() << "the handler did not answer";
  }
  EXPECT_EQ(out->result(), http::status::ok);
  EXPECT_EQ(body_of(*out), "piped");
}

}  // namespace
}  // namespace qorn::middleware
