// A fixture IPFS gateway for bench/run.sh: serves the files of one folder on
// 127.0.0.1:<port> (0: any free port) by the last segment of the request
// path, after an added delay. Any other ".kyxx" name gets "segment.kyxx", so
// that a player can walk a stream of any length. Prints "PORT <n>" once it
// listens; a SIGINT or SIGTERM stops it.
//
//   fixture_gateway <port> <folder> <delay ms>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "middleware/http_server.hpp"

namespace asio = boost::asio;
using namespace qorn::middleware;

namespace {

using Files = std::map<std::string, std::shared_ptr<const std::string>, std::less<>>;

// Reads each regular file found directly in the folder, without descending into subfolders, into
// memory once at start-up, keyed by its bare file name; requests are then answered from this map
// and never touch the disk again.
Files load_files(const std::filesystem::path& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = shared_bytes(bytes.str());
  }
  return files;
}

// Drops the query first, then keeps what follows the last slash: "/ipfs/abc/seg42.kyxx?x=1" gives
// "seg42.kyxx". A target ending in a slash gives an empty name, which is not found.
std::string_view last_segment(std::string_view target) {
  target = target.substr(0, target.find('?'));
  const auto slash = target.rfind('/');
  return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

// The delay comes before the lookup, so every request waits, including those answered with 404.
// as_tuple hands a cancelled wait back as an error code instead of throwing.
asio::awaitable<Response> serve(const Request& request, const Files& files, std::chrono::milliseconds delay) {
  if (delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  std::string_view name = last_segment(request.target());
  auto found = files.find(name);
  // An unknown "seg42.kyxx" is answered with the bytes of "segment.kyxx"; a name without that
  // ending, or a folder without that file, still gets 404.
  if (found == files.end() && name.ends_with(".kyxx")) found = files.find("segment.kyxx");
  if (found == files.end()) co_return text_response(http::status::not_found, "not found");
  // In Boost.Beast, 11 is the HTTP/1.1 version number.
  Response response{http::status::ok, 11};
  response.set(http::field::content_type, "application/octet-stream");
  response.body() = found->second;
  co_return response;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <port> <folder> <delay ms>\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
  // The map is loaded before the listener binds, so a slow folder read delays the "PORT" line
  // rather than the first requests.
  auto files = std::make_shared<const Files>(load_files(argv[2]));
  const std::chrono::milliseconds delay(std::strtol(argv[3], nullptr, 10));

  // With port 0 the system picks a free port, which is why the printed number comes from the
  // listener and not from the argument.
  auto listener = bind_listener("127.0.0.1", port);
  if (!listener) {
    std::fprintf(stderr, "fixture gateway: %s\n", listener.error().c_str());
    return 1;
  }
  std::printf("PORT %u\n", static_cast<unsigned>(listener->port()));
  std::fflush(stdout);

  HttpServerLimits limits;
  limits.workers = 4;
  HttpServer server = make_http_server(
      std::move(*listener),
      [files, delay]() -> Handler {
        return [files, delay](const Request& request) { return serve(request, *files, delay); };
      },
      limits);

  asio::io_context runtime;
  asio::signal_set signals(runtime, SIGINT, SIGTERM);
  // request_stop lets server.run finish; runtime.run returns once that coroutine has ended and the
  // one-shot signal wait has fired.
  signals.async_wait([handle = server.handle](const boost::system::error_code&, int) { handle->request_stop(); });
  auto done = asio::co_spawn(runtime, std::move(server.run), asio::use_future);
  runtime.run();
  return 0;
}
