#pragma once
// The gateway lists and the gateway benchmark.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qorn::middleware {

inline constexpr std::uint16_t LOCAL_GATEWAY_PORT = 25680;
inline constexpr std::string_view LOCAL_GATEWAY_URL = "http://127.0.0.1:25680";

// Copies of the two process-wide lists.
std::vector<std::string> seeded_gateway_list();  // SEEDED_GATEWAY_LIST
std::vector<std::string> gateway_list();         // GATEWAY_LIST

// The `gateways` command: "Parsed gateways: [...]" or
// "Failed to parse gateways: {}", always a success value.
std::string update_gateways(std::string_view json_text);

// Probes every gateway of the benchmark list; returns the report.
boost::asio::awaitable<std::string> run_gateway_benchmark();
// Spawned by the setup hook; never ends.
boost::asio::awaitable<void> periodic_benchmark_task();

}  // namespace qorn::middleware
