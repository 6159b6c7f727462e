/*
 * Drives the shared server state end to end on real loopback sockets. It covers start, stop,
 * restart and the startup and run tasks, each taken under the state's lock, with log lines
 * captured and compared. A test handler stands in for proxy_handler and reports through a Probe.
 * This shows the ProxyState each worker was built with, whether a restart waited for a request in
 * flight, and whether the layer in front answered without calling the handler. The layer's origin
 * and Host checks are tested from outside, as a client sees them.
 */
#include "middleware/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "lib/support/log.hpp"
#include "middleware/app_factory.hpp"
#include "middleware/app_runtime.hpp"
#include "middleware/http_server.hpp"
#include "middleware/loopback_client.hpp"
#include "middleware/response_cache.hpp"
#include "support/log_capture.hpp"

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;
using testing::AppRuntime;
using testing::LogCapture;
using testing::LoopbackConnection;
using testing::request_text;

// These counters are written by handler coroutines on the server's threads and read by the test
// thread, hence the atomics. The handler holds its own shared reference to them.
struct Probe {
  std::atomic<int> inner_calls{0};
  std::atomic<bool> slow_started{false};
  std::atomic<bool> slow_finished{false};
};

Response text(std::string body) {
  // Status 200 with version 11, which Boost.Beast reads as HTTP/1.1.
  Response r{http::status::ok, 11};
  r.set(http::field::content_type, "text/plain");
  r.body() = shared_bytes(std::move(body));
  return r;
}

// Stands in for proxy_handler: it sees the worker's ProxyState.
std::shared_ptr<const InnerHandler> test_inner(std::shared_ptr<Probe> probe) {
  return std::make_shared<InnerHandler>(InnerHandler{
      [probe](const Request& request, const ProxyState& state) -> awaitable<Response> {
        ++probe->inner_calls;
        const std::string target(request.target());
        // /slow holds its answer 300 ms on a timer of the worker's own executor. It marks the
        // start and the end so a test can tell whether a restart waited for it.
        if (target == "/slow") {
          probe->slow_started = true;
          boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 300ms);
          co_await timer.async_wait(boost::asio::use_awaitable);
          probe->slow_finished = true;
          co_return text("slow done");
        }
        // /fill stores one entry in the worker's cache and answers with the cache size, showing
        // which cache the worker shares.
        if (target == "/fill") {
          state.cache->insert("/fill", CachedResponse{{}, "text/plain", shared_bytes("x"), 200});
          co_return text(std::to_string(state.cache->size()));
        }
        // Any other target echoes the self port and prefetch count of the state the worker was
        // given.
        co_return text(fmt::format("self_port={} prefetch={}", state.self_port, state.prefetch_count));
      }});
}

// Start, stop and snapshot each take the state's lock first, since the server state is reached
// only through it.
awaitable<Status> start_locked(std::shared_ptr<SharedServerState> state) {
  auto lock = co_await state->lock();
  co_return co_await lock->start();
}

awaitable<void> stop_locked(std::shared_ptr<SharedServerState> state) {
  auto lock = co_await state->lock();
  co_await lock->stop();
}

struct Snapshot {
  bool running = false;
  std::uint16_t port = 0;
  std::string address;
  std::shared_ptr<ResponseCache> cache;
};

// Every field is read under one lock, so the values belong to the same moment.
awaitable<Snapshot> snapshot(std::shared_ptr<SharedServerState> state) {
  auto lock = co_await state->lock();
  co_return Snapshot{lock->running(), lock->bound_port(), lock->bound_address(), lock->cache()};
}

struct RestartOutcome {
  Result<std::string> result;
  bool slow_finished_before;
};

// slow_finished is read right after restart_server returns, so true means the stop waited for the
// request in flight.
awaitable<RestartOutcome> restart_and_note(std::shared_ptr<SharedServerState> state, std::shared_ptr<Probe> probe) {
  auto result = co_await restart_server(state);
  co_return RestartOutcome{std::move(result), probe->slow_finished.load()};
}

// A task that ends at once with a chosen status, to feed server_run_task.
awaitable<Status> ends_with(Status status) { co_return status; }

