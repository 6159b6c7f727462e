/*
 * Answers a content request. A query containing "offline" goes to the local file handler. Any
 * other request is looked up by path in the response cache; on a miss, a segment request starts
 * the prefetch step, and then the gateways are tried in list order until one gives a 2xx answer.
 * That answer is stored in the cache under the path alone and sent back with the miss headers,
 * while cache hits get the hit headers. An Exchange carries the target, the incoming headers and
 * the content type, which try_gateway overrides for playlists and keys.
 */
#include "middleware/proxy_handler.hpp"

#include <optional>
#include <string>
#include <utility>

#include "lib/support/log.hpp"
#include "middleware/content_type.hpp"
#include "middleware/gateways.hpp"
#include "middleware/handler.hpp"
#include "middleware/header_rules.hpp"
#include "middleware/offline_handler.hpp"
#include "middleware/prefetch.hpp"
#include "middleware/segment_name.hpp"
#include "middleware/status_text.hpp"
#include "middleware/url.hpp"
#include "lib/support/utf8.hpp"

namespace qorn::middleware {
namespace {

namespace asio = boost::asio;

auto logger() { return log::get(log::middleware); }

// What one request needs on its way through the gateways.
struct Exchange {
  // This points into the request, so the Exchange must not outlive it.
  std::string_view uri;  // the request target as received
  RequestTarget target;
  HeaderList incoming;
  std::string content_type;
};

HeaderList incoming_headers(const Request& request) {
  HeaderList headers;
  // Copies every field in its received order, repeated names included; what reaches the gateway is
  // chosen by gateway_request_headers.
  for (const auto& field : request) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return headers;
}

void set_headers(Response& response, const HeaderList& headers, std::string_view content_type) {
  for (const auto& [name, value] : headers) response.set(name, value);
  // Set after the copied headers, so it replaces any Content-Type they carried.
  response.set(http::field::content_type, content_type);
}

Response answer_from_cache(const Request& request, const CachedResponse& cached) {
  Response response = make_answer(request, cached.status, cached.body);
  set_headers(response, hit_answer_headers(cached.headers), cached.content_type);
  return response;
}

Response answer_from_gateway(const Request& request, const ClientResponse& answer, std::string_view content_type) {
  Response response = make_answer(request, answer.status, answer.body);
  set_headers(response, miss_answer_headers(answer.headers), content_type);
  return response;
}

std::string gateway_url(std::string_view gateway, const RequestTarget& target) {
  std::string url(gateway);
  url += target.path;
  // Example: gateway "G", path "/ipfs/x/720p.m3u8" and query "a=1" give "G/ipfs/x/720p.m3u8?a=1".
  if (!target.query.empty()) url += "?" + target.query;
  return url;
}

// One gateway, tried once: the usable answer, or none after logging why.
asio::awaitable<std::optional<ClientResponse>> try_gateway(const ProxyState& state, Exchange& exchange,
                                                           const std::string& gateway, std::size_t position,
                                                           std::size_t count) {
  const std::string url = gateway_url(gateway, exchange.target);
  logger()->info("Trying gateway {} ({}/{}): {}", position, position, count, url);

  const auto parsed = parse_absolute_url(url);
  // An unparsable URL counts as a failed gateway, and nothing is sent.
  if (!parsed) {
    logger()->error("Failed to parse URL '{}': {}", url, parsed.error());
    co_return std::nullopt;
  }

  ClientRequest request;
  request.url = url;
  request.headers = gateway_request_headers(exchange.incoming, host_header(*parsed));
  // A failing status ends the transfer before its body: it is discarded unread.
  request.body_only_on_success = true;
  ClientOutcome outcome = co_await state.client.send(std::move(request));
  if (!outcome.ok()) {
    if (outcome.error.phase == ClientError::Phase::body) {
      logger()->error("Failed to read response body from gateway {}: {}", gateway, outcome.error.message);
    } else {
      logger()->warn("Gateway {} failed: {}", gateway, outcome.error.message);
    }
    co_return std::nullopt;
  }
  ClientResponse& answer = *outcome.response;
  // Only 2xx counts; any other status, redirects included, moves on to the next gateway.
  if (answer.status < 200 || answer.status > 299) {
    logger()->warn("Gateway {} failed with status: {}", gateway, status_text(answer.status));
    co_return std::nullopt;
  }
  // A missing body becomes an empty one, so the caching and the answer can always read it.
  if (!answer.body) answer.body = shared_bytes({});

  const std::string_view path = exchange.target.path;
  // Matches quality playlists such as "720p.m3u8". Their bytes must be valid UTF-8, or this
  // gateway counts as failed; the body itself is passed on unchanged.
  if (path.ends_with("p.m3u8")) {
    exchange.content_type = "application/x-mpegURL";
    if (const auto error = utf8_error(*answer.body)) {
      logger()->error("Failed to convert bytes to text: {}", *error);
      co_return std::nullopt;
    }
  } else if (path.ends_with("key.kyxk")) {
    exchange.content_type = OCTET_STREAM;
  }
  co_return std::move(answer);
}

asio::awaitable<Response> proxy_to_gateways(const Request& request, const ProxyState& state, Exchange& exchange,
                                            const std::vector<std::string>& gateways) {
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    const std::string& gateway = gateways[i];
    auto answer = co_await try_gateway(state, exchange, gateway, i + 1, gateways.size());
    if (!answer) continue;

    logger()->info("Proxy response successful from gateway {}: {} -> {}", gateway, exchange.uri,
                   status_text(answer->status));
    CachedResponse cached;
    // Keyed by the path only, without the query, so requests that differ only in their query share
    // one entry.
    cached.headers = cached_headers(answer->headers);
    cached.content_type = exchange.content_type;
    cached.body = answer->body;
    cached.status = static_cast<std::uint16_t>(answer->status);
    logger()->info("Saving cached:: {}", exchange.target.path);
    state.cache->insert(exchange.target.path, std::move(cached));
    co_return answer_from_gateway(request, *answer, exchange.content_type);
  }
  logger()->error("All gateways failed for request: {}", exchange.uri);
  // Used only after every listed gateway failed; an empty list is answered earlier with 500.
  co_return make_answer(request, 503, shared_bytes("All gateways are unavailable"));
}

}  // namespace

