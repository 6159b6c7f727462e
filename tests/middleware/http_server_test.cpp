#include "middleware/http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "middleware/app_runtime.hpp"
#include "middleware/loopback_client.hpp"

namespace qorn::middleware {
namespace {

using namespace std::chrono_literals;
using testing::AppRuntime;
using testing::LoopbackConnection;
using testing::request_text;

// Turns the thread id into a string, so handlers can name the worker that ran them and tests can
// compare that name with the test thread's.
std::string this_thread_name() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// The timer uses the running coroutine's executor, so the delay suspends only the coroutine and
// leaves the worker thread free.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Waits (bounded) until the condition holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
  // Polls the condition every 5ms and returns false once the limit has passed, so the default of
  // 5s allows roughly 1000 checks.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What the test handlers saw, shared by every worker.
struct Probe {
  // factory_calls counts the handlers the factory has built, and the slow_ flags bracket the /slow
  // handler's sleep.
  std::atomic<int> factory_calls{0};
  std::atomic<bool> slow_started{false};
  std::atomic<bool> slow_finished{false};
  // Guards factory_threads, because factories may run on several workers at once.
  std::mutex mutex;
  std::set<std::string> factory_threads;
};

Response text(std::string body) {
  Response r{http::status::ok, 11};
  r.set(http::field::content_type, "text/plain");
  r.body() = shared_bytes(std::move(body));
  return r;
}

// Every handler the factory builds captures the same probe, so all workers report into one Probe;
// each factory call adds one count and records its thread.
HandlerFactory test_factory(std::shared_ptr<Probe> probe) {
  return [probe]() -> Handler {
    ++probe->factory_calls;
    {
      std::lock_guard lock(probe->mutex);
      probe->factory_threads.insert(this_thread_name());
    }
    return [probe](const Request& request) -> boost::asio::awaitable<Response> {
      const std::string target(request.target());
      if (target == "/slow") {
        probe->slow_started = true;
        // slow_started is set before the sleep, so a test can request a stop while the request is
        // in flight; slow_finished proves the handler ran to completion.
        co_await sleep_for(300ms);
        probe->slow_finished = true;
        co_return text("slow done");
      }
      if (target == "/hang") {
        // Sleeps far longer than any test waits, so only cancellation ends this request.
        co_await sleep_for(60s);
        co_return text("too late");
      }
      // Inside the coroutine the exception ends the handler; the test expects the server to turn
      // it into a 500.
      if (target == "/throw") throw std::runtime_error("handler broke");
      // Sets contradictory framing headers. The test expects the server to send Content-Length 3
      // with no Transfer-Encoding and to keep the connection open.
      if (target == "/framing") {
        Response r = text("abc");
        r.set(http::field::transfer_encoding, "chunked");
        r.set(http::field::content_length, "999");
        r.set(http::field::connection, "upgrade");
        co_return r;
      }
      // Echoes the method and the body size the handler saw; the tests expect 0 even when a body
      // was sent.
      if (target == "/method")
        co_return text(std::string(request.method_string()) + ":" + std::to_string(request.body().size()));
      // The default answer carries X-Thread, naming the worker that served it.
      Response r = text("hello");
      r.set("X-Thread", this_thread_name());
      co_return r;
    };
  };
}

// A server on 127.0.0.1:<any port>, driven by a stand-in application runtime.
struct RunningServer {
  // Port 0 lets the system choose a free port, which is read back. The handle is copied before run
  // is moved into the runtime, and done holds the future of run's result.
  explicit RunningServer(HttpServerLimits limits = {}) {
    auto listener = bind_listener("127.0.0.1", 0);
    if (!listener) throw std::runtime_error(listener.error());
    port = listener->port();
    HttpServer server = make_http_server(std::move(*listener), test_factory(probe), limits);
    handle = server.handle;
    done = runtime.spawn(std::move(server.run));
  }
  // Waits only while done is still valid; after stop() or a test's done.get() the future is spent.
  ~RunningServer() {
    handle->request_stop();
    if (done.valid()) done.wait_for(20s);
  }
  Status stop() {
    handle->request_stop();
    // Reports an error if the run has not ended within 20s; otherwise it returns the Status that
    // run produced.
    if (done.wait_for(20s) != std::future_status::ready) return make_error("the server did not stop");
    return *done.get();
  }
  // Only builds the request text; sending it is up to the caller.
  std::string get(std::string_view target) { return request_text("GET", target, "127.0.0.1"); }

