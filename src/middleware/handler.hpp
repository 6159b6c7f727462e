#pragma once
// A request handler of the local content server: one request in, one response
// out. Handlers are plain functions of the request so that they can be tested
// without sockets; the server owns framing (Content-Length, keep-alive).

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "middleware/http_types.hpp"

namespace qorn::middleware {

using Handler = std::function<boost::asio::awaitable<Response>(const Request&)>;

// A short plain-text answer (refusals and errors).
inline Response text_response(http::status status, std::string_view text) {
  Response res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = shared_bytes(std::string(text));
  return res;
}

}  // namespace qorn::middleware
