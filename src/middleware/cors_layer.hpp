#pragma once
// The layer in front of the content server's handler: who may talk to the
// server, and the cross-origin headers for the application's own pages.
//
// Only the application may use the server. A request whose Host is not the
// server's own loopback name (127.0.0.1:<port> or localhost:<port>) is refused
// with 403, which defeats DNS rebinding. Cross-origin access is granted only to
// the application's own origins; any other origin gets no cross-origin headers
// and its preflight is refused with 403. Otherwise any web page the user
// visits could read what the server serves, offline files included.
//
// For an allowed origin: the origin is echoed (never "*"), credentials are
// allowed, every response header is exposed, and preflights are answered here
// (200, cached for an hour) without reaching the handler behind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "middleware/handler.hpp"

namespace qorn::middleware {

// The asset protocol's origin: the pages of the application itself.
inline constexpr std::string_view ASSET_PROTOCOL_ORIGIN = "qorn://localhost";
// The development server's origin, allowed only in development builds.
inline constexpr std::string_view DEV_URL_ORIGIN = "http://localhost:1420";

inline constexpr std::string_view CORS_ALLOWED_METHODS =
    "GET, POST, PUT, DELETE, HEAD, OPTIONS, CONNECT, PATCH, TRACE";
inline constexpr std::string_view CORS_VARY =
    "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";
inline constexpr unsigned CORS_MAX_AGE_SECONDS = 3600;

struct AccessPolicy {
  std::vector<std::string> allowed_origins;
  std::uint16_t port = 7171;  // the bound port, part of the accepted Host values
};

// True in builds configured with QORN_DEV_URL.
bool dev_build();
// ASSET_PROTOCOL_ORIGIN, and DEV_URL_ORIGIN in development builds.
std::vector<std::string> application_origins();
AccessPolicy application_policy(std::uint16_t port);

// The answer the layer gives itself: a refused Host, any OPTIONS request
// (preflight or malformed one), a refused preflight. Empty when the request
// goes on to the handler.
std::optional<Response> answer_in_layer(const Request& request, const AccessPolicy& policy);

// Adds the cross-origin headers to the handler's response for a request from
// an allowed origin; leaves other responses as they are (but for Vary).
void add_cors_headers(const Request& request, const AccessPolicy& policy, Response& response);

// The layer itself: `inner` sees only requests the layer lets through.
boost::asio::awaitable<Response> cors_layer(const Request& request, const AccessPolicy& policy,
                                            const Handler& inner);

}  // namespace qorn::middleware
