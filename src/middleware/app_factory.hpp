#pragma once
// The application each worker thread of the content server builds: the
// access layer in front of one default handler (proxy_handler), with the
// worker's own ProxyState.

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "middleware/cors_layer.hpp"
#include "middleware/handler.hpp"
#include "middleware/http_client.hpp"
#include "middleware/proxy_state.hpp"
#include "middleware/response_cache.hpp"

namespace qorn::middleware {

// The handler behind the access layer. The program uses proxy_handler; tests
// put a handler of their own there.
struct InnerHandler {
  std::function<boost::asio::awaitable<Response>(const Request&, const ProxyState&)> call;
};

// What every worker's application is built from: one cache and one client
// for the whole server, so all workers share entries and connections.
struct AppSettings {
  std::shared_ptr<ResponseCache> cache;
  HttpClient client;
  std::uint32_t prefetch_count = 5;
  std::uint16_t port = 7171;  // the bound port
  AccessPolicy policy;
  std::shared_ptr<const InnerHandler> inner;  // empty: proxy_handler
};

// Called once on each worker thread.
Handler app_factory(const AppSettings& settings);

}  // namespace qorn::middleware