struct ServerFixture : ::testing::Test {
  // Port 0 lets the system pick a free port. The handler is the test one, bound to this fixture's
  // probe.
  void make_state(std::uint16_t port) { state = make_shared_server_state(ServerOptions{port, test_inner(probe)}); }
  void SetUp() override { make_state(0); }
  // Stopping a state that never started only logs a warning, so every test can end this way.
  void TearDown() override { runtime.run(stop_locked(state)); }

  Snapshot now() { return runtime.run(snapshot(state)); }
  std::string get(std::string_view target, std::vector<std::string> extra = {}) {
    return request_text("GET", target, fmt::format("127.0.0.1:{}", now().port), extra);
  }
  std::string host() { return fmt::format("127.0.0.1:{}", now().port); }

  AppRuntime runtime;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::shared_ptr<SharedServerState> state;
  LogCapture logs;
};

// The system's own text for address-in-use, since its wording depends on the platform.
std::string address_in_use_text() {
  return boost::system::error_code(boost::asio::error::address_in_use).message();
}

TEST_F(ServerFixture, StartLogsAndServesWithItsOwnProxyState) {
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const Snapshot s = now();
  ASSERT_TRUE(s.running);
  ASSERT_NE(s.port, 0);
  const auto texts = logs.texts(log::middleware);
  // The first line names the requested port 0, and the second names the port actually bound.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Starting CDN middleware server on port 0...",
                       fmt::format("CDN middleware server started successfully on http://127.0.0.1:{}", s.port)}));
  auto reply = testing::exchange(s.port, get("/"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  // self_port is the bound port, not the 0 asked for, and the worker's state has a prefetch count
  // of 5.
  EXPECT_EQ(reply->body, fmt::format("self_port={} prefetch=5", s.port));
  ASSERT_TRUE(s.cache);
  EXPECT_EQ(s.cache->size(), 0u);
}

TEST_F(ServerFixture, TwoStartsInARowLeaveOneServer) {
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const Snapshot first = now();
  logs.clear();
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const Snapshot second = now();
  // The second start only warns and changes nothing, keeping the same port and the same cache.
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"warning qorn_lib::middleware: CDN middleware server is already running"});
  EXPECT_EQ(second.port, first.port);
  EXPECT_EQ(second.cache, first.cache);
  auto reply = testing::exchange(second.port, get("/"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
}

TEST_F(ServerFixture, StartupTaskStartsTheServerOnce) {
  runtime.run(startup_server_task(state));
  ASSERT_TRUE(now().running);
  logs.clear();
  runtime.run(startup_server_task(state));
  EXPECT_TRUE(logs.lines().empty()) << "a running server is left alone";
}

TEST_F(ServerFixture, StopWhileNotRunningOnlyWarns) {
  runtime.run(stop_locked(state));
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"warning qorn_lib::middleware: CDN middleware server is not running"});
  EXPECT_FALSE(now().running);
}

TEST_F(ServerFixture, StopEndsTheServer) {
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const auto port = now().port;
  logs.clear();
  runtime.run(stop_locked(state));
  EXPECT_EQ(logs.texts(log::middleware),
            (std::vector<std::string>{"Stopping CDN middleware server...", "CDN middleware server stopped successfully"}));
  const Snapshot s = now();
  EXPECT_FALSE(s.running);
  // A stopped state drops its port and its cache, and the old port no longer accepts connections.
  EXPECT_EQ(s.port, 0);
  EXPECT_FALSE(s.cache);
  EXPECT_FALSE(LoopbackConnection::open(port, 2s));
}

