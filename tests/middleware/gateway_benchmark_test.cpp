// The gateway benchmark against fake gateways on 127.0.0.1.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_gateway.hpp"
#include "lib/support/log.hpp"
#include "middleware/gateways.hpp"
#include "support/log_capture.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qorn::testing::FakeGateway;
using qorn::testing::GatewayReply;

// Path every probe asks for, placed below the gateway's own path and followed by the nocache
// query, so scripted replies must be keyed on this exact text and targets compared by prefix.
const std::string PROBE_PATH = "/ipfs/QmQPeNsJPyVWPFDVHb77w8G42Fvo15z4bG2X8D2GhfbSXc/readme";

// Runs `work` on an event loop of this thread, bounded in time.
template <class T>
std::optional<T> run(asio::awaitable<T> work, std::chrono::seconds limit = 20s) {
  // A fresh event loop per call; `run_for` returns once the coroutine finishes or `limit` passes,
  // whichever is first.
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(work)); },
      [](std::exception_ptr e) {
        // A failure inside `work` is rethrown from the completion handler, so it escapes
        // `io.run_for` and fails the test instead of just leaving `out` empty.
        if (e) std::rethrow_exception(e);
      });
  io.run_for(limit);
  // An empty `out` means the limit passed first; the caller gets nullopt and the test is marked
  // failed.
  if (!out) ADD_FAILURE() << "did not finish in time";
  return out;
}

// Splits on line feeds, dropping them but keeping any carriage return. "a\nb\n" gives {"a", "b"}
// with start ending at 4, the text's size. "a\nb" gives only {"a"} and fails the check below,
// because start stops at 2. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  EXPECT_EQ(start, text.size()) << "every line ends in a line feed";
  return out;
}

// What one benchmark run produced: the returned report and everything written to stdout meanwhile.
struct BenchmarkOutput {
  std::string report;
  std::string printed;
};

// Capture starts before the run and is read after it; a run that times out yields an empty report
// but still returns what was printed.
BenchmarkOutput benchmark(std::vector<std::string> gateways) {
  ::testing::internal::CaptureStdout();
  auto report = run(benchmark_gateway_list(std::move(gateways)));
  return {report.value_or(""), ::testing::internal::GetCapturedStdout()};
}

std::string refused_url() { return fmt::format("http://127.0.0.1:{}", qorn::testing::refused_port()); }

TEST(ProbeGateway, AsksForTheProbeObjectWithNoCacheHeaders) {
  FakeGateway gw;
  gw.set_reply(PROBE_PATH, GatewayReply::ok("readme"));
  // `before` and `after` bracket the call in whole seconds since the epoch, so the nocache stamp
  // in the URL must fall between them.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The trailing slashes are trimmed for the request, yet the result keeps the gateway text
  // exactly as given.
  const auto result = run(probe_gateway(gw.base_url() + "//"));
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ok()) << result->error();
  EXPECT_EQ(result->gateway, gw.base_url() + "//");

  const auto requests = gw.requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  // rfind at position 0 is a starts-with check.
  ASSERT_EQ(r.target.rfind(PROBE_PATH + "?nocache=", 0), 0U) << r.target;
  // Nine is the length of "?nocache=", so what follows is the stamp's digits.
  const long long stamp = std::stoll(r.target.substr(PROBE_PATH.size() + 9));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.header("Pragma"), "no-cache");
  EXPECT_EQ(r.header("Expires"), "0");
  EXPECT_EQ(r.header("CF-Cache-Status"), "BYPASS");
}

TEST(ProbeGateway, FailuresCarryTheirReason) {
  FakeGateway gw;
  // Each scripted path keeps the gateway URL's own path as a prefix, so three gateways can share
  // one fake.
  gw.set_reply("/404" + PROBE_PATH, GatewayReply::with_status(404, "no"));
  gw.set_reply("/599" + PROBE_PATH, GatewayReply::with_status(599));
  gw.set_reply("/503" + PROBE_PATH, GatewayReply::with_status(503));
  struct Case {
    std::string gateway, error;
  };
  // 599 has no reason phrase, so its text shows a placeholder. The trailing slash on the 503
  // gateway is trimmed before the probe path is added, yet the result's gateway keeps it.
  const Case cases[] = {
      {gw.base_url() + "/404", "HTTP 404 Not Found"},
      {gw.base_url() + "/599", "HTTP 599 <unknown status code>"},
      {gw.base_url() + "/503/", "HTTP 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    const auto result = run(probe_gateway(c.gateway));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok()) << c.gateway;
    EXPECT_EQ(result->error(), c.error);
    EXPECT_EQ(result->gateway, c.gateway);
  }
  // Refused, unparsable and empty gateways must each fail with some reason; its text is not fixed
  // here.
  for (const std::string& gateway : {refused_url(), std::string("not a url"), std::string("")}) {
    const auto result = run(probe_gateway(gateway));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok()) << gateway;
    EXPECT_FALSE(result->error().empty()) << gateway;
  }
}

