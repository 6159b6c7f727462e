#pragma once
// The network thread of the HTTP client: one libcurl multi handle driven by
// its own Asio io_context through curl's socket and timer callbacks (the
// multi_socket_action way), with stream_descriptor waits on curl's sockets and
// one steady_timer for curl's time-outs.
//
// Why one thread for every caller instead of a multi handle per worker: the
// connection pool must serve all workers, and curl does not support sharing
// a connection cache (CURL_LOCK_DATA_CONNECT) between concurrent threads. One
// multi handle on one thread has one pool by construction and never touches
// curl concurrently; callers only exchange small messages with it.

#include <memory>
#include <optional>
#include <string>

#include "middleware/http_client.hpp"

namespace qorn::middleware {

class ClientCall;

class CurlEngine {
 public:
  // Starts the network thread; nullptr with `error` set when curl or the
  // thread cannot be set up.
  static std::shared_ptr<CurlEngine> start(std::string& error);
  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  // From any thread: runs `request` and completes `call` with its outcome.
  void submit(std::shared_ptr<ClientCall> call, ClientRequest request,
              std::optional<std::chrono::milliseconds> timeout);
  // From any thread: ends the transfer of `call` (if still running) and
  // completes it with a cancellation error.
  void cancel(std::shared_ptr<ClientCall> call);

  struct Core;

 private:
  explicit CurlEngine(std::unique_ptr<Core> core);
  std::unique_ptr<Core> core_;
};

}  // namespace qorn::middleware