  AppRuntime runtime;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::uint16_t port = 0;
  std::shared_ptr<HttpServerHandle> handle;
  std::future<std::optional<Status>> done;
};

TEST(HttpServer, ListensOnTheLoopbackAddressOnly) {
  RunningServer s;
  EXPECT_EQ(s.handle->address(), "127.0.0.1");
  EXPECT_NE(s.port, 0);
  const auto other = testing::non_loopback_address();
  if (!other) GTEST_SKIP() << "this machine has no non-loopback address";
  // A connection through a non-loopback address of this machine must fail; the test is skipped
  // when there is none.
  auto connection = LoopbackConnection::open(*other, s.port, 2s);
  EXPECT_FALSE(connection) << "reached the server through " << *other;
}

TEST(HttpServer, BindFailsWithTheSystemsTextWhenThePortIsTaken) {
  auto first = bind_listener("127.0.0.1", 0);
  ASSERT_TRUE(first) << first.error();
  auto second = bind_listener("127.0.0.1", first->port());
  ASSERT_FALSE(second);
  // The error text must be the system's message for address_in_use, and an unparsable address must
  // also fail to bind.
  EXPECT_EQ(second.error(), boost::system::error_code(boost::asio::error::address_in_use).message());
  EXPECT_FALSE(bind_listener("not an address", 0));
}

TEST(HttpServer, AnswersSeveralRequestsOnOneConnection) {
  RunningServer s;
  auto c = LoopbackConnection::open(s.port);
  ASSERT_TRUE(c) << c.error();
  std::set<std::string> threads;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c->send(s.get("/")));
    auto reply = c->read_reply();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->body, "hello");
    EXPECT_EQ(reply->header("Content-Length"), "5");
    EXPECT_TRUE(reply->keep_alive);
    threads.insert(reply->header("X-Thread").value_or(""));
  }
  // All three answers must come from one worker thread, and that thread must not be the test
  // thread.
  EXPECT_EQ(threads.size(), 1u) << "one connection stays on one worker";
  EXPECT_EQ(threads.count(this_thread_name()), 0u);
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  RunningServer s;
  auto c = LoopbackConnection::open(s.port);
  ASSERT_TRUE(c);
  // Both requests go out in one write, so the server has them together, and the answers must come
  // back in the same order.
  ASSERT_TRUE(c->send(s.get("/method") + request_text("DELETE", "/method", "127.0.0.1")));
  auto first = c->read_reply();
  auto second = c->read_reply();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "GET:0");
  EXPECT_EQ(second->body, "DELETE:0");
}

TEST(HttpServer, HeadGetsTheHeadersWithoutTheBody) {
  RunningServer s;
  auto c = LoopbackConnection::open(s.port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send(request_text("HEAD", "/", "127.0.0.1")));
  auto head = c->read_reply(true);
  ASSERT_TRUE(head) << head.error();
  // The 5 is the length the GET body "hello" would have, although no body follows.
  EXPECT_EQ(head->header("Content-Length"), "5");
  EXPECT_EQ(head->body, "");
  // Had body bytes followed, they would be read as the next answer.
  ASSERT_TRUE(c->send(s.get("/method")));
  auto next = c->read_reply();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->body, "GET:0");
}

TEST(HttpServer, RequestBodiesAreReadAndDiscarded) {
  RunningServer s;
  const std::string body(1000, 'x');
  auto sized = testing::exchange(
      s.port, request_text("POST", "/method", "127.0.0.1", {"Content-Length: 1000"}) + body);
  ASSERT_TRUE(sized) << sized.error();
  EXPECT_EQ(sized->body, "POST:0");

  auto chunked = testing::exchange(
      s.port, request_text("PUT", "/method", "127.0.0.1", {"Transfer-Encoding: chunked"}) + "5\r\nhello\r\n0\r\n\r\n");
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(chunked->body, "PUT:0");
}

