#pragma once
// What every request handler of the local content server shares. Each worker
// holds its own copy; the cache and the client's connection pool are shared.

#include <cstdint>
#include <memory>

#include "middleware/http_client.hpp"
#include "middleware/response_cache.hpp"

namespace qorn::middleware {

struct ProxyState {
  std::shared_ptr<ResponseCache> cache;
  HttpClient client;
  std::uint32_t prefetch_count = 5;
  // The server's own port: prefetch requests go to http://127.0.0.1:<port>.
  std::uint16_t self_port = 7171;
};

}  // namespace qorn::middleware
