#include "middleware/gateway_probe.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "lib/support/debug_form.hpp"
#include "middleware/http_client.hpp"
#include "middleware/status_text.hpp"

namespace qorn::middleware {
namespace {

// The time a gateway has to send its status line and headers.
constexpr std::chrono::milliseconds PROBE_TIMEOUT{3000};

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The headers that keep intermediate caches from answering for the gateway.
std::vector<std::pair<std::string, std::string>> no_cache_headers() {
  return {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}, {"Expires", "0"}, {"CF-Cache-Status", "BYPASS"}};
}

}  // namespace

std::string debug_probe_result(const GatewayProbeResult& r) {
  if (r.ok()) return fmt::format("({}, Ok({}))", debug_text(r.gateway), r.millis());
  return fmt::format("({}, Err({}))", debug_text(r.gateway), debug_text(r.error()));
}

bool compare_probe_results(const GatewayProbeResult& a, const GatewayProbeResult& b) {
  if (a.ok() && b.ok()) return a.millis() < b.millis();
  if (a.ok() != b.ok()) return a.ok();
  return a.gateway < b.gateway;  // std::string compares bytes as unsigned char
}

std::string probe_url(std::string_view gateway, std::int64_t unix_seconds) {
  while (!gateway.empty() && gateway.back() == '/') gateway.remove_suffix(1);
  return fmt::format("{}/ipfs/{}/{}?nocache={}", gateway, PROBE_CONTENT_ID, PROBE_OBJECT_PATH, unix_seconds);
}

boost::asio::awaitable<GatewayProbeResult> probe_gateway(std::string gateway) {
  // Measured from before the client is built: a probe times a complete
  // connection set-up, as a first request to that gateway would see it.
  const auto start = std::chrono::steady_clock::now();
  std::optional<HttpClient> created = HttpClient::create({});
  const HttpClient client = created ? std::move(*created) : HttpClient::with_defaults();

  ClientRequest request;
  request.url = probe_url(gateway, unix_seconds_now());
  request.headers = no_cache_headers();
  request.timeout = PROBE_TIMEOUT;
  request.read_body = false;
  const ClientOutcome outcome = co_await client.send(std::move(request));

  GatewayProbeResult out{std::move(gateway), std::string()};
  if (!outcome.ok()) {
    out.result = outcome.error.message;
  } else if (outcome.response->status < 200 || outcome.response->status > 299) {
    out.result = "HTTP " + status_text(outcome.response->status);
  } else {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    out.result = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  co_return out;
}

}  // namespace qorn::middleware
