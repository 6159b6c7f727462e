/*
 * Exercises `HttpClient::send` against fake gateways. Each call yields a ClientOutcome: either a
 * response (status, headers in received order, an optional body) or an error whose phase tells
 * whether it came before or during the body. The helpers build a client and run one request on an
 * io_context bounded by `run_limit`; a missing outcome becomes a transport error, so a stuck
 * exchange fails instead of blocking. The cases cover timeouts, when bodies are read, zstd
 * decoding, rejected requests, environment proxies, concurrency on one or many threads, connection
 * reuse, cancellation and lifetimes.
 */
#include "middleware/http_client.hpp"

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include "middleware/fake_gateway.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qorn::testing::FakeGateway;
using qorn::testing::GatewayReply;
using qorn::testing::Headers;
using ::testing::HasSubstr;

using Clock = std::chrono::steady_clock;

// Every test exchange is bounded: the io_context runs at most this long.
constexpr auto run_limit = 20s;

// `create` returns nullopt when the options are refused. The failure is recorded and the defaults
// client used, so the test can go on.
HttpClient make_client(std::chrono::milliseconds limit = 5000ms) {
  std::optional<HttpClient> client = HttpClient::create(ClientOptions{limit});
  EXPECT_TRUE(client.has_value());
  return client ? *client : HttpClient::with_defaults();
}

ClientRequest get_request(std::string url, Headers headers = {}) {
  ClientRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

// `result` stays empty if the coroutine threw or did not finish within `run_limit`.
ClientOutcome fetch_on(asio::io_context& ctx, const HttpClient& client, ClientRequest request) {
  std::optional<ClientOutcome> result;
  asio::co_spawn(ctx, client.send(std::move(request)), [&](std::exception_ptr e, ClientOutcome o) {
    if (!e) result = std::move(o);
  });
  // An io_context that has run out of work stays stopped; `restart` lets the same context run
  // another exchange.
  ctx.restart();
  ctx.run_for(run_limit);
  // A missing outcome becomes a transport error that the assertions can print.
  if (!result) return ClientOutcome{std::nullopt, {ClientError::Phase::transport, "test: no outcome"}};
  return *result;
}

ClientOutcome fetch(const HttpClient& client, ClientRequest request) {
  asio::io_context ctx;
  return fetch_on(ctx, client, std::move(request));
}

std::string zstd_compress(std::string_view text) {
  // ZSTD_compressBound gives a buffer large enough for any input. The result is cut to the
  // compressed size, or to nothing if compression failed.
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

// Polls `done` every 5 ms from the test thread; returns false once `limit` passes first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(HttpClient, SuccessCarriesStatusHeadersAndBodyAndSendsHeadersAsGiven) {
  FakeGateway gw;
  // The value's leading and trailing spaces and tab are expected to be trimmed in the parsed
  // response.
  gw.set_reply("/ipfs/cid/a.txt", GatewayReply::with_status(203, "hello body", {{"X-Thing", "  one two\t"}}));
  const HttpClient client = make_client();

  // The caller's Host replaces the one from the URL and is sent exactly once; an empty header
  // value is still sent.
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/ipfs/cid/a.txt?x=1",
                                              {{"Host", "gateway.example:8080"}, {"X-Custom", "v"}, {"X-Empty", ""}}));

  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(out.response->status, 203u);
  ASSERT_TRUE(out.response->body);
  EXPECT_EQ(*out.response->body, "hello body");
  EXPECT_THAT(out.response->headers, ::testing::Contains(std::pair<std::string, std::string>("X-Thing", "one two")));

  const auto seen = gw.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/ipfs/cid/a.txt?x=1");
  EXPECT_EQ(seen[0].header("host"), "gateway.example:8080");
  EXPECT_EQ(seen[0].header_count("host"), 1u);
  EXPECT_EQ(seen[0].header("x-custom"), "v");
  EXPECT_EQ(seen[0].header("x-empty"), "");
  // The client offers zstd itself when the caller names no Accept-Encoding.
  EXPECT_EQ(seen[0].header("accept-encoding"), "zstd");
  EXPECT_EQ(seen[0].header_count("accept"), 1u);
}