TEST(ProbeGateway, GivesUpAfterThreeSeconds) {
  FakeGateway gw;
  // The fake holds a hanging request for up to 8 s, longer than the probe's limit, so an end
  // within 2.9 to 7 s shows the probe gave up by itself.
  gw.hang_limit = 8000ms;
  gw.set_default(GatewayReply::hang());
  const auto start = std::chrono::steady_clock::now();
  const auto result = run(probe_gateway(gw.base_url()));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok());
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 7000ms);
}

// The body would take longer than the probe's limit to arrive: the probe
// succeeds only because it never reads it.
TEST(ProbeGateway, NeverReadsTheBody) {
  FakeGateway gw;
  // Forty bytes in 4-byte pieces with 500 ms between them take nine pauses, 4.5 s, beyond the
  // probe's limit.
  gw.set_default(GatewayReply::ok(std::string(40, 'x')).in_chunks(4, 500ms));
  const auto result = run(probe_gateway(gw.base_url()));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ok()) << result->error();
}

TEST(GatewayBenchmark, FastestFirstThenFailuresByTextAndProxyListOfReachable) {
  FakeGateway slow, fast, missing, also_missing;
  // Only the 600 ms delay separates slow from fast, so fast must come first among the successes.
  slow.set_default(GatewayReply::ok("readme").after(600ms));
  fast.set_default(GatewayReply::ok("readme"));
  missing.set_default(GatewayReply::with_status(404));
  also_missing.set_default(GatewayReply::with_status(404));
  const std::string refused = refused_url();
  // The list puts failures before, between and after the successes. The fast gateway carries a
  // trailing slash that must survive into the report and the proxy list.
  const std::vector<std::string> list = {missing.base_url(), slow.base_url(), refused, fast.base_url() + "/",
                                         also_missing.base_url()};

  const auto [report, printed] = benchmark(list);
  const auto lines = lines_of(report);
  // One header line plus one line per gateway.
  ASSERT_EQ(lines.size(), list.size() + 1);
  EXPECT_EQ(lines[0], "Gateway Benchmark Results:");
  EXPECT_EQ(lines[1].rfind("✅ " + fast.base_url() + "/: ", 0), 0U) << lines[1];
  EXPECT_EQ(lines[2].rfind("✅ " + slow.base_url() + ": ", 0), 0U) << lines[2];
  // A success line ends with its time in milliseconds.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "ms");
  // The failures, by their gateway text.
  std::vector<std::string> failed = {missing.base_url(), refused, also_missing.base_url()};
  // Failures are expected in plain string order of their gateway text, not in list order.
  std::sort(failed.begin(), failed.end());
  for (std::size_t i = 0; i < failed.size(); ++i) EXPECT_EQ(lines[3 + i].rfind("❌ " + failed[i] + ": ", 0), 0U) << lines[3 + i];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "❌ " + missing.base_url() + ": HTTP 404 Not Found"), lines.end());

  // The proxy list holds only the reachable gateways, fastest first, with their text as given.
  EXPECT_EQ(gateway_list(), (std::vector<std::string>{fast.base_url() + "/", slow.base_url()}));

  // Printed: one result per probe in list order, then the sorted reachable list.
  const auto out = lines_of(printed);
  ASSERT_EQ(out.size(), list.size() + 1);
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(out[i].rfind(fmt::format("Gateway result: (\"{}\", ", list[i]), 0), 0U) << out[i];
  // The printed form uses the Ok/Err debug form of each result.
  EXPECT_EQ(out[0], fmt::format("Gateway result: (\"{}\", Err(\"HTTP 404 Not Found\"))", missing.base_url()));
  EXPECT_EQ(out[1].rfind(fmt::format("Gateway result: (\"{}\", Ok(", slow.base_url()), 0), 0U);
  EXPECT_EQ(out.back(), fmt::format("Sorted gateways: [\"{}/\", \"{}\"]", fast.base_url(), slow.base_url()));
}

TEST(GatewayBenchmark, ProbesRunAtTheSameTime) {
  std::vector<std::unique_ptr<FakeGateway>> gws;
  std::vector<std::string> list;
  // Four gateways, each answering after one second.
  for (int i = 0; i < 4; ++i) {
    gws.push_back(std::make_unique<FakeGateway>());
    gws.back()->set_default(GatewayReply::ok("readme").after(1000ms));
    list.push_back(gws.back()->base_url());
  }
  const auto start = std::chrono::steady_clock::now();
  const auto [report, printed] = benchmark(list);
  // One after another would take at least 4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
  // Header plus four success lines.
  EXPECT_EQ(lines_of(report).size(), 5U);
  EXPECT_EQ(gateway_list().size(), 4U);
}

TEST(GatewayBenchmark, DuplicatesAreEachProbedAndListed) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("readme"));
  // The same gateway twice gives two probes, two report lines and two entries in the proxy list.
  const auto [report, printed] = benchmark({gw.base_url(), gw.base_url()});
  EXPECT_EQ(lines_of(report).size(), 3U);
  EXPECT_EQ(gw.request_count(), 2U);
  EXPECT_EQ(gateway_list(), (std::vector<std::string>{gw.base_url(), gw.base_url()}));
}