TEST(HttpServer, ExpectContinueIsHonoured) {
  RunningServer s;
  auto c = LoopbackConnection::open(s.port);
  ASSERT_TRUE(c);
  // The 4-byte body, matching Content-Length 4, is sent only after the interim 100 has arrived.
  ASSERT_TRUE(c->send(request_text("POST", "/method", "127.0.0.1", {"Content-Length: 4", "Expect: 100-continue"})));
  auto go_on = c->read_reply();
  ASSERT_TRUE(go_on) << go_on.error();
  EXPECT_EQ(go_on->status, 100u);
  ASSERT_TRUE(c->send("body"));
  auto reply = c->read_reply();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "POST:0");
}

TEST(HttpServer, RequestsBeyondTheLimitsAreRefusedAndTheConnectionClosed) {
  HttpServerLimits limits;
  limits.header_limit = 1024;
  limits.body_limit = 2048;
  RunningServer s(limits);
  struct Case {
    const char* what;
    std::string text;
    unsigned status;
  };
  // With a 1024-byte header limit and a 2048-byte body limit: 4096-byte bodies, fixed or chunked
  // (hex 1000 is 4096), get 413, a 2000-byte target or header gets 431, and malformed heads get
  // 400. Each case uses a fresh connection because a refusal closes it.
  const std::vector<Case> cases{
      {"long body", request_text("POST", "/", "127.0.0.1", {"Content-Length: 4096"}) + std::string(4096, 'b'), 413},
      {"long chunked body",
       request_text("POST", "/", "127.0.0.1", {"Transfer-Encoding: chunked"}) + "1000\r\n" + std::string(4096, 'b') +
           "\r\n0\r\n\r\n",
       413},
      {"long target", s.get("/" + std::string(2000, 'a')), 431},
      {"long header", request_text("GET", "/", "127.0.0.1", {"X-Long: " + std::string(2000, 'h')}), 431},
      {"no request line", "\x01\x02 nonsense\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"control byte in a header", request_text("GET", "/", "127.0.0.1", {std::string("X-A: a\x01") + "b"}), 400},
  };
  for (const auto& c : cases) {
    auto connection = LoopbackConnection::open(s.port);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->send(c.text)) << c.what;
    auto reply = connection->read_reply();
    ASSERT_TRUE(reply) << c.what << ": " << reply.error();
    EXPECT_EQ(reply->status, c.status) << c.what;
    EXPECT_FALSE(reply->keep_alive) << c.what;
  }
  // The server goes on serving.
  auto fine = testing::exchange(s.port, s.get("/"));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200u);
}

TEST(HttpServer, AnIncompleteRequestHeadIsCutOffAtTheDeadline) {
  HttpServerLimits limits;
  limits.head_deadline = 300ms;
  RunningServer s(limits);
  auto c = LoopbackConnection::open(s.port, 5s);
  ASSERT_TRUE(c);
  // The head lacks its final blank line, so it never completes, and the 300ms deadline makes the
  // server close. A connection that sends nothing is closed as well.
  ASSERT_TRUE(c->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_TRUE(c->closed_by_server());
  auto idle = LoopbackConnection::open(s.port, 5s);
  ASSERT_TRUE(idle);
  EXPECT_TRUE(idle->closed_by_server()) << "an idle connection is bounded too";
}

TEST(HttpServer, AFailingHandlerGets500) {
  RunningServer s;
  auto reply = testing::exchange(s.port, s.get("/throw"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 500u);
}

TEST(HttpServer, TheServerOwnsTheFraming) {
  RunningServer s;
  auto c = LoopbackConnection::open(s.port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send(s.get("/framing")));
  auto reply = c->read_reply();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "abc");
  EXPECT_EQ(reply->header("Content-Length"), "3");
  EXPECT_FALSE(reply->header("Transfer-Encoding"));
  EXPECT_TRUE(reply->keep_alive);
  // A further request on the same connection proves that the framing headers sent by the handler
  // did not break the connection.
  ASSERT_TRUE(c->send(s.get("/method")));
  auto next = c->read_reply();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->body, "GET:0");
}

