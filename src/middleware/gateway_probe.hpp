#pragma once
// One probe of the gateway benchmark: how long a gateway takes to answer for
// a small fixed IPFS object, or why it does not.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

namespace qorn::middleware {

// The public object every probe asks for.
inline constexpr std::string_view PROBE_CONTENT_ID = "QmQPeNsJPyVWPFDVHb77w8G42Fvo15z4bG2X8D2GhfbSXc";
inline constexpr std::string_view PROBE_OBJECT_PATH = "readme";

struct GatewayProbeResult {
  std::string gateway;  // byte for byte as in the benchmark list
  // Milliseconds to the answer, or why the probe failed.
  std::variant<std::uint64_t, std::string> result;

  bool ok() const { return result.index() == 0; }
  std::uint64_t millis() const { return std::get<0>(result); }
  const std::string& error() const { return std::get<1>(result); }
};

// ("gw", Ok(12)) or ("gw", Err("why")), texts in debug form.
std::string debug_probe_result(const GatewayProbeResult& r);

// True when `a` comes before `b`: successes by time, then failures by
// gateway text (byte-wise). Equal results compare false so a stable sort
// keeps their list order.
bool compare_probe_results(const GatewayProbeResult& a, const GatewayProbeResult& b);

// The probe URL for a gateway with its trailing "/" removed.
std::string probe_url(std::string_view gateway, std::int64_t unix_seconds);

// Probes with a fresh client (no proxy, no pooled connection), 3 s limit,
// body never read. The result carries `gateway` untrimmed.
boost::asio::awaitable<GatewayProbeResult> probe_gateway(std::string gateway);

}  // namespace qorn::middleware
