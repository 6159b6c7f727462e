/*
 * Guards the content server and adds cross-origin headers. cors_layer first calls answer_in_layer,
 * which refuses a wrong Host and answers every OPTIONS request itself. Only requests it lets
 * through are awaited from the inner handler, whose response add_cors_headers then adjusts. Both
 * paths classify the Origin field through origin_of, and the AccessPolicy supplies the listed
 * origins and the port that Host must carry. application_policy builds that policy from the asset
 * origin plus, in development builds, the dev server origin.
 */
#include "middleware/cors_layer.hpp"

#include <algorithm>
#include <iterator>

#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

#include "middleware/header_rules.hpp"

namespace qorn::middleware {

namespace {

namespace beast = boost::beast;

// The values of every field of one name, in order.
template <class Message>
std::vector<std::string_view> values_of(const Message& message, http::field name) {
  // The views point into the message's field storage, so they are only usable until those fields
  // change.
  std::vector<std::string_view> values;
  auto [first, last] = message.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(it->value());
  return values;
}

// none means no Origin field. allowed means one value found in the policy. other means an unlisted
// value or a repeated field.
enum class OriginKind { none, allowed, other };

struct Origin {
  OriginKind kind = OriginKind::none;
  std::string_view value;
};

// A repeated Origin field is not a browser's doing: treat it as foreign.
Origin origin_of(const Request& request, const AccessPolicy& policy) {
  const auto values = values_of(request, http::field::origin);
  if (values.empty()) return {};
  // The value is left empty; a repeated Origin is never echoed.
  if (values.size() > 1) return {OriginKind::other, {}};
  const auto& allowed = policy.allowed_origins;
  // A byte-for-byte match, so an origin that differs from a listed one only in case counts as
  // other.
  const bool ok = std::find(allowed.begin(), allowed.end(), values.front()) != allowed.end();
  return {ok ? OriginKind::allowed : OriginKind::other, values.front()};
}

bool host_allowed(const Request& request, const AccessPolicy& policy) {
  const auto values = values_of(request, http::field::host);
  // A missing or repeated Host field is refused.
  if (values.size() != 1) return false;
  const std::string_view host = values.front();
  // The port must be present and equal to the policy's. With port 7171, "LOCALHOST:7171" passes
  // but "localhost" and "localhost:80" fail.
  return beast::iequals(host, fmt::format("127.0.0.1:{}", policy.port)) ||
         beast::iequals(host, fmt::format("localhost:{}", policy.port));
}

// Access-Control-Request-Headers: a comma-separated list of header names.
bool valid_header_name_list(std::string_view list) {
  // Each character must be a token character, a comma, a space or a tab; an empty list passes.
  for (char c : list)
    if (!is_token_char(c) && c != ',' && c != ' ' && c != '\t') return false;
  return true;
}

bool allowed_method(std::string_view method) {
  static constexpr std::string_view methods[] = {"GET",     "POST",    "PUT",   "DELETE", "HEAD",
                                                 "OPTIONS", "CONNECT", "PATCH", "TRACE"};
  // Exact, case-sensitive match against the same nine names as CORS_ALLOWED_METHODS, so "get"
  // fails.
  return std::find(std::begin(methods), std::end(methods), method) != std::end(methods);
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// Caches must keep answers for different origins apart.
void append_vary(Response& response) {
  // Existing Vary values are merged into one field. An existing "Accept-Encoding" becomes
  // "Accept-Encoding, Origin, Access-Control-Request-Method, Access-Control-Request-Headers".
  auto values = values_of(response, http::field::vary);
  values.push_back(CORS_VARY);
  // The joined text is built into an owned string before set, because the views point into the
  // very fields that set replaces.
  const std::string combined = join(values);
  response.set(http::field::vary, combined);
}

Response refusal(const Request& request, http::status status, std::string_view text) {
  Response response = text_response(status, text);
  // The refusal answers with the request's own HTTP version.
  response.version(request.version());
  return response;
}

std::optional<Response> answer_preflight(const Request& request, const AccessPolicy& policy) {
  const Origin origin = origin_of(request, policy);
  // Without an Origin the OPTIONS request is no preflight, so the 400 goes out with no Vary field.
  if (origin.kind == OriginKind::none)
    return refusal(request, http::status::bad_request, "Malformed preflight request");
  Response response;
  if (origin.kind == OriginKind::other) {
    response = refusal(request, http::status::forbidden, "Origin not allowed");
    append_vary(response);
    return response;
  }
  const auto methods = values_of(request, http::field::access_control_request_method);
  const auto headers = values_of(request, http::field::access_control_request_headers);
  const bool headers_ok = std::all_of(headers.begin(), headers.end(), valid_header_name_list);
  // Exactly one requested method is required. Every Access-Control-Request-Headers field must pass
  // the list check, but having none of them is fine.
  if (methods.size() != 1 || !allowed_method(methods.front()) || !headers_ok) {
    response = refusal(request, http::status::bad_request, "Malformed preflight request");
    append_vary(response);
    return response;
  }
  response = Response{http::status::ok, request.version()};
  response.set(http::field::access_control_allow_origin, origin.value);
  response.set(http::field::access_control_allow_credentials, "true");
  response.set(http::field::access_control_allow_methods, CORS_ALLOWED_METHODS);
  // Several request-headers fields are echoed back joined into one allow-headers value.
  if (!headers.empty()) response.set(http::field::access_control_allow_headers, join(headers));
  response.set(http::field::access_control_max_age, std::to_string(CORS_MAX_AGE_SECONDS));
  append_vary(response);
  return response;
}

// Every name once, in the order of first appearance.
std::string header_names(const Response& response) {
  // Duplicates are found without regard to case, so "Set-Cookie" and "set-cookie" appear once,
  // under the first spelling seen.
  std::vector<std::string_view> names;
  for (const auto& field : response) {
    const auto name = field.name_string();
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](std::string_view n) { return beast::iequals(n, name); });
    if (!seen) names.push_back(name);
  }
  return join(names);
}

}  // namespace

