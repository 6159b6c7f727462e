/*
 * Drives proxy_handler through ProxyHarness against local FakeGateway servers and checks the
 * status, body, headers and log lines of each answer, along with what ends up in the shared
 * ResponseCache. Each test sets the gateway list with set_gateways, builds a harness and only then
 * starts LogCapture or CaptureStdout, so those see just the call under test. The handler reads the
 * gateway list at call time, which lets one harness run against two lists in turn. The cases cover
 * a fetching miss, cache hits, the offline route, an empty gateway list, failover across broken
 * gateways, content types by extension and two concurrent misses.
 */
#include "middleware/proxy_handler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "lib/support/log.hpp"
#include "middleware/fake_gateway.hpp"
#include "middleware/header_rules.hpp"
#include "middleware/loopback_client.hpp"
#include "middleware/proxy_harness.hpp"
#include "middleware/response_cache.hpp"
#include "support/log_capture.hpp"

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;
using testing::body_text;
using testing::FakeGateway;
using testing::GatewayReply;
using testing::header_values;
using testing::LogCapture;
using testing::make_request;
using testing::ProxyHarness;
using testing::set_gateways;

// Builds a cache entry in the shape the handler stores. The defaults give a 200 video/mp2t entry
// with no extra headers, so a test names only what differs.
CachedResponse stored(std::string body, std::string content_type = "video/mp2t", std::uint16_t status = 200,
                      HeaderList headers = {}) {
  // Aggregate order has to follow CachedResponse's members: headers, content type, shared body,
  // status.
  return CachedResponse{std::move(headers), std::move(content_type), shared_bytes(std::move(body)), status};
}

TEST(ProxyHandler, MissFetchesStoresAndAnswers) {
  FakeGateway gateway;
  gateway.set_reply("/ipfs/Q/poster.webp", GatewayReply::ok("WEBPDATA", {{"ETag", "\"p\""}, {"Content-Type", "text/plain"}}));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;
  LogCapture logs;

  const Response answer = harness.call(make_request(http::verb::get, "/ipfs/Q/poster.webp"));

  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(body_text(answer), "WEBPDATA");
  EXPECT_EQ(header_values(answer, "content-type"), std::vector<std::string>{"image/webp"});
  EXPECT_EQ(header_values(answer, "etag"), std::vector<std::string>{"\"p\""});

  // The cache key is the request path.
  const auto entry = harness.state().cache->get("/ipfs/Q/poster.webp");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->status, 200);
  EXPECT_EQ(entry->content_type, "image/webp");
  EXPECT_EQ(*entry->body, "WEBPDATA");
  // One buffer for the answer and the cache entry.
  EXPECT_EQ(entry->body.get(), answer.body().get());
  // Stored headers are lowercased, kept in arrival order and end with a content-length of 8 for
  // the eight body bytes. They keep the gateway's own content-type value; only the entry's
  // content_type field holds image/webp.
  EXPECT_EQ(entry->headers, (HeaderList{{"etag", "\"p\""}, {"content-type", "text/plain"}, {"content-length", "8"}}));

  const std::string gw = gateway.base_url();
  // The log order traces one pass: entry, offline check, gateway count, an attempt numbered from
  // 1, success, then the store.
  const std::vector<std::string> expected{
      "🔍 Proxy handler called - Path: /ipfs/Q/poster.webp, Query: ",
      "🔍 Query contains offline: false",
      "Proxying request: /ipfs/Q/poster.webp using 1 gateways",
      "Trying gateway 1 (1/1): " + gw + "/ipfs/Q/poster.webp",
      "Proxy response successful from gateway " + gw + ": /ipfs/Q/poster.webp -> 200 OK",
      "Saving cached:: /ipfs/Q/poster.webp",
  };
  EXPECT_EQ(logs.texts(log::middleware), expected);
}