TEST_F(ServerFixture, ATakenPortFailsTheStartAndTheRestart) {
  auto blocker = bind_listener("127.0.0.1", 0);
  ASSERT_TRUE(blocker) << blocker.error();
  // The blocker keeps a loopback port bound, so the state's bind of that port must fail with
  // address-in-use.
  make_state(blocker->port());
  const std::string bind_error = address_in_use_text();

  runtime.run(startup_server_task(state));
  EXPECT_FALSE(now().running);
  // The startup task logs the failure under the library target and leaves the state stopped.
  EXPECT_EQ(logs.texts(log::lib),
            std::vector<std::string>{"Failed to start CDN middleware server: " + bind_error});

  logs.clear();
  auto result = runtime.run(restart_server(state));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to start server: " + bind_error);
  // The restart's stop step only warns, since nothing runs. Its start step fails and returns the
  // bind error under a different lead-in than the log line.
  EXPECT_TRUE(logs.contains("warning qorn_lib::middleware: CDN middleware server is not running"));
  EXPECT_EQ(logs.texts(log::lib),
            std::vector<std::string>{"Failed to start CDN middleware server: " + bind_error});
  const Snapshot s = now();
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.cache);

  // Once the port is free the restart recovers.
  { auto released = std::move(*blocker); }
  auto again = runtime.run(restart_server(state));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "Server restarted successfully");
  EXPECT_TRUE(now().running);
}

TEST_F(ServerFixture, RestartAnswersAfterTheGracefulStopWithAnEmptyCache) {
  // A fixed free port is used so that after the restart the same port can be bound again. With 0,
  // the system could pick another.
  make_state(testing::free_loopback_port());
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const Snapshot before = now();

  auto filled = testing::exchange(before.port, get("/fill"));
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(filled->body, "1");

  auto busy = LoopbackConnection::open(before.port);
  ASSERT_TRUE(busy);
  ASSERT_TRUE(busy->send(get("/slow")));
  // Waits up to 2.5 s, in 500 steps of 5 ms, until the handler has begun /slow, so the restart
  // finds a request in flight.
  for (int i = 0; i < 500 && !probe->slow_started; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(probe->slow_started);

  logs.clear();
  // The restart runs on the runtime while this thread waits for the busy reply. The reply still
  // arrives, so the stop let the request finish instead of cutting the connection.
  auto restart = runtime.spawn(restart_and_note(state, probe));
  auto reply = busy->read_reply();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "slow done");

  ASSERT_EQ(restart.wait_for(20s), std::future_status::ready);
  const RestartOutcome outcome = *restart.get();
  ASSERT_TRUE(outcome.result) << outcome.result.error();
  EXPECT_EQ(*outcome.result, "Server restarted successfully");
  EXPECT_TRUE(outcome.slow_finished_before);

  const Snapshot after = now();
  EXPECT_TRUE(after.running);
  EXPECT_EQ(after.port, before.port) << "the same port is bound again";
  ASSERT_TRUE(after.cache);
  // The restart builds a new, empty cache. The old one, kept alive by the snapshot, still holds
  // its one entry.
  EXPECT_NE(after.cache, before.cache);
  EXPECT_EQ(after.cache->size(), 0u);
  EXPECT_EQ(before.cache->size(), 1u);
  EXPECT_EQ(logs.texts(log::middleware),
            (std::vector<std::string>{
                "Stopping CDN middleware server...", "CDN middleware server stopped successfully",
                fmt::format("Starting CDN middleware server on port {}...", before.port),
                fmt::format("CDN middleware server started successfully on http://127.0.0.1:{}", before.port)}));
  // /fill answers 1 again, so the restarted workers use the new cache.
  auto served = testing::exchange(after.port, get("/fill"));
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->body, "1");
}

