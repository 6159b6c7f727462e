#include "middleware/gateways.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

struct GatewayList {
  std::mutex mutex;
  std::vector<std::string> items;

  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return items;
  }
  void replace(std::vector<std::string> next) {
    std::lock_guard lock(mutex);
    items = std::move(next);
  }
};

// Never destroyed: the server's threads are not stopped at exit and may
// still use the lists while static objects are torn down.
GatewayList& seeded_list() {
  static auto* list = new GatewayList{{}, {std::string(LOCAL_GATEWAY_URL)}};
  return *list;
}

GatewayList& proxy_list() {
  static auto* list = new GatewayList;
  return *list;
}

// Where a spawned probe leaves its result; nullopt when the probe ended
// abnormally. Concurrent: the probe may finish on another runtime thread.
using ProbeChannel = asio::experimental::concurrent_channel<void(error_code, std::optional<GatewayProbeResult>)>;

std::shared_ptr<ProbeChannel> spawn_probe(const asio::any_io_executor& ex, std::string gateway) {
  auto done = std::make_shared<ProbeChannel>(ex, 1);
  asio::co_spawn(ex, probe_gateway(std::move(gateway)),
                 [done](std::exception_ptr failure, GatewayProbeResult result) {
                   std::optional<GatewayProbeResult> value;
                   if (!failure) value = std::move(result);
                   done->try_send(error_code{}, std::move(value));
                 });
  return done;
}

// All probes run at once; the results are collected in spawn order.
asio::awaitable<std::vector<GatewayProbeResult>> probe_all(const std::vector<std::string>& gateways) {
  const auto ex = co_await asio::this_coro::executor;
  std::vector<std::shared_ptr<ProbeChannel>> pending;
  pending.reserve(gateways.size());
  for (const auto& gateway : gateways) pending.push_back(spawn_probe(ex, gateway));

  std::vector<GatewayProbeResult> results;
  for (auto& done : pending) {
    auto [ec, result] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec || !result) continue;
    console_out(fmt::format("Gateway result: {}", debug_probe_result(*result)));
    results.push_back(std::move(*result));
  }
  co_return results;
}

std::string_view first_line(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::vector<std::string> seeded_gateway_list() { return seeded_list().copy(); }

std::vector<std::string> gateway_list() { return proxy_list().copy(); }

std::string update_gateways(std::string_view json_text) {
  std::vector<std::string> parsed;
  try {
    parsed = nlohmann::json::parse(json_text).get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return fmt::format("Failed to parse gateways: {}", e.what());
  }
  // The benchmark always probes the local node too, so the proxy list can
  // fall back on it when the page's gateways are all unreachable.
  std::vector<std::string> seeded = parsed;
  if (std::find(seeded.begin(), seeded.end(), LOCAL_GATEWAY_URL) == seeded.end())
    seeded.emplace_back(LOCAL_GATEWAY_URL);
  seeded_list().replace(std::move(seeded));
  const std::string message = fmt::format("Parsed gateways: {}", debug_list(parsed));
  proxy_list().replace(std::move(parsed));
  console_out(message);
  return message;
}

std::string benchmark_report(const std::vector<GatewayProbeResult>& sorted) {
  std::string report = "Gateway Benchmark Results:\n";
  for (const auto& r : sorted) {
    if (r.ok()) report += fmt::format("✅ {}: {}ms\n", r.gateway, r.millis());
    else report += fmt::format("❌ {}: {}\n", r.gateway, r.error());
  }
  return report;
}

asio::awaitable<std::string> benchmark_gateway_list(std::vector<std::string> gateways) {
  std::vector<GatewayProbeResult> results = co_await probe_all(gateways);
  std::stable_sort(results.begin(), results.end(), compare_probe_results);
  std::string report = benchmark_report(results);

  std::vector<std::string> reachable;
  for (const auto& r : results)
    if (r.ok()) reachable.push_back(r.gateway);
  console_out(fmt::format("Sorted gateways: {}", debug_list(reachable)));
  proxy_list().replace(std::move(reachable));
  co_return report;
}

asio::awaitable<std::string> run_gateway_benchmark() { co_return co_await benchmark_gateway_list(seeded_gateway_list()); }

asio::awaitable<Result<std::string>> benchmark_gateways() {
  std::string report = co_await run_gateway_benchmark();
  co_return Result<std::string>(std::move(report));
}

asio::awaitable<void> periodic_benchmark_loop(std::chrono::steady_clock::duration period, BenchmarkRun benchmark) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    const std::string report = co_await benchmark();
    log::get(log::lib)->info("Periodic gateway benchmark: {}", first_line(report));
    // A tick already due (the first one, or a late one) completes at once,
    // which makes up missed runs one after the other.
    timer.expires_at(next_tick);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;  // the runtime is shutting down
    next_tick += period;
  }
}

asio::awaitable<void> periodic_benchmark_task() {
  co_await periodic_benchmark_loop(BENCHMARK_PERIOD, [] { return run_gateway_benchmark(); });
}

}  // namespace qorn::middleware