// All three targets, offline=false and a bare isoffline included, must take the file-handler
// route. Each answers 404 although the cache holds the path, and the empty gateway list never
// produces its 500.
TEST(ProxyHandler, OfflineQueryGoesToTheFileHandlerOnly) {
  FakeGateway gateway;
  set_gateways({});  // the offline road needs no gateway
  ProxyHarness harness;
  harness.state().cache->insert("/ipfs/Q/missing.webp", stored("cached"));
  LogCapture logs;

  for (const char* target : {"/ipfs/Q/missing.webp?offline=true", "/ipfs/Q/missing.webp?offline=false",
                             "/ipfs/Q/missing.webp?x=1&isoffline"}) {
    const Response answer = harness.call(make_request(http::verb::get, target));
    EXPECT_EQ(answer.result_int(), 404u) << target;
    EXPECT_EQ(body_text(answer), "File not found in any storage location") << target;
  }
  EXPECT_TRUE(logs.contains("📱 Routing to mobile_file_handler"));
  EXPECT_TRUE(logs.contains("🔍 Query contains offline: true"));
  EXPECT_FALSE(logs.contains("No gateways available"));
  EXPECT_EQ(gateway.request_count(), 0u);
}

// With no gateways configured, the handler answers 500 before it looks at the cache, so even a
// stored path is not served.
TEST(ProxyHandler, EmptyListAnswers500EvenForACachedPath) {
  set_gateways({});
  ProxyHarness harness;
  harness.state().cache->insert("/ipfs/Q/720p/content1.kyxx", stored("cached"));
  LogCapture logs;
  ::testing::internal::CaptureStdout();

  for (const char* target : {"/ipfs/Q/720p/content1.kyxx", "/ipfs/Q/other.webp"}) {
    const Response answer = harness.call(make_request(http::verb::get, target));
    EXPECT_EQ(answer.result_int(), 500u) << target;
    EXPECT_EQ(body_text(answer), "No gateways available") << target;
  }
  // Nothing further ran: no prefetch step, no cache answer.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(logs.contains("Cached Response"));
  // Captured log lines read as level, target, then message.
  EXPECT_TRUE(logs.contains("error qorn_lib::middleware: No gateways available"));
}

// A .kyxx segment is served as application/octet-stream, and the second request, without the
// query, must be a hit.
TEST(ProxyHandler, CacheKeyIgnoresTheQuery) {
  FakeGateway gateway;
  gateway.set_reply("/ipfs/a/1.kyxx", GatewayReply::ok("SEGMENT1"));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;
  LogCapture logs;

  const Response first = harness.call(make_request(http::verb::get, "/ipfs/a/1.kyxx?prefetch=true"));
  EXPECT_EQ(body_text(first), "SEGMENT1");
  const Response second = harness.call(make_request(http::verb::get, "/ipfs/a/1.kyxx"));
  EXPECT_EQ(body_text(second), "SEGMENT1");
  EXPECT_EQ(header_values(second, "content-type"), std::vector<std::string>{"application/octet-stream"});

  // A single gateway request shows that the second answer came from the cache.
  ASSERT_EQ(gateway.request_count(), 1u);
  // The gateway gets the query with the path; the cache keeps the path alone.
  EXPECT_EQ(gateway.requests()[0].target, "/ipfs/a/1.kyxx?prefetch=true");
  EXPECT_TRUE(logs.contains("Saving cached:: /ipfs/a/1.kyxx"));
  EXPECT_TRUE(logs.contains("Cached Response: /ipfs/a/1.kyxx"));
}

