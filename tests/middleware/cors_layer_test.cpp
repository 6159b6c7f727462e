#include "middleware/cors_layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace qorn::middleware {
namespace {

constexpr std::uint16_t port = 7171;
const AccessPolicy policy{{"qorn://localhost", "http://localhost:1420"}, port};

Request make_request(http::verb method, std::vector<std::pair<std::string, std::string>> fields,
                     std::string host = "127.0.0.1:7171") {
  Request request{method, "/ipfs/cid/720p.m3u8?x=1", 11};
  if (!host.empty()) request.set(http::field::host, host);
  for (const auto& [name, value] : fields) request.insert(name, value);
  return request;
}

Request preflight(std::vector<std::pair<std::string, std::string>> fields) {
  return make_request(http::verb::options, std::move(fields));
}

// The layer around an inner handler that counts its calls and answers with
// a few headers of its own.
struct Layered {
  int inner_calls = 0;
  Handler inner = [this](const Request&) -> boost::asio::awaitable<Response> {
    ++inner_calls;
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, "application/x-mpegURL");
    response.insert("X-Gateway", "a");
    response.insert("X-Gateway", "b");
    response.set(http::field::vary, "Accept-Encoding");
    response.body() = shared_bytes("#EXTM3U\n");
    co_return response;
  };

  Response call(const Request& request, const AccessPolicy& p = policy) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, cors_layer(request, p, inner), boost::asio::use_future);
    context.run();
    return future.get();
  }
};

std::string field(const Response& r, std::string_view name) { return std::string(r[name]); }

bool has_cors_headers(const Response& r) {
  return std::any_of(r.begin(), r.end(), [](const auto& f) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    return name.rfind("access-control-", 0) == 0;
  });
}

TEST(CorsLayer, HostMustBeTheServersOwnLoopbackName) {
  struct Case {
    std::string host;
    bool allowed;
  };
  const std::vector<Case> cases{
      {"127.0.0.1:7171", true},   {"localhost:7171", true},      {"LocalHost:7171", true},
      {"127.0.0.1", false},       {"localhost", false},          {"127.0.0.1:7172", false},
      {"127.0.0.1:71710", false}, {"attacker.example:7171", false}, {"evil.localhost:7171", false},
      {"[::1]:7171", false},      {"127.0.0.1:07171", false},    {"", false},
  };
  for (const auto& c : cases) {
    Layered layer;
    const Response r = layer.call(make_request(http::verb::get, {}, c.host));
    EXPECT_EQ(r.result_int(), c.allowed ? 200u : 403u) << '"' << c.host << '"';
    EXPECT_EQ(layer.inner_calls, c.allowed ? 1 : 0) << c.host;
  }
}

TEST(CorsLayer, RepeatedHostIsRefused) {
  Layered layer;
  Request request = make_request(http::verb::get, {{"Host", "127.0.0.1:7171"}});
  EXPECT_EQ(layer.call(request).result_int(), 403u);
  EXPECT_EQ(layer.inner_calls, 0);
}

TEST(CorsLayer, HostCheckFollowsTheBoundPort) {
  Layered layer;
  const AccessPolicy other{{"qorn://localhost"}, 40123};
  EXPECT_EQ(layer.call(make_request(http::verb::get, {}, "127.0.0.1:40123"), other).result_int(), 200u);
  EXPECT_EQ(layer.call(make_request(http::verb::get, {}, "127.0.0.1:7171"), other).result_int(), 403u);
}

