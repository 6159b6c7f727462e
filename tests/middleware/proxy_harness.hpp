#pragma once
// What the proxy and prefetch tests share: a proxy state with a real cache
// and client, a way to run proxy_handler to its end on an io_context, a real
// server on a loopback port that serves proxy_handler (the prefetch step's
// requests go there), and the proxy list.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "middleware/http_server.hpp"
#include "middleware/http_types.hpp"
#include "middleware/proxy_state.hpp"

namespace qorn::testing {

using middleware::ProxyState;
using middleware::Request;
using middleware::Response;

// A request as a server would hand it over.
Request make_request(middleware::http::verb method, std::string_view target,
                     const std::vector<std::pair<std::string, std::string>>& headers = {}, std::string body = {});

// The body of an answer as text (empty when there is none).
std::string body_text(const Response& response);
// Every value of a header of an answer, in order.
std::vector<std::string> header_values(const Response& response, std::string_view name);

// GATEWAY_LIST := gateways (through the `gateways` command).
void set_gateways(const std::vector<std::string>& gateways);

// The window end of a folder, if it has an entry.
std::optional<std::uint32_t> window_end_of(std::string_view folder);

// Waits (at most `limit`, polling) until the condition holds.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15));

class ProxyHarness {
 public:
  // `self_port`: where prefetch requests go (a refused port by default).
  explicit ProxyHarness(std::optional<std::uint16_t> self_port = std::nullopt);

  ProxyState& state() { return state_; }

  // Runs proxy_handler on a fresh io_context until it and the background
  // work it started have ended (bounded). `on_answer` runs as soon as the
  // answer is there, before the background work has ended.
  Response call(const Request& request) { return call_with(state_, request); }
  static Response call_with(const ProxyState& state, const Request& request,
                            const std::function<void()>& on_answer = {});

 private:
  ProxyState state_;
};

// A real server on 127.0.0.1:<any port> whose every worker serves
// proxy_handler with a state sharing the given cache and client, and whose
// own port is the prefetch base.
class SelfServer {
 public:
  SelfServer(std::shared_ptr<middleware::ResponseCache> cache, middleware::HttpClient client);
  ~SelfServer();
  SelfServer(const SelfServer&) = delete;
  SelfServer& operator=(const SelfServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The state a direct call should use to behave as this server's handler.
  ProxyState state() const { return state_; }

 private:
  std::uint16_t port_ = 0;
  ProxyState state_;
  std::shared_ptr<middleware::HttpServerHandle> handle_;
  std::thread runner_;
};

}  // namespace qorn::testing
