#pragma once
// A raw HTTP/1.1 client for the content server's tests: it sends bytes exactly
// as given (so tests can send odd Host headers, partial heads, pipelined
// requests) to 127.0.0.1:<port> and parses the answers. Every operation is
// bounded by the connection's time limit.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/support/result.hpp"

namespace qorn::testing {

struct HttpReply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
  bool keep_alive = false;
  // The first value of a header (name without case), if any.
  std::optional<std::string> header(std::string_view name) const;
  // Whether any header name starts with this prefix (without case).
  bool has_header_prefix(std::string_view prefix) const;
};

class LoopbackConnection {
 public:
  static Result<LoopbackConnection> open(std::uint16_t port,
                                         std::chrono::milliseconds limit = std::chrono::seconds(5));
  static Result<LoopbackConnection> open(const std::string& address, std::uint16_t port,
                                         std::chrono::milliseconds limit = std::chrono::seconds(5));
  LoopbackConnection(LoopbackConnection&&) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&&) noexcept;
  ~LoopbackConnection();

  Status send(std::string_view bytes);
  // One answer; `head_request`: the answer to a HEAD (no body follows).
  Result<HttpReply> read_reply(bool head_request = false);
  // True when the server closes the connection (within the time limit)
  // without sending anything more.
  bool closed_by_server();

  struct State;

 private:
  explicit LoopbackConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A request head: "<method> <target> HTTP/1.1", Host, the extra lines
// ("Name: value" each), then the empty line.
std::string request_text(std::string_view method, std::string_view target, std::string_view host,
                         const std::vector<std::string>& extra_lines = {});

// Opens a connection, sends the text and reads one answer.
Result<HttpReply> exchange(std::uint16_t port, std::string_view text, bool head_request = false);

// A free loopback port at the time of the call (bound to 0 and released).
std::uint16_t free_loopback_port();
// An address of this machine that is not a loopback address, if it has one.
std::optional<std::string> non_loopback_address();

}  // namespace qorn::testing