TEST(HttpClient, RefusedConnectionIsATransportError) {
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request("http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/x"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.phase, ClientError::Phase::transport);
  // "onnect" matches both "connect" and "Connect".
  EXPECT_THAT(out.error.message, HasSubstr("onnect"));
}

TEST(HttpClient, HangingGatewayEndsWithTimeoutWithinBounds) {
  FakeGateway gw;
  gw.set_default(GatewayReply::hang());
  const HttpClient client = make_client(400ms);

  const auto start = Clock::now();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/hang"));
  const auto elapsed = Clock::now() - start;

  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.phase, ClientError::Phase::transport);
  EXPECT_THAT(out.error.message, HasSubstr("timed out"));
  // The 400 ms limit must be reached, but the exchange must not wait for the fake's own hang
  // limit.
  EXPECT_GE(elapsed, 350ms);
  EXPECT_LT(elapsed, 4s);
}

TEST(HttpClient, RequestTimeoutOverridesTheClientsOwn) {
  FakeGateway gw;
  gw.set_default(GatewayReply::hang());
  const HttpClient client = make_client(60'000ms);
  ClientRequest r = get_request(gw.base_url() + "/hang");
  // The per-request limit of 300 ms takes precedence over the client's 60 s.
  r.timeout = 300ms;
  const ClientOutcome out = fetch(client, std::move(r));
  ASSERT_FALSE(out.ok());
  EXPECT_THAT(out.error.message, HasSubstr("timed out"));
}

// One status case. With `body_only_on_success`, a 404, 503 or 302 comes back with an empty but
// present body; headers are read either way.
struct StatusCase {
  unsigned status;
  bool body_only_on_success;
  std::string expected_body;
};

class HttpClientStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HttpClientStatus, BodyReadOnlyWhenAllowed) {
  const StatusCase c = GetParam();
  FakeGateway gw;
  gw.set_default(GatewayReply::with_status(c.status, "payload", {{"X-Why", "because"}}));
  const HttpClient client = make_client();
  ClientRequest r = get_request(gw.base_url() + "/p");
  r.body_only_on_success = c.body_only_on_success;

  const ClientOutcome out = fetch(client, std::move(r));

  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(out.response->status, c.status);
  ASSERT_TRUE(out.response->body);
  EXPECT_EQ(*out.response->body, c.expected_body);
  EXPECT_THAT(out.response->headers, ::testing::Contains(std::pair<std::string, std::string>("X-Why", "because")));
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientStatus,
                         ::testing::Values(StatusCase{404, true, ""}, StatusCase{503, true, ""},
                                           StatusCase{302, true, ""}, StatusCase{200, true, "payload"},
                                           StatusCase{404, false, "payload"}, StatusCase{500, false, "payload"}));

TEST(HttpClient, RedirectIsNotFollowed) {
  FakeGateway gw;
  gw.set_reply("/from", GatewayReply::with_status(302, "", {{"Location", "/to"}}));
  gw.set_reply("/to", GatewayReply::ok("followed"));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/from"));
  ASSERT_TRUE(out.ok()) << out.error.message;
  // The 302 itself is the outcome, and the gateway saw only the one request.
  EXPECT_EQ(out.response->status, 302u);
  EXPECT_EQ(gw.request_count(), 1u);
}

