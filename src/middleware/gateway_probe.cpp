#include "middleware/gateway_probe.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "lib/support/debug_form.hpp"
#include "middleware/http_client.hpp"

namespace qorn::middleware {
namespace {

// The time a gateway has to send its status line and headers.
constexpr std::chrono::milliseconds PROBE_TIMEOUT{3000};

struct Reason {
  unsigned code;
  std::string_view phrase;
};

// The registered status codes (IANA) with their standard phrases, sorted by
// code. Servers' private codes (nginx's 444 and 499, 599) have none.
constexpr std::array<Reason, 62> REASONS{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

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

std::string http_status_text(unsigned code) {
  const auto it = std::lower_bound(REASONS.begin(), REASONS.end(), code,
                                   [](const Reason& r, unsigned c) { return r.code < c; });
  const std::string_view phrase = (it != REASONS.end() && it->code == code) ? it->phrase : "<unknown status code>";
  return fmt::format("{} {}", code, phrase);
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
    out.result = "HTTP " + http_status_text(outcome.response->status);
  } else {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    out.result = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  co_return out;
}

}  // namespace qorn::middleware
