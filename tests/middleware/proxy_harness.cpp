/*
 * Provides the helpers the proxy tests share: request builders, body and header readers,
 * gateway-list setup, a prefetch-table lookup, a polling wait and two ways to run proxy_handler.
 * ProxyHarness runs one handler call to completion on a private io_context. SelfServer serves the
 * handler over a loopback port on its own thread until it is destroyed. Both build a ProxyState
 * from a cache, an HTTP client with a 5 s limit and a self port.
 */
#include "middleware/proxy_harness.hpp"

#include <mutex>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "middleware/fake_gateway.hpp"
#include "middleware/gateways.hpp"
#include "middleware/ascii_text.hpp"
#include "middleware/prefetch.hpp"
#include "middleware/proxy_handler.hpp"
#include "middleware/response_cache.hpp"

namespace qorn::testing {
namespace {

namespace asio = boost::asio;
namespace mw = middleware;
using namespace std::chrono_literals;

// Throws rather than returning an empty client, so a test fails at construction.
mw::HttpClient test_client() {
  // The program's settings: 5 s for the whole exchange.
  auto client = mw::HttpClient::create(mw::ClientOptions{std::chrono::milliseconds(5000)});
  if (!client) throw std::runtime_error("the HTTP client cannot be created");
  return *client;
}

// Port 0 lets the system choose a free loopback port, which is read back from the listener
// afterwards.
mw::HttpListener bind_any_port() {
  auto listener = mw::bind_listener("127.0.0.1", 0);
  if (!listener) throw std::runtime_error("cannot bind a loopback port: " + listener.error());
  return std::move(*listener);
}

}  // namespace

// Builds an HTTP/1.1 request. Headers are inserted rather than set, so repeats survive, and
// prepare_payload adds the length headers only when there is a body.
Request make_request(mw::http::verb method, std::string_view target,
                     const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  Request request{method, target, 11};
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.body() = std::move(body);
  if (!request.body().empty()) request.prepare_payload();
  return request;
}

// A null body reads as an empty string.
std::string body_text(const Response& response) {
  return response.body() ? std::string(*response.body()) : std::string();
}

// Names are compared case-insensitively and every matching field is returned in order, so tests
// can check how many copies were sent.
std::vector<std::string> header_values(const Response& response, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& field : response) {
    if (mw::ascii_iequals(field.name_string(), name)) values.emplace_back(field.value());
  }
  return values;
}

// The list is handed over as JSON array text.
void set_gateways(const std::vector<std::string>& gateways) {
  mw::update_gateways(nlohmann::json(gateways).dump());
}

// Looks up a folder's window end while holding the table's lock; returns nullopt if the folder has
// no entry.
std::optional<std::uint32_t> window_end_of(std::string_view folder) {
  auto& table = mw::prefetch_window_table();
  std::lock_guard lock(table.mutex);
  for (const auto& entry : table.entries) {
    if (entry.folder == folder) return entry.window_end;
  }
  return std::nullopt;
}

// Polls every 10 ms. Because the condition is checked before each deadline test, true comes back
// if it holds at any check made before the limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Without a given port, the self port falls back to refused_port().
ProxyHarness::ProxyHarness(std::optional<std::uint16_t> self_port)
    : state_{std::make_shared<mw::ResponseCache>(), test_client(), 5, self_port.value_or(refused_port())} {}

Response ProxyHarness::call_with(const ProxyState& state, const Request& request,
                                 const std::function<void()>& on_answer) {
  asio::io_context io;
  std::optional<Response> answer;
  // The response is kept only when no exception escaped; on_answer runs in either case.
  asio::co_spawn(io, mw::proxy_handler(request, state), [&](std::exception_ptr error, Response response) {
    if (!error) answer = std::move(response);
    if (on_answer) on_answer();
  });
  // Every gateway attempt and prefetch request is bounded by the client's
  // 5 s; a few of them in a row stay well below this.
  io.run_for(std::chrono::seconds(40));
  // No answer means the coroutine threw or was still running after 40 s.
  if (!answer) throw std::runtime_error("proxy_handler did not answer");
  return std::move(*answer);
}

SelfServer::SelfServer(std::shared_ptr<mw::ResponseCache> cache, mw::HttpClient client)
    : state_{std::move(cache), std::move(client), 5, 0} {
  mw::HttpListener listener = bind_any_port();
  port_ = listener.port();
  state_.self_port = port_;
  // Each connection's handler uses this copy, taken after self_port was set; later changes to
  // state_ do not reach it.
  const ProxyState shared = state_;
  mw::HttpServer server = mw::make_http_server(std::move(listener), [shared]() -> mw::Handler {
    return [shared](const Request& request) { return mw::proxy_handler(request, shared); };
  });
  handle_ = server.handle;
  // The server loop runs on its own io_context in runner_, so the test thread can make blocking
  // exchanges against it.
  runner_ = std::thread([run = std::move(server.run)]() mutable {
    asio::io_context io;
    asio::co_spawn(io, std::move(run), asio::detached);
    io.run();
  });
}

// The stop comes first, because a join on a server that was never stopped would not return.
SelfServer::~SelfServer() {
  handle_->request_stop();
  runner_.join();
}

}  // namespace qorn::testing