TEST(GatewayBenchmark, AllFailingEmptiesTheProxyList) {
  FakeGateway gw;
  gw.set_default(GatewayReply::with_status(500));
  (void)update_gateways(fmt::format("[\"{}\"]", gw.base_url()));
  ASSERT_FALSE(gateway_list().empty());
  const std::vector<std::string> list = {gw.base_url(), refused_url(), "not a url"};
  const auto [report, printed] = benchmark(list);
  const auto lines = lines_of(report);
  ASSERT_EQ(lines.size(), 4U);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("❌ ", 0), 0U) << lines[i];
  EXPECT_TRUE(gateway_list().empty());
  EXPECT_EQ(lines_of(printed).back(), "Sorted gateways: []");
}

TEST(GatewayBenchmark, RunGatewayBenchmarkProbesTheSeededList) {
  FakeGateway gw;
  gw.set_default(GatewayReply::ok("readme"));
  ::testing::internal::CaptureStdout();
  (void)update_gateways(fmt::format("[\"{}\"]", gw.base_url()));
  // Probes the seeded list, which is the given gateway with the local one appended; the captured
  // stdout is discarded.
  const auto report = run(run_gateway_benchmark());
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(report);
  // The seeded list also holds the local node's gateway, which may or may not
  // be running here: only its presence in the report is certain.
  const auto lines = lines_of(*report);
  // Header plus a line for each of the two seeded gateways.
  ASSERT_EQ(lines.size(), 3U);
  // Builds the fake gateway's success line from the last word of the first result line, its time.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "✅ " + gw.base_url() + ": " + lines[1].substr(lines[1].rfind(' ') + 1)),
            lines.end());
  // The local gateway's line may be a success or a failure, so only its "url: " text is looked
  // for.
  EXPECT_NE(report->find(std::string(LOCAL_GATEWAY_URL) + ": "), std::string::npos);
  EXPECT_EQ(gw.request_count(), 1U);
  const auto proxies = gateway_list();
  EXPECT_NE(std::find(proxies.begin(), proxies.end(), gw.base_url()), proxies.end());

  // The command form wraps the same report in a success value.
  const auto command = run(benchmark_gateways());
  ASSERT_TRUE(command);
  ASSERT_TRUE(command->ok());
  EXPECT_EQ(command->value().rfind("Gateway Benchmark Results:\n", 0), 0U);
}

// The schedule, with a short period and a stand-in benchmark that records
// when it runs.
TEST(PeriodicBenchmark, FirstTwoRunsBackToBackThenOnePerPeriodAndLateTicksMadeUp) {
  // Info messages are admitted before the log capture below starts.
  log::set_filter("info");
  qorn::testing::LogCapture logs;
  asio::io_context io;
  const auto period = 300ms;
  std::vector<std::chrono::steady_clock::duration> starts;
  const auto origin = std::chrono::steady_clock::now();
  // Given to the loop as its benchmark: it records each start relative to `origin` and returns a
  // fixed two-line report.
  auto stand_in = [&]() -> asio::awaitable<std::string> {
    starts.push_back(std::chrono::steady_clock::now() - origin);
    if (starts.size() == 3) {
      // Late by more than four periods: the missed ticks are made up at once.
      asio::steady_timer t(io);
      // Four and a half periods is 1350 ms. Started at about 300 ms, the third run ends near 1650
      // ms, past the ticks at 600, 900, 1200 and 1500 ms.
      t.expires_after(4 * period + period / 2);
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return "Gateway Benchmark Results:\r\n✅ x: 1ms\n";
  };
  // The loop runs detached on `io`, and `run_for` bounds it to 2.5 s, after which it is no longer
  // run.
  asio::co_spawn(io, periodic_benchmark_loop(period, stand_in), asio::detached);
  io.run_for(2500ms);

  // Run 1 and 2 at once (tick 0), run 3 at tick 1 (300 ms) and lasting to
  // 1650 ms; ticks 2 to 5 (600-1500 ms) are then due: runs 4 to 7 at once;
  // run 8 at tick 6 (1800 ms), run 9 at 2100 ms, run 10 at 2400 ms.
  ASSERT_GE(starts.size(), 9U);
  // Indexes are zero-based: starts[1] is run 2, which follows run 1 without waiting for a tick.
  EXPECT_LT(starts[1], 200ms);
  EXPECT_GE(starts[2], 300ms);
  // Indexes 3 to 6 are runs 4 to 7, the four made-up ticks. All start between the end of run 3 and
  // tick 6.
  for (std::size_t i = 3; i <= 6; ++i) {
    EXPECT_GE(starts[i], 1650ms) << i;
    EXPECT_LT(starts[i], 1800ms) << i;
  }
  EXPECT_GE(starts[7], 1800ms);
  EXPECT_GE(starts[8], 2100ms);
  // Ten runs at most within 2.5 s: nothing runs beyond the ticks.
  EXPECT_LE(starts.size(), 10U);

  const auto texts = logs.texts(log::lib);
  ASSERT_FALSE(texts.empty());
  // The logged text keeps only the report's first line, cut before its "\r\n".
  EXPECT_EQ(texts[0], "Periodic gateway benchmark: Gateway Benchmark Results:");
}

}  // namespace
}  // namespace qorn::middleware