TEST_F(ServerFixture, ApplicationOriginIsAllowedAndAnsweredByTheLayer) {
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const auto port = now().port;
  // The layer itself answers a preflight from the application origin. It echoes the origin and the
  // asked-for headers, allows credentials, and lets the answer be reused for 3600 s.
  auto preflight = testing::exchange(
      port, request_text("OPTIONS", "/ipfs/cid/1.kyxx", host(),
                         {"Origin: qorn://localhost", "Access-Control-Request-Method: GET",
                          "Access-Control-Request-Headers: range"}));
  ASSERT_TRUE(preflight) << preflight.error();
  EXPECT_EQ(preflight->status, 200u);
  EXPECT_EQ(preflight->header("Access-Control-Max-Age"), "3600");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Origin"), "qorn://localhost");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Headers"), "range");
  EXPECT_EQ(probe->inner_calls.load(), 0) << "the handler never sees OPTIONS";

  // A GET from that origin reaches the handler and gets the same origin and credentials headers
  // added.
  auto get_reply = testing::exchange(port, get("/", {"Origin: qorn://localhost"}));
  ASSERT_TRUE(get_reply) << get_reply.error();
  EXPECT_EQ(get_reply->status, 200u);
  EXPECT_EQ(get_reply->header("Access-Control-Allow-Origin"), "qorn://localhost");
  EXPECT_EQ(get_reply->header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(probe->inner_calls.load(), 1);
}

TEST_F(ServerFixture, OtherOriginsAndHostsAreRefused) {
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const auto port = now().port;
  // A GET from a foreign origin is still served, only without any CORS header. A preflight from
  // that origin is refused with 403.
  auto foreign_get = testing::exchange(port, get("/", {"Origin: https://attacker.example"}));
  ASSERT_TRUE(foreign_get) << foreign_get.error();
  EXPECT_EQ(foreign_get->status, 200u);
  EXPECT_FALSE(foreign_get->has_header_prefix("Access-Control-"));

  auto foreign_preflight = testing::exchange(
      port, request_text("OPTIONS", "/", host(),
                         {"Origin: https://attacker.example", "Access-Control-Request-Method: GET"}));
  ASSERT_TRUE(foreign_preflight) << foreign_preflight.error();
  EXPECT_EQ(foreign_preflight->status, 403u);
  EXPECT_FALSE(foreign_preflight->has_header_prefix("Access-Control-"));

  const int calls = probe->inner_calls.load();
  for (const std::string& bad_host :
       {fmt::format("attacker.example:{}", port), std::string("127.0.0.1:7171"), std::string("127.0.0.1")}) {
    if (bad_host == host()) continue;
    auto refused = testing::exchange(port, request_text("GET", "/", bad_host));
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 403u) << bad_host;
  }
  // None of the refused requests reached the handler.
  EXPECT_EQ(probe->inner_calls.load(), calls);

  // The name localhost with the bound port is accepted as a host too.
  auto by_name = testing::exchange(port, request_text("GET", "/", fmt::format("localhost:{}", port)));
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->status, 200u);
}

TEST_F(ServerFixture, ListensOnTheLoopbackAddressOnly) {
  ASSERT_TRUE(runtime.run(start_locked(state)));
  const Snapshot s = now();
  EXPECT_EQ(s.address, "127.0.0.1");
  const auto other = testing::non_loopback_address();
  if (!other) GTEST_SKIP() << "this machine has no non-loopback address";
  EXPECT_FALSE(LoopbackConnection::open(*other, s.port, 2s)) << "reached through " << *other;
}

TEST_F(ServerFixture, TheProgramsServerPutsTheProxyHandlerBehindTheLayer) {
  // A null inner handler makes the state serve the program's own proxy handler.
  state = make_shared_server_state(ServerOptions{0, nullptr});
  ASSERT_TRUE(runtime.run(start_locked(state)));
  // No test sets the proxy list, so the proxy handler answers as it does
  // with an empty one.
  auto reply = testing::exchange(now().port, get("/ipfs/cid/playlist.m3u8", {"Origin: qorn://localhost"}));
  ASSERT_TRUE(reply) << reply.error();
  // With an empty proxy list the proxy handler answers 500, and the layer still adds the CORS
  // headers. A request with a bad Host is refused with 403.
  EXPECT_EQ(reply->status, 500u);
  EXPECT_EQ(reply->body, "No gateways available");
  EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), "qorn://localhost");
  auto refused = testing::exchange(now().port, request_text("GET", "/ipfs/cid/playlist.m3u8", "attacker.example"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403u);
}

TEST(ServerRunTask, LogsAnErrorEndAndNothingForANormalEnd) {
  AppRuntime runtime;
  LogCapture logs;
  // A normal end logs nothing, and an error end logs one error line carrying the error text.
  runtime.run(server_run_task(ends_with(Status{})));
  EXPECT_TRUE(logs.lines().empty());
  runtime.run(server_run_task(ends_with(make_error("the workers could not start"))));
  EXPECT_EQ(logs.lines(), std::vector<std::string>{
                              "error qorn_lib::middleware: CDN middleware server error: the workers could not start"});
}

}  // namespace
}  // namespace qorn::middleware
