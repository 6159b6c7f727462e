#pragma once
// A scriptable stand-in for an IPFS HTTP gateway, for the content server's
// tests: a small HTTP/1.1 server on 127.0.0.1:<ephemeral port>, served from
// its own thread, that answers each request as scripted for its path (or by
// the default script) and records what it received.
//
//   FakeGateway gw;
//   gw.set_reply("/ipfs/a/1.kyxx", GatewayReply::ok("bytes"));
//   gw.set_reply("/slow", GatewayReply::ok("x").after(std::chrono::milliseconds(300)));
//   gw.set_default(GatewayReply::hang());
//   ... client requests gw.base_url() + "/ipfs/a/1.kyxx" ...
//   EXPECT_EQ(gw.requests().at(0).target, "/ipfs/a/1.kyxx");
//
// Connections are kept alive unless the request asks otherwise or the script
// ends them. Everything is bounded: a hanging answer waits at most
// `hang_limit`, a connection serves at most 1000 requests, and the destructor
// closes every connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorn::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct GatewayReply {
  enum class Kind {
    answer,     // status line, headers, body
    hang,       // read the request, never answer (until the client gives up)
    truncated,  // Content-Length larger than the body sent, then close
    close,      // close the connection without answering
  };
  Kind kind = Kind::answer;
  unsigned status = 200;
  Headers headers;  // sent in this order, repeated names included
  std::string body;
  // Content-Length is added from the body unless `headers` has one (or a
  // Transfer-Encoding) already.
  bool add_content_length = true;
  std::chrono::milliseconds delay{0};        // before the status line
  std::size_t chunk_size = 0;                // body written in pieces of this size; 0: at once
  std::chrono::milliseconds chunk_delay{0};  // pause between pieces
  std::size_t missing_bytes = 100;           // truncated: bytes promised but never sent
  // Raw bytes written before the status line, e.g. an interim
  // "HTTP/1.1 103 Early Hints\r\n...\r\n\r\n" answer.
  std::string interim;

  static GatewayReply ok(std::string body, Headers headers = {});
  static GatewayReply with_status(unsigned status, std::string body = {}, Headers headers = {});
  static GatewayReply hang();
  static GatewayReply truncated(std::string body_sent, std::size_t missing = 100);
  static GatewayReply closed();

  // Fluent tweaks of a reply.
  GatewayReply after(std::chrono::milliseconds wait) &&;
  GatewayReply in_chunks(std::size_t size, std::chrono::milliseconds pause) &&;
};

struct ReceivedRequest {
  std::string method;
  std::string target;  // as received, query included
  Headers headers;     // names as received, in order
  // The first value of a header (name compared without case), if any.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

class FakeGateway {
 public:
  FakeGateway();
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // The reply for requests whose path (query removed) has none of its own.
  // Initially 404 with the body "not found".
  void set_default(GatewayReply reply);
  void set_reply(std::string path, GatewayReply reply);

  std::vector<ReceivedRequest> requests() const;
  std::size_t request_count() const;
  // Waits (at most `limit`) until at least `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const;
  std::size_t accepted_connections() const { return accepted_.load(); }
  // Connections not yet closed by either side.
  std::size_t open_connections() const { return open_.load(); }

  // Stops listening and closes every connection; later connections to the
  // port are refused. Called by the destructor.
  void stop();

  std::chrono::milliseconds hang_limit{20'000};

  struct Server;

 private:
  friend struct Server;
  GatewayReply reply_for(std::string_view target) const;
  void record(ReceivedRequest request);

  mutable std::mutex mutex_;
  GatewayReply default_reply_;
  std::map<std::string, GatewayReply, std::less<>> replies_;
  std::vector<ReceivedRequest> requests_;
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> open_{0};
  std::uint16_t port_ = 0;
  std::unique_ptr<Server> server_;
};

// A loopback port with nothing listening on it: connections are refused.
std::uint16_t refused_port();

}  // namespace qorn::testing