TEST(HttpClient, HeadersOnlyWhenTheBodyIsNotWanted) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok(std::string(200'000, 'b'), {{"X-Size", "big"}}));
  const HttpClient client = make_client();
  ClientRequest r = get_request(gw.base_url() + "/probe");
  // The 200,000-byte body is left unread; the response still has a present, empty body.
  r.read_body = false;
  const ClientOutcome out = fetch(client, std::move(r));
  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(out.response->status, 200u);
  EXPECT_TRUE(out.response->body && out.response->body->empty());
  EXPECT_THAT(out.response->headers, ::testing::Contains(std::pair<std::string, std::string>("X-Size", "big")));
}

TEST(HttpClient, TruncatedBodyIsABodyPhaseError) {
  FakeGateway gw;
  gw.set_default(GatewayReply::truncated("only part of it", 100));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/cut"));
  ASSERT_FALSE(out.ok());
  // The headers arrived, so the missing 100 bytes make this a body-phase error.
  EXPECT_EQ(out.error.phase, ClientError::Phase::body);
  EXPECT_FALSE(out.error.message.empty());
}

TEST(HttpClient, TimeoutInTheMiddleOfTheBodyIsABodyPhaseError) {
  FakeGateway gw;
  // Ten 4-byte pieces with nine 100 ms pauses need 900 ms, past the 350 ms limit, while the status
  // line comes at once.
  gw.set_default(GatewayReply::ok(std::string(40, 's')).in_chunks(4, 100ms));
  const HttpClient client = make_client(350ms);
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/slow-body"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.phase, ClientError::Phase::body);
  EXPECT_THAT(out.error.message, HasSubstr("timed out"));
}

TEST(HttpClient, SlowButInTimeAnswerArrivesWhole) {
  FakeGateway gw;
  // A 100 ms wait, then pieces of 3, 3, 3 and 1 bytes with three 30 ms pauses: about 190 ms, well
  // inside 5 s.
  gw.set_default(GatewayReply::ok("abcdefghij").after(100ms).in_chunks(3, 30ms));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/slow"));
  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(*out.response->body, "abcdefghij");
}

TEST(HttpClient, EmptyReplyIsATransportError) {
  FakeGateway gw;
  gw.set_default(GatewayReply::closed());
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/x"));
  ASSERT_FALSE(out.ok());
  // No status line came back at all, so the error belongs to the transport phase.
  EXPECT_EQ(out.error.phase, ClientError::Phase::transport);
}

TEST(HttpClient, RepeatedHeadersAreKeptInOrderWithNamesAndRawValues) {
  FakeGateway gw;
  // Names keep their case and order, and the value's tab and high bytes are passed through
  // unchanged.
  const Headers sent = {{"X-Dup", "1"}, {"Set-Cookie", "a=b"}, {"x-dup", "2"}, {"X-Raw", "t\tab \xff\x80 end"}, {"X-DUP", "3"}};
  gw.set_default(GatewayReply::ok("ok", sent));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/dup"));
  ASSERT_TRUE(out.ok()) << out.error.message;

  Headers got;
  for (const auto& h : out.response->headers) {
    // The fake adds its own Content-Length, which is left out of the comparison.
    if (h.first != "Content-Length") got.push_back(h);
  }
  EXPECT_EQ(got, sent);
}

TEST(HttpClient, InterimAnswersAreSkipped) {
  FakeGateway gw;
  GatewayReply reply = GatewayReply::ok("final", {{"X-Final", "yes"}});
  reply.interim = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
  gw.set_default(std::move(reply));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/i"));
  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(out.response->status, 200u);
  EXPECT_EQ(*out.response->body, "final");
  EXPECT_THAT(out.response->headers, ::testing::Contains(std::pair<std::string, std::string>("X-Final", "yes")));
  // The Link header belonged to the 103 answer and must not leak into the final headers.
  for (const auto& h : out.response->headers) EXPECT_NE(h.first, "Link");
}

TEST(HttpClient, ChunkedBodyIsJoinedAndTrailersAreNotHeaders) {
  FakeGateway gw;
  // With Transfer-Encoding set, the fake adds no Content-Length and writes the chunk framing as
  // given; the chunks of 5 and 6 bytes join into 11.
  gw.set_default(GatewayReply::ok("5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
                                  {{"Transfer-Encoding", "chunked"}}));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/c"));
  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(*out.response->body, "hello world");
  for (const auto& h : out.response->headers) EXPECT_NE(h.first, "X-Trailer");
}

// One zstd case: the request headers the caller gives, and the Accept-Encoding the gateway must
// see exactly once.
struct ZstdCase {
  std::string name;
  Headers request_headers;
  std::string expected_accept_encoding;
};

class HttpClientZstd : public ::testing::TestWithParam<ZstdCase> {};

TEST_P(HttpClientZstd, ZstdBodyIsDecoded) {
  const ZstdCase c = GetParam();
  const std::string text(5000, 'z');
  FakeGateway gw;
  gw.set_default(GatewayReply::ok(zstd_compress(text), {{"Content-Encoding", "zstd"}, {"X-Kept", "yes"}}));
  const HttpClient client = make_client();

  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/z", c.request_headers));

  ASSERT_TRUE(out.ok()) << out.error.message;
  // The client decodes zstd whether it offered the coding or the caller asked for it.
  EXPECT_EQ(*out.response->body, text);
  for (const auto& [name, value] : out.response->headers) {
    // Both headers described the compressed bytes, so they are dropped after decoding.
    EXPECT_NE(name, "Content-Encoding");
    EXPECT_NE(name, "Content-Length");
  }
  EXPECT_THAT(out.response->headers, ::testing::Contains(std::pair<std::string, std::string>("X-Kept", "yes")));
  const auto seen = gw.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header_count("accept-encoding"), 1u);
  EXPECT_EQ(seen[0].header("accept-encoding"), c.expected_accept_encoding);
}