// A hit replays the stored status, body bytes and content type with no gateway traffic.
TEST(ProxyHandler, CacheHitAnswersTheStoredValueWithoutAGateway) {
  FakeGateway gateway;
  set_gateways({gateway.base_url()});
  ProxyHarness harness;
  // The bytes include a zero byte, so the length 7 is passed explicitly and the string is not cut
  // short at it.
  const std::string bytes("\x00\x01\xff raw", 7);
  harness.state().cache->insert(
      "/ipfs/Q/720p/content5.kyxx",
      stored(bytes, "application/octet-stream", 206,
             {{"x-dup", "one"}, {"x-dup", "two"}, {"content-type", "text/plain"}, {"x-empty", ""}}));
  ::testing::internal::CaptureStdout();

  const Response answer = harness.call(make_request(http::verb::get, "/ipfs/Q/720p/content5.kyxx"));

  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // no prefetch step on a hit
  EXPECT_EQ(answer.result_int(), 206u);
  EXPECT_EQ(body_text(answer), bytes);
  // Of the repeated stored headers only the last value reaches the answer. The stored content-type
  // header loses to the entry's content_type field, and an empty value is still sent.
  EXPECT_EQ(header_values(answer, "x-dup"), std::vector<std::string>{"two"});
  EXPECT_EQ(header_values(answer, "content-type"), std::vector<std::string>{"application/octet-stream"});
  EXPECT_EQ(header_values(answer, "x-empty"), std::vector<std::string>{""});
  EXPECT_EQ(gateway.request_count(), 0u);
}

// Whatever the incoming method and body, the gateway sees a GET with neither content-length nor
// transfer-encoding.
TEST(ProxyHandler, EveryMethodIsForwardedAsGetWithoutBody) {
  FakeGateway gateway;
  gateway.set_default(GatewayReply::ok("ANSWER"));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;

  const http::verb verbs[] = {http::verb::head, http::verb::post, http::verb::put, http::verb::delete_};
  for (std::size_t i = 0; i < std::size(verbs); ++i) {
    // A distinct file name per verb keeps each call a miss, so every verb really reaches the
    // gateway.
    const std::string target = "/ipfs/Q/m" + std::to_string(i) + ".json";
    const Response answer = harness.call(make_request(verbs[i], target, {}, "request body"));
    EXPECT_EQ(answer.result_int(), 200u) << target;
  }
  const auto received = gateway.requests();
  ASSERT_EQ(received.size(), std::size(verbs));
  for (const auto& request : received) {
    EXPECT_EQ(request.method, "GET") << request.target;
    EXPECT_EQ(request.header("content-length"), std::nullopt) << request.target;
    EXPECT_EQ(request.header("transfer-encoding"), std::nullopt) << request.target;
  }
}

// The same forwarding rule holds over a real socket. SelfServer shares the harness's cache and
// client, and raw POST and HEAD request texts are sent to it. The .txt path comes back as
// text/plain.
TEST(ProxyHandler, HeadAndPostThroughTheServer) {
  FakeGateway gateway;
  gateway.set_default(GatewayReply::ok("0123456789"));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;
  testing::SelfServer server(harness.state().cache, harness.state().client);

  const auto post = testing::exchange(
      server.port(), testing::request_text("POST", "/ipfs/Q/post.txt", "127.0.0.1",
                                           {"Content-Length: 4", "Content-Type: text/plain"}) + "BODY");
  ASSERT_TRUE(post.ok()) << post.error();
  EXPECT_EQ(post->status, 200u);
  EXPECT_EQ(post->body, "0123456789");
  EXPECT_EQ(post->header("content-type"), "text/plain");

  const auto head = testing::exchange(server.port(), testing::request_text("HEAD", "/ipfs/Q/head.txt", "127.0.0.1"),
                                      /*head_request=*/true);
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 200u);

  const auto received = gateway.requests();
  ASSERT_EQ(received.size(), 2u);
  // Both gateway requests are GETs, and the POST's 4-byte body did not travel on.
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].header("content-length"), std::nullopt);
  EXPECT_EQ(received[1].method, "GET");
}

