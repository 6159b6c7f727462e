#pragma once
// The HTTP client of the local content server: libcurl driven by the Asio
// event loop of the calling thread, so a slow gateway never blocks a worker's
// other connections. Copies share one connection pool (and DNS and TLS
// session caches) across every worker thread. No proxy is ever used, neither a
// configured one nor one from the environment; zstd is the only content coding
// it decodes.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace qorn::middleware {

struct ClientOptions {
  // Whole exchange, from connecting until the last body byte.
  std::optional<std::chrono::milliseconds> total_timeout;
};

struct ClientRequest {
  std::string url;
  // Sent as given, in order; curl adds only what it must (Host is taken from
  // this list when present).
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
  // values as raw bytes.
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body;  // empty when not read
};

struct ClientError {
  enum class Phase { transport, body } phase = Phase::transport;
  std::string message;  // the client's own text
};

// Either the answer or why there is none.
struct ClientOutcome {
  std::optional<ClientResponse> response;
  ClientError error;
  bool ok() const { return response.has_value(); }
};

class HttpClient {
 public:
  // Fails only when curl cannot be initialised.
  static std::optional<HttpClient> create(ClientOptions options);
  // Default settings; never fails.
  static HttpClient with_defaults();

  // Runs on the executor of the calling coroutine.
  boost::asio::awaitable<ClientOutcome> send(ClientRequest request) const;

  struct Shared;

 private:
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace qorn::middleware