asio::awaitable<Response> proxy_handler(const Request& request, const ProxyState& state) {
  Exchange exchange;
  exchange.uri = request.target();
  exchange.target = split_request_target(exchange.uri);
  const std::string& path = exchange.target.path;
  const std::string& query = exchange.target.query;

  // A substring test on the whole query: any query containing the text "offline" is routed to the
  // local files.
  const bool offline = query.find("offline") != std::string::npos;
  logger()->info("🔍 Proxy handler called - Path: {}, Query: {}", path, query);
  logger()->info("🔍 Query contains offline: {}", offline);
  if (offline) {
    logger()->info("📱 Routing to mobile_file_handler");
    co_return co_await mobile_file_handler(request);
  }

  exchange.content_type = content_type_for_path(path);

  // A copy, so the list's lock is never held across a network wait.
  const std::vector<std::string> gateways = gateway_list();
  // The list is checked before the cache, so with no gateways even a cached path gets the 500
  // answer.
  if (gateways.empty()) {
    logger()->error("No gateways available");
    co_return make_answer(request, 500, shared_bytes("No gateways available"));
  }
  logger()->info("Proxying request: {} using {} gateways", exchange.uri, gateways.size());

  if (const auto cached = state.cache->get(path)) {
    Response response = answer_from_cache(request, *cached);
    logger()->info("Cached Response: {}", exchange.uri);
    co_return response;
  }

  // Segment misses not made by prefetch itself. Awaiting the prefetch step only spawns the
  // background requests, so the gateway fetch below starts right after them.
  if (path.size() >= SEGMENT_SUFFIX.size() && path.ends_with(SEGMENT_SUFFIX) &&
      query.find("prefetch") == std::string::npos) {
    exchange.content_type = OCTET_STREAM;
    co_await prefetch_segments(path, state);
  }

  // The incoming headers are copied only when a gateway request is actually going to be made.
  exchange.incoming = incoming_headers(request);
  co_return co_await proxy_to_gateways(request, state, exchange, gateways);
}

}  // namespace qorn::middleware