// The second case shows that a caller's Accept-Encoding is sent as given, not joined with the
// client's own.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientZstd,
                         ::testing::Values(ZstdCase{"offered", {}, "zstd"},
                                           ZstdCase{"asked_by_caller", {{"Accept-Encoding", "gzip, zstd"}}, "gzip, zstd"}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(HttpClient, OtherCodingsArePassedOnUndecoded) {
  // Bytes that start like gzip; decoding them would fail or change them.
  const std::string gzip_like("\x1f\x8b\x08\x00not really gzip", 19);
  FakeGateway gw;
  gw.set_default(GatewayReply::ok(gzip_like, {{"Content-Encoding", "gzip"}}));
  const HttpClient client = make_client();

  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/g", {{"Accept-Encoding", "gzip"}}));

  ASSERT_TRUE(out.ok()) << out.error.message;
  // Only zstd is decoded: these bytes and their Content-Encoding come back untouched.
  EXPECT_EQ(*out.response->body, gzip_like);
  EXPECT_THAT(out.response->headers, ::testing::Contains(std::pair<std::string, std::string>("Content-Encoding", "gzip")));
  EXPECT_EQ(gw.requests().at(0).header("accept-encoding"), "gzip");
}

TEST(HttpClient, DamagedZstdBodyIsABodyPhaseError) {
  std::string damaged = zstd_compress(std::string(3000, 'q'));
  // Half a frame cannot be decoded, and the error names zstd.
  damaged.resize(damaged.size() / 2);
  FakeGateway gw;
  gw.set_default(GatewayReply::ok(damaged, {{"Content-Encoding", "zstd"}}));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/bad"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.phase, ClientError::Phase::body);
  EXPECT_THAT(out.error.message, HasSubstr("zstd"));
}

// Sets proxy variables for the test's duration and restores them after.
class ProxyEnvironment {
 public:
  // Saves each variable, points the proxy ones at a refused port and unsets the no_proxy ones, so
  // no exemption covers 127.0.0.1.
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : names_) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (std::string_view(name).find("no_proxy") != std::string_view::npos ||
          std::string_view(name).find("NO_PROXY") != std::string_view::npos) {
        unsetenv(name);
      } else {
        setenv(name, proxy.c_str(), 1);
      }
    }
  }
  // Puts back each saved value, or unsets a variable that had none.
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  static constexpr const char* names_[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HttpClient, ProxyFromTheEnvironmentIsIgnored) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("direct"));
  const ProxyEnvironment env("http://127.0.0.1:" + std::to_string(testing::refused_port()));
  const HttpClient client = make_client();
  const ClientOutcome out = fetch(client, get_request(gw.base_url() + "/p"));
  ASSERT_TRUE(out.ok()) << out.error.message;
  // Through the proxy the connection would be refused; the body shows the request went straight to
  // the fake.
  EXPECT_EQ(*out.response->body, "direct");
  EXPECT_EQ(gw.requests().at(0).target, "/p");  // a proxy would have been sent the absolute URL
}