// Client headers are forwarded selectively. Of a repeated header only the last value goes out,
// Host is replaced by the gateway's own host and port, a non-ASCII value is dropped and Range
// passes unchanged.
TEST(ProxyHandler, RequestHeaderCarryOver) {
  FakeGateway gateway;
  gateway.set_default(GatewayReply::ok("x"));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;

  harness.call(make_request(http::verb::get, "/ipfs/Q/h.json",
                            {{"Host", "evil.example:7171"},
                             {"X-Tag", "first"},
                             {"X-Tag", "second"},
                             {"X-Utf8", "caf\xc3\xa9"},
                             {"Range", "bytes=0-3"}}));

  ASSERT_EQ(gateway.request_count(), 1u);
  const auto request = gateway.requests()[0];
  EXPECT_EQ(request.header_count("x-tag"), 1u);
  EXPECT_EQ(request.header("x-tag"), "second");
  EXPECT_EQ(request.header_count("host"), 1u);
  EXPECT_EQ(request.header("host"), "127.0.0.1:" + std::to_string(gateway.port()));
  EXPECT_EQ(request.header("x-utf8"), std::nullopt);
  EXPECT_EQ(request.header("range"), "bytes=0-3");
}

// When a gateway sends a header twice, the miss answers with the first value and the later hit
// with the last. A non-ASCII value is left out of the miss, yet it comes back empty from the
// cache.
TEST(ProxyHandler, RepeatedGatewayHeaderFirstOnMissLastFromCache) {
  FakeGateway gateway;
  gateway.set_reply("/ipfs/Q/d.json", GatewayReply::ok("{}", {{"X-Dup", "one"}, {"X-Dup", "two"},
                                                             {"X-Bin", "caf\xc3\xa9"}}));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;

  const Response miss = harness.call(make_request(http::verb::get, "/ipfs/Q/d.json"));
  EXPECT_EQ(header_values(miss, "x-dup"), std::vector<std::string>{"one"});
  EXPECT_TRUE(header_values(miss, "x-bin").empty());
  EXPECT_EQ(header_values(miss, "content-type"), std::vector<std::string>{"application/json"});

  const Response hit = harness.call(make_request(http::verb::get, "/ipfs/Q/d.json"));
  EXPECT_EQ(header_values(hit, "x-dup"), std::vector<std::string>{"two"});
  EXPECT_EQ(header_values(hit, "x-bin"), std::vector<std::string>{""});
  EXPECT_EQ(gateway.request_count(), 1u);
}

// Each gateway is tried exactly once, in list order. A 404 counts as a failure, nothing is cached
// and the final answer is 503.
TEST(ProxyHandler, EveryGateway404Gives503AfterOneTryEach) {
  FakeGateway first, second;  // both answer 404 by default
  set_gateways({first.base_url(), second.base_url()});
  ProxyHarness harness;
  LogCapture logs;

  const Response answer = harness.call(make_request(http::verb::get, "/ipfs/Q/gone.webp"));

  EXPECT_EQ(answer.result_int(), 503u);
  EXPECT_EQ(body_text(answer), "All gateways are unavailable");
  EXPECT_EQ(first.request_count(), 1u);
  EXPECT_EQ(second.request_count(), 1u);
  EXPECT_EQ(harness.state().cache->size(), 0u);
  EXPECT_TRUE(logs.contains("warning qorn_lib::middleware: Gateway " + first.base_url() +
                            " failed with status: 404 Not Found"));
  EXPECT_TRUE(logs.contains("Trying gateway 2 (2/2): " + second.base_url() + "/ipfs/Q/gone.webp"));
  EXPECT_TRUE(logs.contains("error qorn_lib::middleware: All gateways failed for request: /ipfs/Q/gone.webp"));
}

