#pragma once
// The gateway lists and the gateway benchmark.
//
// SEEDED_GATEWAY_LIST is what the benchmark probes (it always holds the local
// node's gateway); GATEWAY_LIST is what the proxy handler tries, in order.
// Each list has its own lock, held only for a copy or a replacement.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lib/support/result.hpp"
#include "middleware/gateway_probe.hpp"

namespace qorn::middleware {

inline constexpr std::uint16_t LOCAL_GATEWAY_PORT = 25680;
inline constexpr std::string_view LOCAL_GATEWAY_URL = "http://127.0.0.1:25680";

// The benchmark's period; its first run is at once.
inline constexpr std::chrono::seconds BENCHMARK_PERIOD{20};

// Copies of the two process-wide lists.
std::vector<std::string> seeded_gateway_list();  // SEEDED_GATEWAY_LIST
std::vector<std::string> gateway_list();         // GATEWAY_LIST

// The `gateways` command: "Parsed gateways: [...]" or
// "Failed to parse gateways: {}", always a success value.
std::string update_gateways(std::string_view json_text);

// Probes every gateway of the benchmark list; returns the report.
boost::asio::awaitable<std::string> run_gateway_benchmark();

// The benchmark over `gateways`: probes them all at once, prints each result
// and the sorted reachable list, replaces GATEWAY_LIST with the reachable
// gateways (fastest first) and returns the report. run_gateway_benchmark
// calls it with a copy of SEEDED_GATEWAY_LIST.
boost::asio::awaitable<std::string> benchmark_gateway_list(std::vector<std::string> gateways);

// "Gateway Benchmark Results:\n" and one "✅ {}: {}ms\n" / "❌ {}: {}\n" line
// per result, in the given order.
std::string benchmark_report(const std::vector<GatewayProbeResult>& sorted);

// The `benchmark_gateways` command: the report as a success value.
boost::asio::awaitable<Result<std::string>> benchmark_gateways();

// Spawned by the setup hook; never ends (unless its executor shuts down).
boost::asio::awaitable<void> periodic_benchmark_task();

// The schedule of periodic_benchmark_task with the period and the benchmark
// as parameters: runs `benchmark`, logs the report's first line, waits for the
// next tick. Ticks are due at creation + k * period, the first at once; a
// late tick is made up at once.
using BenchmarkRun = std::function<boost::asio::awaitable<std::string>()>;
boost::asio::awaitable<void> periodic_benchmark_loop(std::chrono::steady_clock::duration period,
                                                      BenchmarkRun benchmark);

}  // namespace qorn::middleware