struct BadRequestCase {
  std::string name;
  std::string url;
  Headers headers;
};

class HttpClientBadRequest : public ::testing::TestWithParam<BadRequestCase> {};

TEST_P(HttpClientBadRequest, FailsWithoutSendingAnything) {
  const BadRequestCase c = GetParam();
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("should not be reached"));
  const HttpClient client = make_client();
  // An empty URL in a case means a valid one to the fake, so only the headers are at fault.
  const std::string url = c.url.empty() ? gw.base_url() + "/x" : c.url;
  const ClientOutcome out = fetch(client, get_request(url, c.headers));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error.phase, ClientError::Phase::transport);
  EXPECT_FALSE(out.error.message.empty());
  // No request reached the fake: the bad request was refused before anything was sent.
  EXPECT_EQ(gw.request_count(), 0u);
}

// Header values with CR LF or NUL, names with a space or empty, non-HTTP schemes, and unparsable
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientBadRequest,
    ::testing::Values(BadRequestCase{"value_with_crlf", "", {{"X-A", "v\r\nX-Injected: 1"}}},
                      BadRequestCase{"value_with_nul", "", {{"X-A", std::string("a\0b", 3)}}},
                      BadRequestCase{"name_with_space", "", {{"X A", "v"}}},
                      BadRequestCase{"empty_name", "", {{"", "v"}}},
                      BadRequestCase{"file_url", "file:///etc/hostname", {}},
                      BadRequestCase{"ftp_url", "ftp://127.0.0.1:1/x", {}},
                      BadRequestCase{"not_a_url", "::not a url::", {}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(HttpClient, ConcurrentRequestsOnOneThreadOverlap) {
  FakeGateway gw;
  const auto delay = 500ms;
  gw.set_default(GatewayReply::ok("slow").after(delay));
  const HttpClient client = make_client();
  asio::io_context ctx;  // a single-threaded worker
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    // Both requests are started before the loop runs, on its only thread.
    asio::co_spawn(ctx, client.send(get_request(gw.base_url() + "/s" + std::to_string(i))),
                   [&](std::exception_ptr, ClientOutcome o) { done += o.ok() ? 1 : 0; });
  }
  const auto start = Clock::now();
  ctx.run_for(run_limit);
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(done, 2);
  // One after the other would take 1000 ms; under 800 ms means the two waits overlapped.
  EXPECT_LT(elapsed, delay * 16 / 10);
}

TEST(HttpClient, CompletesOnTheAwaitingThread) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("x"));
  const HttpClient client = make_client();
  asio::io_context ctx;
  std::thread::id resumed_on;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        co_await client.send(get_request(gw.base_url() + "/t"));
        // Set only after the awaited send resumes.
        resumed_on = std::this_thread::get_id();
      },
      asio::detached);
  ctx.run_for(run_limit);
  EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

TEST(HttpClient, WorksFromStrandsOfAThreadPool) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("pooled").after(20ms));
  const HttpClient client = make_client();
  asio::thread_pool pool(3);
  std::atomic<int> ok{0};
  constexpr int n = 12;
  for (int i = 0; i < n; ++i) {
    // Each request gets its own strand on a three-thread pool, so completions may run on any of
    // those threads; the counter is atomic for that reason.
    asio::co_spawn(asio::make_strand(pool), client.send(get_request(gw.base_url() + "/p" + std::to_string(i))),
                   [&](std::exception_ptr, ClientOutcome o) {
                     if (o.ok() && *o.response->body == "pooled") ++ok;
                   });
  }
  // Waits for all twelve before join, which returns only once the pool's threads have finished.
  EXPECT_TRUE(wait_until([&] { return ok.load() == n; }, run_limit));
  pool.join();
}

TEST(HttpClient, ConnectionIsReusedAcrossThreadsAndContexts) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("again"));
  const HttpClient client = make_client();
  for (int i = 0; i < 2; ++i) {
    // Each exchange runs on a new thread with its own io_context.
    std::thread worker([&] {
      asio::io_context ctx;
      const ClientOutcome out = fetch_on(ctx, client, get_request(gw.base_url() + "/r"));
      EXPECT_TRUE(out.ok()) << out.error.message;
    });
    worker.join();
  }
  EXPECT_EQ(gw.request_count(), 2u);
  // One accepted connection for two requests: the second thread reused the connection kept alive
  // after the first.
  EXPECT_EQ(gw.accepted_connections(), 1u);
}