// A quality playlist whose body is not valid UTF-8 counts as a failed gateway. The next gateway is
// tried, and its text is both served and cached.
TEST(ProxyHandler, QualityPlaylistThatIsNotUtf8IsSkipped) {
  FakeGateway broken, good;
  broken.set_reply("/ipfs/Q/720p.m3u8", GatewayReply::ok("#EXTM3U\n\xff\xfe\n"));
  good.set_reply("/ipfs/Q/720p.m3u8", GatewayReply::ok("#EXTM3U\ncontent0.kyxx\n"));
  set_gateways({broken.base_url(), good.base_url()});
  ProxyHarness harness;
  LogCapture logs;

  const Response answer = harness.call(make_request(http::verb::get, "/ipfs/Q/720p.m3u8"));

  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(body_text(answer), "#EXTM3U\ncontent0.kyxx\n");
  EXPECT_EQ(header_values(answer, "content-type"), std::vector<std::string>{"application/x-mpegURL"});
  EXPECT_TRUE(logs.contains("error qorn_lib::middleware: Failed to convert bytes to text: "));
  EXPECT_EQ(*harness.state().cache->get("/ipfs/Q/720p.m3u8")->body, "#EXTM3U\ncontent0.kyxx\n");
}

// Each path is fetched twice, miss then hit, and both answers must carry the type chosen from the
// extension. The top playlist and a quality playlist get different types, while .kyxx, .kyxk and
// paths without an extension fall back to octet-stream. The query on the segment path shows that
// the type ignores it.
TEST(ProxyHandler, ContentTypesOfTheStreamFiles) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/ipfs/Q/playlist.m3u8", "audio/x-mpegurl"},
      {"/ipfs/Q/720p.m3u8", "application/x-mpegURL"},
      {"/ipfs/Q/720p/content3.kyxx?prefetch=true", "application/octet-stream"},
      {"/ipfs/Q/key.kyxk", "application/octet-stream"},
      {"/ipfs/Q/poster.webp", "image/webp"},
      {"/ipfs/Q/noextension", "application/octet-stream"},
  };
  FakeGateway gateway;
  // The gateway's own type never reaches the player.
  gateway.set_default(GatewayReply::ok("#EXTM3U\n", {{"Content-Type", "text/html"}}));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;

  for (const auto& c : cases) {
    const Response miss = harness.call(make_request(http::verb::get, c.path));
    EXPECT_EQ(header_values(miss, "content-type"), std::vector<std::string>{c.type}) << c.path;
    const Response hit = harness.call(make_request(http::verb::get, c.path));
    EXPECT_EQ(header_values(hit, "content-type"), std::vector<std::string>{c.type}) << c.path;
  }
  // One gateway request per case confirms that every second call was a hit.
  EXPECT_EQ(gateway.request_count(), std::size(cases));
}

// Entries that fail URL parsing are logged with the full joined URL and skipped; a bare host
// without a scheme fails too. The working gateway then receives the path and query unchanged.
TEST(ProxyHandler, UnparseableGatewayUrlIsSkipped) {
  FakeGateway good;
  good.set_default(GatewayReply::ok("fine"));
  set_gateways({"not a url", "ipfs.io", good.base_url()});
  ProxyHarness harness;
  LogCapture logs;

  const Response answer = harness.call(make_request(http::verb::get, "/ipfs/Q/u.json?x=1"));

  EXPECT_EQ(body_text(answer), "fine");
  EXPECT_TRUE(logs.contains("error qorn_lib::middleware: Failed to parse URL 'not a url/ipfs/Q/u.json?x=1': "));
  EXPECT_TRUE(logs.contains("Failed to parse URL 'ipfs.io/ipfs/Q/u.json?x=1': "));
  EXPECT_EQ(good.requests().at(0).target, "/ipfs/Q/u.json?x=1");
}

