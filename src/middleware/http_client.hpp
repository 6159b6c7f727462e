#pragma once
// The HTTP client of the local content server, built on libcurl.
//
// Transfers run on the client's own network thread (one curl multi handle
// driven by an Asio event loop), so a slow gateway never blocks a worker's
// other connections, and every copy of a client, on every thread, shares that
// one connection pool (and its DNS and TLS session caches). `send` may be
// awaited from any executor: a worker's single-threaded io_context, a strand
// or a thread pool; it completes on the executor of the awaiting coroutine.
//
// No proxy is ever used, neither a configured one nor one from the environment
// (http_proxy and the like are ignored). Redirects are not followed; only
// http and https URLs are accepted. zstd is the only content coding decoded:
// a request without an Accept-Encoding header of its own offers "zstd", and a
// "Content-Encoding: zstd" answer is handed over decoded (without its
// Content-Encoding and Content-Length headers); every other coding is handed
// over exactly as received.
//
// Cancellation: a cancellation signal on the awaiting coroutine (for example
// from an awaitable operator race with a timer) ends the transfer and
// completes with an error; when the awaiting io_context is destroyed the
// transfer is ended and the coroutine destroyed without being resumed.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qorn::middleware {

struct ClientOptions {
  // Whole exchange, from connecting until the last body byte. None: no limit.
  std::optional<std::chrono::milliseconds> total_timeout;
};

struct ClientRequest {
  // Absolute http or https URL. The method is always GET.
  std::string url;
  // Sent as given, in order (Host is taken from this list when present). A
  // name that is not an HTTP token or a value with CR, LF or NUL fails the
  // request before anything is sent. curl adds only its defaults: Host when
  // absent, "Accept: */*" when no Accept is given, "Accept-Encoding: zstd"
  // when no Accept-Encoding is given.
  std::vector<std::pair<std::string, std::string>> headers;
  // A per-request limit that overrides the client's own.
  std::optional<std::chrono::milliseconds> timeout;
  // When false the transfer ends as soon as status and headers are in.
  bool read_body = true;
  // When true a status outside 200-299 ends the transfer without reading
  // the body.
  bool body_only_on_success = true;
};

struct ClientResponse {
  unsigned status = 0;
  // Every header line of the final answer, in order; names as received,
  // values as raw bytes (surrounding spaces and tabs removed).
  std::vector<std::pair<std::string, std::string>> headers;
  // Never null; empty when the body was not read.
  std::shared_ptr<const std::string> body;
};

struct ClientError {
  // transport: no answer (no connection, time limit, protocol error, bad
  // request). body: status and headers arrived, the body did not (cut short,
  // time limit, undecodable zstd, too large).
  enum class Phase { transport, body } phase = Phase::transport;
  std::string message;  // curl's own text, e.g. "Operation timed out after ..."
};

// Either the answer or why there is none.
struct ClientOutcome {
  std::optional<ClientResponse> response;
  ClientError error;
  bool ok() const { return response.has_value(); }
};

class HttpClient {
 public:
  // Fails only when curl or the network thread cannot be set up.
  static std::optional<HttpClient> create(ClientOptions options);
  // No time limit, otherwise as above; never fails (when even this cannot be
  // set up, every send answers a transport error).
  static HttpClient with_defaults();

  // One GET exchange. The client may be destroyed while the returned
  // awaitable runs: it holds what it needs.
  boost::asio::awaitable<ClientOutcome> send(ClientRequest request) const;

  struct Shared;

 private:
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace qorn::middleware