bool dev_build() {
#ifdef QORN_DEV_URL
  // Decided at compile time by whether QORN_DEV_URL is defined.
  return true;
#else
  return false;
#endif
}

std::vector<std::string> application_origins() {
  std::vector<std::string> origins{std::string(ASSET_PROTOCOL_ORIGIN)};
  if (dev_build()) origins.emplace_back(DEV_URL_ORIGIN);
  return origins;
}

AccessPolicy application_policy(std::uint16_t port) { return AccessPolicy{application_origins(), port}; }

std::optional<Response> answer_in_layer(const Request& request, const AccessPolicy& policy) {
  // The Host check comes first, so even a valid preflight with a wrong Host gets 403 and no Vary.
  if (!host_allowed(request, policy)) return refusal(request, http::status::forbidden, "Host not allowed");
  // Every OPTIONS request is answered here and never reaches the inner handler.
  if (request.method() == http::verb::options) return answer_preflight(request, policy);
  return std::nullopt;
}

void add_cors_headers(const Request& request, const AccessPolicy& policy, Response& response) {
  const Origin origin = origin_of(request, policy);
  // A request without Origin leaves the response unchanged, Vary included.
  if (origin.kind == OriginKind::none) return;
  if (origin.kind == OriginKind::allowed) {
    // Computed before the layer's own fields are set, so only the handler's headers are listed as
    // exposed.
    const std::string exposed = header_names(response);
    response.set(http::field::access_control_allow_origin, origin.value);
    response.set(http::field::access_control_allow_credentials, "true");
    if (!exposed.empty()) response.set(http::field::access_control_expose_headers, exposed);
  }
  append_vary(response);
}

boost::asio::awaitable<Response> cors_layer(const Request& request, const AccessPolicy& policy,
                                            const Handler& inner) {
  // The layer's own answer ends the request without calling inner.
  if (auto answer = answer_in_layer(request, policy)) co_return std::move(*answer);
  Response response = co_await inner(request);
  add_cors_headers(request, policy, response);
  co_return response;
}

}  // namespace qorn::middleware