TEST(HttpClient, CopiesShareOnePool) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("shared"));
  const HttpClient client = make_client();
  // The copy shares the original's connection pool, so the second fetch needs no new connection.
  const HttpClient copy = client;
  ASSERT_TRUE(fetch(client, get_request(gw.base_url() + "/a")).ok());
  ASSERT_TRUE(fetch(copy, get_request(gw.base_url() + "/b")).ok());
  EXPECT_EQ(gw.accepted_connections(), 1u);
}

TEST(HttpClient, CancelledAwaitEndsTheTransfer) {
  using namespace asio::experimental::awaitable_operators;
  FakeGateway gw;
  gw.set_default(GatewayReply::hang());
  const HttpClient client = make_client(60'000ms);
  asio::io_context ctx;
  std::optional<std::size_t> winner;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 150ms);
        // `||` completes with whichever operation finishes first and cancels the other; index 1 is
        // the timer.
        auto result = co_await (client.send(get_request(gw.base_url() + "/h")) || timer.async_wait(asio::use_awaitable));
        winner = result.index();
      },
      asio::detached);
  ctx.run_for(run_limit);
  ASSERT_EQ(winner, 1u);
  // The request must have reached the fake, so the cancellation came mid-transfer.
  ASSERT_TRUE(gw.wait_for_requests(1, 2s));
  // The client closed its connection instead of keeping the transfer going.
  EXPECT_TRUE(wait_until([&] { return gw.open_connections() == 0; }, 3s));
  gw.set_default(GatewayReply::ok("after"));
  // After the cancellation the same client still serves a new request.
  EXPECT_TRUE(fetch(client, get_request(gw.base_url() + "/next")).ok());
}

TEST(HttpClient, DestroyedContextEndsItsTransfers) {
  FakeGateway gw;
  gw.set_default(GatewayReply::hang());
  const HttpClient client = make_client(60'000ms);
  bool resumed = false;
  {
    asio::io_context ctx;
    asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<void> {
          co_await client.send(get_request(gw.base_url() + "/h"));
          resumed = true;
        },
        asio::detached);
    // The context runs 200 ms while the gateway hangs, then is destroyed with the send still
    // pending.
    ctx.run_for(200ms);
    ASSERT_TRUE(gw.wait_for_requests(1, 2s));
  }
  // Destroying the context drops the suspended coroutine, so it never resumes.
  EXPECT_FALSE(resumed);
  // The connection gets closed rather than left open until the fake's hang limit.
  EXPECT_TRUE(wait_until([&] { return gw.open_connections() == 0; }, 3s));
  gw.set_default(GatewayReply::ok("after"));
  EXPECT_TRUE(fetch(client, get_request(gw.base_url() + "/next")).ok());
}

TEST(HttpClient, AwaitableOutlivesTheClientObject) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("still here"));
  asio::io_context ctx;
  std::optional<ClientOutcome> result;
  {
    // The temporary client is destroyed at the end of this statement, before the operation has run
    // at all.
    auto op = make_client().send(get_request(gw.base_url() + "/x"));
    asio::co_spawn(ctx, std::move(op), [&](std::exception_ptr, ClientOutcome o) { result = std::move(o); });
  }
  ctx.run_for(run_limit);
  // The operation completes even though the client object is gone.
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(*result->response->body, "still here");
}

TEST(HttpClient, DefaultClientWorks) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("defaults"));
  // The client from `with_defaults` must serve a plain request too.
  const ClientOutcome out = fetch(HttpClient::with_defaults(), get_request(gw.base_url() + "/d"));
  ASSERT_TRUE(out.ok()) << out.error.message;
  EXPECT_EQ(*out.response->body, "defaults");
}

}  // namespace
}  // namespace qorn::middleware