TEST(HttpServer, Http10WithoutKeepAliveIsClosedAfterTheAnswer) {
  RunningServer s;
  auto c = LoopbackConnection::open(s.port);
  ASSERT_TRUE(c);
  // An HTTP/1.0 request without a keep-alive header, so the server closes after answering.
  ASSERT_TRUE(c->send("GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
  auto reply = c->read_reply();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "hello");
  EXPECT_TRUE(c->closed_by_server());
}

TEST(HttpServer, EachWorkerBuildsItsHandlerAndConnectionsGoRoundTheWorkers) {
  HttpServerLimits limits;
  limits.workers = 3;
  RunningServer s(limits);
  std::vector<LoopbackConnection> connections;
  std::set<std::string> threads;
  // The connections are kept in the vector, so none of them closes. Six connections over 3 workers
  // must reach exactly 3 threads, and the factory must have run once on each of them.
  for (int i = 0; i < 6; ++i) {
    auto c = LoopbackConnection::open(s.port);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send(s.get("/")));
    auto reply = c->read_reply();
    ASSERT_TRUE(reply) << reply.error();
    threads.insert(reply->header("X-Thread").value_or(""));
    connections.push_back(std::move(*c));
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(s.probe->factory_calls.load(), 3);
  std::lock_guard lock(s.probe->mutex);
  EXPECT_EQ(s.probe->factory_threads, threads);
}

TEST(HttpServer, DefaultWorkerCountIsTheProcessorCount) {
  RunningServer s;
  const unsigned processors = std::thread::hardware_concurrency();
  // Falls back to 2 when hardware_concurrency reports 0. After the count is reached, the test
  // waits 50ms more to catch any extra factory calls.
  const int expected = processors > 0 ? static_cast<int>(processors) : 2;
  EXPECT_TRUE(eventually([&] { return s.probe->factory_calls.load() >= expected; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.probe->factory_calls.load(), expected);
}

TEST(HttpServer, AGracefulStopLetsTheRequestInProgressFinish) {
  RunningServer s;
  // idle has finished one exchange and stays open, while busy has /slow in progress when the stop
  // is requested.
  auto idle = LoopbackConnection::open(s.port);
  ASSERT_TRUE(idle);
  ASSERT_TRUE(idle->send(s.get("/")));
  ASSERT_TRUE(idle->read_reply());

  auto busy = LoopbackConnection::open(s.port);
  ASSERT_TRUE(busy);
  ASSERT_TRUE(busy->send(s.get("/slow")));
  ASSERT_TRUE(eventually([&] { return s.probe->slow_started.load(); }));

  s.handle->request_stop();
  // stopped() runs as its own task, and its future becomes ready once the shutdown has completed.
  auto stopped = s.runtime.spawn(s.handle->stopped());
  auto reply = busy->read_reply();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "slow done");
  // The in-flight request still gets its answer, marked to close, while the idle connection is
  // closed without an answer.
  EXPECT_FALSE(reply->keep_alive) << "the answer closes the connection";
  EXPECT_TRUE(idle->closed_by_server());

  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(s.probe->slow_finished.load());
  ASSERT_EQ(s.done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(*s.done.get());
  // Once stopped, the port no longer accepts connections.
  EXPECT_FALSE(LoopbackConnection::open(s.port, 2s)) << "no longer accepting";
}

TEST(HttpServer, TheGracePeriodBoundsTheStop) {
  HttpServerLimits limits;
  // The 200ms grace period is much shorter than /hang's 60s. The 100ms sleep lets the request
  // reach the handler; the stop still succeeds and the client gets no answer.
  limits.grace_period = 200ms;
  RunningServer s(limits);
  auto busy = LoopbackConnection::open(s.port, 15s);
  ASSERT_TRUE(busy);
  ASSERT_TRUE(busy->send(s.get("/hang")));
  std::this_thread::sleep_for(100ms);
  const Status status = s.stop();
  EXPECT_TRUE(status) << status.error();
  EXPECT_FALSE(busy->read_reply()) << "the cancelled request got no answer";
}

TEST(HttpServer, AStopRequestedBeforeTheServerRunsEndsItAtOnce) {
  auto listener = bind_listener("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  const auto port = listener->port();
  auto probe = std::make_shared<Probe>();
  HttpServer server = make_http_server(std::move(*listener), test_factory(probe));
  // The stop is requested twice before the run; the run then ends with success without building
  // any handler, stopped() completes, and the port refuses connections.
  server.handle->request_stop();
  server.handle->request_stop();
  AppRuntime runtime;
  const Status status = runtime.run(std::move(server.run));
  EXPECT_TRUE(status);
  runtime.run(server.handle->stopped());  // completes at once
  EXPECT_EQ(probe->factory_calls.load(), 0);
  EXPECT_FALSE(LoopbackConnection::open(port, 2s));
}

}  // namespace
}  // namespace qorn::middleware