// Each faulty first gateway fails over to the second, and nothing of it is
// sent or stored.
TEST(ProxyHandler, FaultsFailOverToTheNextGateway) {
  // One way for the first gateway to fail, paired with the log text that failure must leave.
  struct Fault {
    const char* name;
    GatewayReply reply;
    const char* log_fragment;
  };
  // The slow case sends 70 bytes in chunks of 10 with 1000 ms between them. That is seven chunks
  // spread over about six seconds, beyond the 5 s the harness client allows.
  const Fault faults[] = {
      {"hangs past 5 s", GatewayReply::hang(), "failed: "},
      {"answers 5xx", GatewayReply::with_status(502, "bad gateway body"), "failed with status: 502 Bad Gateway"},
      {"cuts its body short", GatewayReply::truncated("PARTIAL"), "Failed to read response body from gateway"},
      {"closes without answer", GatewayReply::closed(), "failed: "},
      {"is too slow for 5 s", GatewayReply::ok(std::string(70, 'S')).in_chunks(10, 1000ms),
       "Failed to read response body from gateway"},
  };
  FakeGateway good;
  good.set_default(GatewayReply::ok("GOOD"));
  for (const auto& fault : faults) {
    // A fresh faulty gateway and harness per case keep request counts and cache contents apart.
    FakeGateway faulty;
    faulty.set_default(fault.reply);
    set_gateways({faulty.base_url(), good.base_url()});
    ProxyHarness harness;
    LogCapture logs;
    // The fault's index in the array names the path, so each case uses its own cache key; the
    // third fault, for example, uses /ipfs/Q/2.json.
    const std::string path = std::string("/ipfs/Q/") + std::to_string(&fault - faults) + ".json";

    const Response answer = harness.call(make_request(http::verb::get, path));

    EXPECT_EQ(answer.result_int(), 200u) << fault.name;
    EXPECT_EQ(body_text(answer), "GOOD") << fault.name;
    EXPECT_EQ(*harness.state().cache->get(path)->body, "GOOD") << fault.name;
    EXPECT_EQ(faulty.request_count(), 1u) << fault.name;
    EXPECT_TRUE(logs.contains(fault.log_fragment)) << fault.name;
  }
}

// A refused connection at the first gateway fails over like any other fault. When refused, 5xx and
// truncated gateways all fail, the answer is 503 and nothing is stored.
TEST(ProxyHandler, RefusedGatewayFailsOverAndAllFailingGives503) {
  FakeGateway good, error5xx, cut;
  good.set_default(GatewayReply::ok("GOOD"));
  error5xx.set_default(GatewayReply::with_status(500, "oops"));
  cut.set_default(GatewayReply::truncated("PART"));
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refused_port());
  // One harness serves both gateway lists, because the handler picks up the second set_gateways on
  // its next call.
  ProxyHarness harness;
  LogCapture logs;

  set_gateways({refused, good.base_url()});
  EXPECT_EQ(body_text(harness.call(make_request(http::verb::get, "/ipfs/Q/r.json"))), "GOOD");
  EXPECT_TRUE(logs.contains("warning qorn_lib::middleware: Gateway " + refused + " failed: "));

  set_gateways({refused, error5xx.base_url(), cut.base_url()});
  const Response answer = harness.call(make_request(http::verb::get, "/ipfs/Q/none.json"));
  EXPECT_EQ(answer.result_int(), 503u);
  EXPECT_EQ(body_text(answer), "All gateways are unavailable");
  EXPECT_FALSE(harness.state().cache->get("/ipfs/Q/none.json"));
}

// Two misses for one path run at once on one io_context, and each fetches from the gateway;
// requests in flight are not merged. The cache still ends up holding the shared body.
TEST(ProxyHandler, TwoConcurrentMissesBothGoToTheGateway) {
  FakeGateway gateway;
  // The 300 ms delay keeps the first fetch open while the second one starts.
  gateway.set_default(GatewayReply::ok("SLOW").after(300ms));
  set_gateways({gateway.base_url()});
  ProxyHarness harness;
  const Request request = make_request(http::verb::get, "/ipfs/Q/same.json");

  boost::asio::io_context io;
  int answered = 0;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(io, proxy_handler(request, harness.state()), [&](std::exception_ptr e, Response r) {
      if (!e && body_text(r) == "SLOW") ++answered;
    });
  }
  // The 20 s limit bounds the run in case a coroutine never finishes.
  io.run_for(20s);
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(gateway.request_count(), 2u);
  EXPECT_EQ(*harness.state().cache->get("/ipfs/Q/same.json")->body, "SLOW");
}

}  // namespace
}  // namespace qorn::middleware