TEST(CorsLayer, PreflightFromAllowedOriginIsAnsweredByTheLayer) {
  Layered layer;
  const Response r = layer.call(preflight({{"Origin", "qorn://localhost"},
                                           {"Access-Control-Request-Method", "GET"},
                                           {"Access-Control-Request-Headers", "range, x-custom"}}));
  EXPECT_EQ(r.result_int(), 200u);
  EXPECT_EQ(layer.inner_calls, 0);
  EXPECT_EQ(field(r, "Access-Control-Allow-Origin"), "qorn://localhost");
  EXPECT_EQ(field(r, "Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(field(r, "Access-Control-Max-Age"), "3600");
  EXPECT_EQ(field(r, "Access-Control-Allow-Headers"), "range, x-custom");
  EXPECT_EQ(field(r, "Vary"), "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  const std::string methods = field(r, "Access-Control-Allow-Methods");
  for (const char* m : {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "CONNECT", "PATCH", "TRACE"})
    EXPECT_NE(methods.find(m), std::string::npos) << m;
}

TEST(CorsLayer, PreflightWithoutRequestedHeadersHasNoAllowHeaders) {
  Layered layer;
  const Response r =
      layer.call(preflight({{"Origin", "qorn://localhost"}, {"Access-Control-Request-Method", "POST"}}));
  EXPECT_EQ(r.result_int(), 200u);
  EXPECT_EQ(r.count("Access-Control-Allow-Headers"), 0u);
}

TEST(CorsLayer, EveryOtherOptionsRequestIsAnsweredWithoutTheHandler) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    unsigned status;
  };
  const std::vector<Case> cases{
      {"no origin", {{"Access-Control-Request-Method", "GET"}}, 400},
      {"no requested method", {{"Origin", "qorn://localhost"}}, 400},
      {"method outside the list",
       {{"Origin", "qorn://localhost"}, {"Access-Control-Request-Method", "PROPFIND"}},
       400},
      {"method in lower case", {{"Origin", "qorn://localhost"}, {"Access-Control-Request-Method", "get"}}, 400},
      {"two requested methods",
       {{"Origin", "qorn://localhost"},
        {"Access-Control-Request-Method", "GET"},
        {"Access-Control-Request-Method", "PUT"}},
       400},
      {"requested headers that are no header names",
       {{"Origin", "qorn://localhost"},
        {"Access-Control-Request-Method", "GET"},
        {"Access-Control-Request-Headers", "x-a, x(b)"}},
       400},
      {"foreign origin",
       {{"Origin", "https://attacker.example"}, {"Access-Control-Request-Method", "GET"}},
       403},
      {"opaque origin", {{"Origin", "null"}, {"Access-Control-Request-Method", "GET"}}, 403},
      {"allowed origin with another port",
       {{"Origin", "qorn://localhost:1"}, {"Access-Control-Request-Method", "GET"}},
       403},
      {"two origins",
       {{"Origin", "qorn://localhost"}, {"Origin", "qorn://localhost"}, {"Access-Control-Request-Method", "GET"}},
       403},
      {"foreign origin, malformed", {{"Origin", "https://attacker.example"}}, 403},
  };
  for (const auto& c : cases) {
    Layered layer;
    const Response r = layer.call(preflight(c.fields));
    EXPECT_EQ(r.result_int(), c.status) << c.what;
    EXPECT_FALSE(has_cors_headers(r)) << c.what;
    EXPECT_EQ(layer.inner_calls, 0) << c.what;
  }
}

TEST(CorsLayer, AllowedOriginGetsItsOriginEchoedAndEveryHeaderExposed) {
  Layered layer;
  const Response r = layer.call(make_request(http::verb::get, {{"Origin", "qorn://localhost"}}));
  EXPECT_EQ(layer.inner_calls, 1);
  EXPECT_EQ(r.result_int(), 200u);
  EXPECT_EQ(field(r, "Access-Control-Allow-Origin"), "qorn://localhost");
  EXPECT_EQ(field(r, "Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(field(r, "Access-Control-Expose-Headers"), "Content-Type, X-Gateway, Vary");
  EXPECT_EQ(field(r, "Vary"),
            "Accept-Encoding, Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  EXPECT_EQ(*r.body(), "#EXTM3U\n");
  EXPECT_EQ(r.count("X-Gateway"), 2u);
}

TEST(CorsLayer, ForeignOriginGetsTheAnswerWithoutCrossOriginHeaders) {
  for (const char* origin : {"https://attacker.example", "null", "http://localhost:7171"}) {
    Layered layer;
    const Response r = layer.call(make_request(http::verb::get, {{"Origin", origin}}));
    EXPECT_EQ(layer.inner_calls, 1);
    EXPECT_EQ(r.result_int(), 200u);
    EXPECT_FALSE(has_cors_headers(r)) << origin;
    // The answer differs by origin, so caches must keep them apart.
    EXPECT_EQ(field(r, "Vary"),
              "Accept-Encoding, Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  }
}

TEST(CorsLayer, RequestWithoutOriginPassesUnchanged) {
  Layered layer;
  const Response r = layer.call(make_request(http::verb::get, {}));
  ASSERT_EQ(layer.inner_calls, 1);
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& f : r) fields.emplace_back(f.name_string(), f.value());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Content-Type", "application/x-mpegURL"}, {"X-Gateway", "a"}, {"X-Gateway", "b"}, {"Vary", "Accept-Encoding"}};
  EXPECT_EQ(fields, expected);
}

TEST(CorsLayer, ApplicationOriginsAreTheAssetProtocolAndInDevelopmentTheDevUrl) {
  const auto origins = application_origins();
  EXPECT_EQ(origins.front(), "qorn://localhost");
  const bool has_dev = std::find(origins.begin(), origins.end(), "http://localhost:1420") != origins.end();
  EXPECT_EQ(has_dev, dev_build());
  EXPECT_EQ(origins.size(), dev_build() ? 2u : 1u);
  EXPECT_EQ(application_policy(7171).port, 7171);
}

TEST(CorsLayer, DevUrlIsForeignOutsideDevelopmentBuilds) {
  Layered layer;
  const Response r = layer.call(
      preflight({{"Origin", "http://localhost:1420"}, {"Access-Control-Request-Method", "GET"}}),
      application_policy(port));
  EXPECT_EQ(r.result_int(), dev_build() ? 200u : 403u);
}

}  // namespace
}  // namespace qorn::middleware
