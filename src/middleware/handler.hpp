#pragma once
// A request handler of the local content server: one request in, one response
// out. Handlers are plain functions of the request so that they can be tested
// without sockets; the server owns framing (Content-Length, keep-alive).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "middleware/http_types.hpp"

namespace qorn::middleware {

using Handler = std::function<boost::asio::awaitable<Response>(const Request&)>;

// An answer to `request` (its HTTP version and keep-alive) with `body`, and a
// Content-Type only when one is given.
inline Response make_answer(const Request& request, unsigned status, std::shared_ptr<const std::string> body,
                            std::optional<std::string_view> content_type = std::nullopt) {
  Response res;
  res.version(request.version());
  res.keep_alive(request.keep_alive());
  res.result(status);
  if (content_type) res.set(http::field::content_type, *content_type);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// A short plain-text answer of the server itself (refusals and errors).
inline Response text_response(http::status status, std::string_view text) {
  Response res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = shared_bytes(std::string(text));
  return res;
}

}  // namespace qorn::middleware
