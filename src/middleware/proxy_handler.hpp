#pragma once
// The one request handler of the local content server: offline requests go to
// the local files, the rest are answered from the response cache or fetched
// from the IPFS gateways of the proxy list, one after the other.

#include <boost/asio/awaitable.hpp>

#include "middleware/http_types.hpp"
#include "middleware/proxy_state.hpp"

namespace qorn::middleware {

// Every outcome is a response. The request's body is never read.
boost::asio::awaitable<Response> proxy_handler(const Request& request, const ProxyState& state);

}  // namespace qorn::middleware
