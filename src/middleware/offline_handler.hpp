#pragma once
// The offline file handler: answers from files on this machine the requests
// whose query asks for offline content. It looks the path up in the storage
// folders (see offline_path.hpp), reads the first file found on the blocking
// pool, and rewrites quality playlists so that everything they name is asked
// for offline too.

#include <boost/asio/awaitable.hpp>

#include "middleware/http_types.hpp"

namespace qorn::middleware {

// Every outcome is a response: 200 with the file, 404 "File not found in any
// storage location", 404 "File not found" or 500 "Failed to decode file".
boost::asio::awaitable<Response> mobile_file_handler(const Request& request);

}  // namespace qorn::middleware
