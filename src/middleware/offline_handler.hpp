#pragma once
// The offline file handler: answers from files on this machine the requests
// whose query asks for offline content.

#include <boost/asio/awaitable.hpp>

#include "middleware/http_types.hpp"

namespace qorn::middleware {

boost::asio::awaitable<Response> mobile_file_handler(const Request& request);

}  // namespace qorn::middleware
